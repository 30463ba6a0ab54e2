// TestXServer.h - an Xvfb of a test's own with one mapped window on it, through a connection of
// the test's, for tests that look at what reached an X window. Include it after gtest: Xlib's
// macros (None, Bool) would rename gtest's names.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test {

class TestXServer {
  public:
    // A few tries: under a loaded parallel run an Xvfb now and then fails to come up.
    TestXServer(int width, int height, int depth) : width_(width), height_(height) {
        for (int attempt = 0; attempt < 3 && !display_; ++attempt) {
            Start(depth);
            if (!display_) Kill();
        }
    }
    ~TestXServer() {
        if (display_ && alive_) XCloseDisplay(display_);
        Stop();
    }
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    static bool Available() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

    bool Up() const { return display_ != nullptr; }
    unsigned long Window() const { return window_; }
    void DestroyWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    // The server dies at once, its clients' connections hung up. The test's own display is then
    // left open: closing it would end the process.
    void Kill() { End(SIGKILL); }

    // The window's pixel, 0xRRGGBB.
    unsigned long At(int x, int y) {
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFu;
        XDestroyImage(image);
        return p;
    }
    // The window's pixels of row y, 0xRRGGBB.
    std::vector<unsigned long> Row(int y) {
        XImage* image = XGetImage(display_, window_, 0, y, unsigned(width_), 1, AllPlanes, ZPixmap);
        std::vector<unsigned long> row(static_cast<std::size_t>(width_));
        for (int x = 0; x < width_; ++x)
            row[std::size_t(x)] = XGetPixel(image, x, 0) & 0xFFFFFFu;
        XDestroyImage(image);
        return row;
    }

  private:
    void Start(int depth) {
        alive_ = true;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) +
                                       "x" + std::to_string(depth);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) return;
        const std::string name = ":" + std::string(buf, std::size_t(n - (buf[n - 1] == '\n')));
        setenv("DISPLAY", name.c_str(), 1);
        display_ = XOpenDisplay(name.c_str());
        if (!display_) return;
        XSetWindowAttributes a{};
        a.background_pixel = 0;
        a.event_mask = ExposureMask;
        window_ = XCreateWindow(display_, RootWindow(display_, DefaultScreen(display_)), 0, 0,
                                unsigned(width_), unsigned(height_), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &a);
        XMapWindow(display_, window_);
        XEvent e;
        XWindowEvent(display_, window_, ExposureMask, &e);
    }
    // An orderly end lets Xvfb take away its lock and socket for the next server.
    void Stop() { End(SIGTERM); }
    void End(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        alive_ = false;
    }

    int width_, height_;
    pid_t pid_ = -1;
    Display* display_ = nullptr;
    ::Window window_ = 0;
    bool alive_ = true;
};

} // namespace test
