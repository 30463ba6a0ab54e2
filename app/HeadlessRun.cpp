#include "app/HeadlessRun.h"

#include "base/Png.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "playback/Driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace app {
namespace {

// A drawing that does not end within this much of its own time is cut short.
constexpr std::uint64_t kLongestDrawingMs = 2ull * 60 * 60 * 1000;
constexpr std::uint64_t kFirstFrameMs = 2000;

bool WritePng(const std::string& path, int width, int height,
              const backend::Headless::Pixels& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height))
        return false;
    return png::Write(path, width, height, pixels);
}

// The headless screen that keeps a picture at 2, 4, 8 ... seconds of the drawing and ends the run
// when the first drawing is finished.
class OneDrawing : public backend::Headless {
  public:
    explicit OneDrawing(std::string folder) : folder_(std::move(folder)) {
        OnPresent([this] { Frame(); });
    }

    bool WaitForInput(std::uint64_t deadlineMs) override {
        // The wait may be entered again before the run is over; ended_ keeps the final picture and
        // the request to end from being made twice.
        if (!ended_ && (drawState == DS_PAUSING || clk::NowMs() > kLongestDrawingMs)) {
            ended_ = true;
            Keep("final.png");
            scrnsave::RequestEnd();
        }
        return Headless::WaitForInput(deadlineMs);
    }

    const std::vector<std::string>& Written() const { return written_; }

  private:
    void Frame() {
        // Presents outside the drawing state, or before the next due time, leave no picture.
        if (drawState != DS_DRAWING || clk::NowMs() < nextFrameMs_) return;
        char name[32];
        // The name carries the actual time in whole seconds: a present at 2100 ms gives
        // frame-002s.png, and the next is due at 4000 ms.
        std::snprintf(name, sizeof name, "frame-%03llus.png",
                      static_cast<unsigned long long>(clk::NowMs() / 1000));
        Keep(name);
        nextFrameMs_ *= 2;
    }

    void Keep(const char* name) {
        std::string path = folder_ + "/" + name;
        // Only a picture written in full is listed, so a failed one is never printed as a result.
        if (WritePng(path, ModeWidth(), ModeHeight(), Screen())) written_.push_back(path);
    }

    std::string folder_;
    std::vector<std::string> written_;
    std::uint64_t nextFrameMs_ = kFirstFrameMs;
    bool ended_ = false;
};

} // namespace

int RunHeadless(const scrnsave::Options& options) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellium-headless-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X in place, so it needs a writable buffer with its own terminator.
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        std::perror("vellium: cannot make a folder for the pictures");
        return 1;
    }
    std::printf("vellium: no display is reachable ($DISPLAY and $WAYLAND_DISPLAY are not set);\n"
                "vellium: drawing one picture on the headless backend instead.\n");
    // Output to a pipe or file is held back in a buffer; the flush puts the notice out before the
    // drawing starts.
    std::fflush(stdout);
    clk::UseVirtual(std::time_t(std::time(nullptr)), 0);
    OneDrawing screen(folder.data());
    backend::Set(&screen);
    int status = scrnsave::Run(options);
    // The backend was given the address of a local object, which must not stay registered after
    // the return.
    backend::Set(nullptr);
    if (scrnsave::ScreenHeldElsewhere()) {
        // The other saver draws; this run has nothing to show.
        rmdir(folder.data());
        return status;
    }
    for (const std::string& path : screen.Written())
        std::printf("%s\n", path.c_str());
    if (screen.Written().empty()) {
        std::fprintf(stderr, "vellium: nothing was drawn (no drawings in the data folder?)\n");
        return status ? status : 1;
    }
    return status;
}

} // namespace app
