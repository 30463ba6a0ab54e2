// Replay.cpp - one run of the saver over one drawing, on the headless backend.
#include "tools/Replay.h"

#include "base/DisplayModes.h"
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tools/RdrFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace rdr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowClass = "WindowsScreenSaverClass";
constexpr const char* kDrawingName = "drawing.rdr";
constexpr std::size_t kMaxDataPath = 259; // the saver reads DataPath into 260 characters
constexpr int kMinSide = 16, kMaxSide = 4096;
// A drawing that the saver cannot start within this many ticks never starts.
constexpr int kStartAttempts = 3;
// Every pen step of a drawn segment stamps a mask of at most 8 x 8 pixels.
constexpr std::uint64_t kStampPixels = 8 * 8;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class TempFolder {
  public:
    TempFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "rdr-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

bool WriteWhole(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// What the window procedure needs of the run in progress.
struct Run {
    const ReplayOptions* options = nullptr;
    std::uint64_t ticks = 0;
    int startAttempts = 0;
    bool ended = false;
    std::string error;
};
Run* current = nullptr;

void Stop() {
    current->ended = true;
    PostQuitMessage(0);
}

// The saver's tick timer: one-shot per tick, armed again with the interval of that moment.
LRESULT SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER || wParam != kTickTimer || !current)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    KillTimer(hwnd, kTickTimer);
    if (bClosing) {
        Stop();
        return 0;
    }
    DrawingTick(hwnd);
    ++current->ticks;
    if (current->options->onProgress)
        current->options->onProgress(
            iFileLength > 0 ? std::clamp(double(iFileIndex) / iFileLength, 0.0, 1.0) : 1.0);
    if (drawState == DS_PAUSING || bClosing) {
        Stop();
        return 0;
    }
    if (drawState == DS_START && ++current->startAttempts >= kStartAttempts) {
        current->error = "the saver could not start the drawing";
        Stop();
        return 0;
    }
    SetTimer(hwnd, kTickTimer, UINT(std::max(iTickInterval, 0)), nullptr);
    return 0;
}

std::string SettingsFile(const std::string& dataPath, const ReplayOptions& o) {
    return "[Configuration]\nDataPath=" + dataPath +
           "\nRandomOrder=0\nHideHand=" + (o.showHand ? "0" : "1") +
           "\nSpeed=" + std::to_string(o.speed) + "\nHandSpeed=" + std::to_string(o.handSpeed) +
           "\nDelay=1\nDebug=0\n";
}

Picture BlackScreen(const Mode& mode) {
    return Picture{mode.width, mode.height,
                   std::vector<std::uint32_t>(std::size_t(mode.width) * std::size_t(mode.height))};
}

bool ValidMode(const Mode& m) {
    return m.width >= kMinSide && m.width <= kMaxSide && m.height >= kMinSide &&
           m.height <= kMaxSide && (m.bits == 8 || m.bits == 16 || m.bits == 24 || m.bits == 32);
}

// A coordinate as the stroke interpreter draws it.
int Drawn(WORD v) {
    return v > kMaxCoordinate ? 0 : v;
}

} // namespace

std::uint64_t ReplayWork(std::string_view bytes, const Mode& mode) {
    const std::uint64_t screen = std::uint64_t(mode.width) * std::uint64_t(mode.height);
    std::uint64_t pixels = 0;
    for (const Item& item : Parse(bytes).items) {
        if (const Command* c = std::get_if<Command>(&item.piece)) {
            // Both copies of the paper, which covers at most the screen.
            if (c->opcode == OP_FILLPAPER) pixels += 2 * screen;
            continue;
        }
        const Stroke* s = std::get_if<Stroke>(&item.piece);
        if (!s || s->points.empty()) continue;
        int x = Drawn(s->points[0].x), y = Drawn(s->points[0].y);
        std::uint64_t steps = 0;
        for (std::size_t i = 1; i < s->points.size(); ++i) {
            const int nx = Drawn(WORD(s->points[i].x & 0x0FFF)), ny = Drawn(s->points[i].y);
            steps += std::uint64_t(std::max(std::abs(nx - x), std::abs(ny - y)));
            x = nx, y = ny;
        }
        // The first missing point is the one read last, anywhere on the paper.
        if (IsCut(*s)) steps += kMaxCoordinate;
        pixels += steps * kStampPixels;
    }
    return pixels;
}

bool ParseMode(std::string_view text, Mode* mode) {
    Mode m;
    int* fields[] = {&m.width, &m.height, &m.bits};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) {
            if (p == end || (*p != 'x' && *p != 'X')) return false;
            ++p;
        }
        const auto [next, ec] = std::from_chars(p, end, *fields[i]);
        if (ec != std::errc() || next == p) return false;
        p = next;
    }
    if (p != end || !ValidMode(m)) return false;
    *mode = m;
    return true;
}

