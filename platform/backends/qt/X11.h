// X11.h - the little the Qt backend asks of the X server directly: the size and existence of a
// window that is not ours, the monitor's power state (DPMS), and pictures put into a window
// through shared memory (MIT-SHM) without Qt's backing store, or into a picture the server keeps
// and shows enlarged (RENDER).
//
// Its own connection, so that Xlib's names stay out of the Qt code and an error about a window
// that has gone (BadWindow) is an answer here, never the end of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qtb {

class ShmSurface;

// Of an Xlib display (Qt's own): the name of the display and screen it is connected to, one
// spelling for each (":0", ":0.0" and "unix:0" are all ":0.0").
std::string ScreenName(void* xlibDisplay);
// Whether the X server has hung up the display's connection (it has gone away). Reads nothing.
bool ServerHungUp(void* xlibDisplay);
// Waits up to ms milliseconds for the server to hang up the display's connection; whether it
// did. Reads nothing.
bool HangUpWithin(void* xlibDisplay, int ms);

class X11Connection {
  public:
    // Null when no X display can be opened (another platform, no $DISPLAY).
    static std::unique_ptr<X11Connection> Open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // False when no such window exists (any longer).
    bool WindowSize(std::uintptr_t window, int* width, int* height);

    enum class Power { On, Standby, Suspend, Off, Unknown };
    // Unknown without the DPMS extension or with DPMS disabled.
    Power MonitorPower();

    // Null when the window cannot take our shared-memory pictures (no MIT-SHM, a display on
    // another machine, a visual that is not 24-bit 0xRRGGBB in 32-bit words).
    std::unique_ptr<ShmSurface> Surface(std::uintptr_t window);
    // False once the server has hung up: then nothing more is sent or read (Xlib would end the
    // process on the broken connection before the saver could save its state).
    bool Alive();

  private:
    friend class ShmSurface;
    explicit X11Connection(void* display);
    void* display_;
    bool dpms_ = false;
    bool broken_ = false;
};

} // namespace qtb

namespace qtb {

// A ring of small shared-memory pictures used in turn, so that writing a frame never waits for
// the server to finish reading an earlier one, and a frame costs no window-sized memory: each
// picture holds kPictureWords words, one rectangle of the window (or a band of its first rows),
// and a put sends all of it. Sending never reads the connection; the server's completions are
// read without blocking, only when the picture to write next is not known done. Errors (the
// window gone) are swallowed: the window's owner notices that by other means.
class ShmSurface {
  public:
    static constexpr int kPictures = 4;
    static constexpr std::size_t kPictureWords = std::size_t(1) << 17;

    ~ShmSurface();
    ShmSurface(const ShmSurface&) = delete;
    ShmSurface& operator=(const ShmSurface&) = delete;

    // The window is width x height pixels now; false when the pictures cannot be made.
    bool Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Where a picture of Begin goes: the window, or the picture the server keeps (KeepPicture).
    enum class Into { Window, Kept };
    // The picture to write next, free of the server, for the rectangle x, y, width x height of
    // the window or of the kept picture (width at most theirs), or for as many of its first rows
    // as fit: Rows() of them. 0x??RRGGBB words (the top byte is not shown), Stride() to a row,
    // from the rectangle's corner.
    std::uint32_t* Begin(int x, int y, int width, int height, Into into = Into::Window);
    int Rows() const { return rows_; }
    std::size_t Stride() const { return stride_; }
    // Sends the picture Begin gave to its place.
    void Put();

    // The server keeps a picture of width x height that the window shows enlarged `factor`
    // times: it does the enlargement, so that a frame sends only the mode pixels that changed.
    // False where it cannot do that exactly (no RENDER extension, a factor that is not a power
    // of two, whose sampling positions would not be exact); then nothing is kept.
    bool KeepPicture(int width, int height, int factor);
    // Shows the window's rectangle x, y, width x height from the kept picture, enlarged, with
    // the picture's corner at left, top of the window.
    void Show(int x, int y, int width, int height, int left, int top);
    // Fills the window's rectangle with the colour 0x??RRGGBB.
    void Fill(int x, int y, int width, int height, std::uint32_t colour);
    // Sends what waits: puts into the kept picture, Show and Fill go out together.
    void Flush();
    // False once the connection has gone: Begin and Put may not be called then.
    bool Alive() { return connection_->Alive(); }

  private:
    friend class X11Connection;
    struct Picture;
    ShmSurface(X11Connection* connection, std::uintptr_t window, void* visual, int depth);
    void Release();
    void ReleaseKept();
    void Collect(bool wait);

    X11Connection* connection_;
    std::uintptr_t window_;
    void* visual_;
    int depth_;
    void* gc_ = nullptr;
    int width_ = 0, height_ = 0;
    int x_ = 0, y_ = 0, rows_ = 0;
    Into into_ = Into::Window;
    // The kept picture: a pixmap, and RENDER's pictures of it (enlarging) and of the window.
    bool render_ = false;
    unsigned long pixmap_ = 0, source_ = 0, target_ = 0;
    int keptWidth_ = 0, keptHeight_ = 0, keptFactor_ = 0;
    std::size_t stride_ = 0;
    std::unique_ptr<Picture[]> pictures_;
    int next_ = 0;
};

} // namespace qtb
