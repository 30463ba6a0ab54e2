#include "app/HeadlessRun.h"

#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "playback/Driver.h"

#include <png.h>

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
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    std::vector<png_byte> row(std::size_t(width) * 3);
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* in = pixels.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                row[std::size_t(x) * 3] = png_byte(in[x] >> 16);
                row[std::size_t(x) * 3 + 1] = png_byte(in[x] >> 8);
                row[std::size_t(x) * 3 + 2] = png_byte(in[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

// The headless screen that keeps a picture at 2, 4, 8 ... seconds of the drawing and ends the run
// when the first drawing is finished.
class OneDrawing : public backend::Headless {
  public:
    explicit OneDrawing(std::string folder) : folder_(std::move(folder)) {
        OnPresent([this] { Frame(); });
    }

    bool WaitForInput(std::uint64_t deadlineMs) override {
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
        if (drawState != DS_DRAWING || clk::NowMs() < nextFrameMs_) return;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03llus.png",
                      static_cast<unsigned long long>(clk::NowMs() / 1000));
        Keep(name);
        nextFrameMs_ *= 2;
    }

    void Keep(const char* name) {
        std::string path = folder_ + "/" + name;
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
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        std::perror("vellium: cannot make a folder for the pictures");
        return 1;
    }
    std::printf("vellium: no display is reachable ($DISPLAY and $WAYLAND_DISPLAY are not set);\n"
                "vellium: drawing one picture on the headless backend instead.\n");
    std::fflush(stdout);
    clk::UseVirtual(std::time_t(std::time(nullptr)), 0);
    OneDrawing screen(folder.data());
    backend::Set(&screen);
    int status = scrnsave::Run(options);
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