ReplayResult Replay(std::string_view bytes, const ReplayOptions& options) {
    ReplayResult result;
    const Mode& mode = options.mode;
    if (!ValidMode(mode)) {
        result.error = "no such display mode";
        return result;
    }
    if (const std::uint64_t work = ReplayWork(bytes, mode); work > options.maxWork) {
        result.error = "the replay would paint " + std::to_string(work) +
                       " pixels, more than rdr replays (" + std::to_string(options.maxWork) + ")";
        return result;
    }
    TempFolder tmp;
    if (tmp.Path().empty()) {
        result.error = "cannot make a temporary folder";
        return result;
    }
    const std::string dataPath = tmp.Path() + "/data/";
    if (dataPath.size() > kMaxDataPath) {
        result.error = "the temporary folder's path is too long for the saver: " + tmp.Path();
        return result;
    }
    if (!WriteWhole(dataPath + kDrawingName, bytes) ||
        !WriteWhole(tmp.Path() + "/config/Vellium.ini", SettingsFile(dataPath, options))) {
        result.error = "cannot write into the temporary folder " + tmp.Path();
        return result;
    }
    ScopedEnv config("VELLIUM_CONFIG_DIR", tmp.Path() + "/config");
    ScopedEnv userData("XDG_DATA_HOME", tmp.Path() + "/home");

    ResetAllGlobals();
    clk::UseVirtual();
    backend::Headless& screen = backend::DefaultHeadless();
    screen = backend::Headless(mode.width, mode.height, 32);

    Run run;
    run.options = &options;
    current = &run;
    std::uint64_t start = clk::NowMs();
    bool stopped = false;
    bool tooLong = false;
    screen.OnPresent([&] {
        ++result.frames;
        if (result.frames > options.maxFrames && !tooLong) {
            tooLong = true;
            bClosing = true;
        }
        if (stopped || !options.onFrame) return;
        const Frame frame{result.frames, clk::NowMs() - start, screen.ModeWidth(),
                          screen.ModeHeight(), screen.Screen().data()};
        if (!options.onFrame(frame)) {
            stopped = true;
            bClosing = true;
        }
    });

    WNDCLASSA wc;
    wc.lpfnWndProc = SaverWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, "Screen Saver", WS_POPUP | WS_VISIBLE,
                                0, 0, mode.width, mode.height, nullptr, nullptr, nullptr, nullptr);
    GetDisplayModeList()->AddMode(mode.width, mode.height, mode.bits, false);
    pCurrentMode = GetDisplayModeList()->GetMode(GetDisplayModeList()->GetCount() - 1);
    pSurfaces = new CSurfaces();
    pPaper = new CPaper();
    pFileList = new CFileList();
    InitRunState();

    start = clk::NowMs();
    SetTimer(hwnd, kTickTimer, UINT(iTickInterval), nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    result.elapsedMs = clk::NowMs() - start;
    result.ticks = run.ticks;
    result.finished = !stopped && drawState == DS_PAUSING;
    if (screen.Screen().size() == std::size_t(mode.width) * std::size_t(mode.height))
        result.screen =
            Picture{mode.width, mode.height, {screen.Screen().begin(), screen.Screen().end()}};
    else
        result.screen = BlackScreen(mode);
    result.error = run.error;
    if (tooLong)
        result.error = "the replay presented more than " + std::to_string(options.maxFrames) +
                       " frames, more than rdr replays: stopped there";
    if (result.error.empty() && !run.ended) result.error = "the saver stopped before the drawing";
    result.ok = result.error.empty();

    screen.OnPresent(nullptr);
    current = nullptr;
    ResetAllGlobals();
    return result;
}

ReplayResult ReplayAt(std::string_view bytes, const ReplayOptions& options, std::uint64_t ms) {
    // The screen at a moment is the frame before the first one presented later, which only the
    // next frame tells; the replay is the same every time, so a second run stops at that frame.
    ReplayOptions first = options;
    std::uint64_t shown = 0;
    bool later = false;
    first.onFrame = [&](const Frame& f) {
        if (f.ms <= ms) return true;
        shown = f.number - 1;
        later = true;
        return false;
    };
    ReplayResult result = Replay(bytes, first);
    if (!result.ok || !later) return result;
    if (shown == 0) {
        result.screen = BlackScreen(options.mode);
        return result;
    }
    ReplayOptions second = options;
    Picture picture;
    second.onFrame = [&](const Frame& f) {
        if (f.number < shown) return true;
        picture = f.Copy();
        return false;
    };
    result = Replay(bytes, second);
    if (result.ok) result.screen = std::move(picture);
    return result;
}

} // namespace rdr
