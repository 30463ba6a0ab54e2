// Replay.cpp - one run of the saver over one drawing, on the headless backend.
#include "tools/Replay.h"

#include "base/Settings.h"
#include "host/Run.h"
#include "host/SaverProc.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "tools/RdrFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace rdr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDrawingName = "drawing.rdr";
constexpr std::size_t kMaxDataPath = 259; // the saver reads DataPath into 260 characters
constexpr int kMinSide = 16, kMaxSide = 4096;
// A drawing that the saver cannot start within this many ticks never starts.
constexpr int kStartAttempts = 3;
// Every pen step of a drawn segment stamps a mask of at most 8 x 8 pixels.
constexpr std::uint64_t kStampPixels = 8 * 8;

class TempFolder {
  public:
    TempFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "rdr-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the buffer must be writable. On
        // failure path_ stays empty, which is how Replay learns that there is no folder.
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
    // The result is not looked at here: if the folder is missing, the open fails, the write does
    // nothing and the flush below answers false.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// Watches the run: ends it when the drawing has ended, when it cannot start, when a frame is
// answered false or when there are too many frames.
class Watcher : public host::RunObserver {
  public:
    Watcher(const ReplayOptions& options, ReplayResult& result)
        : options_(options), result_(result) {}

    void Attach(host::Run& run) { run_ = &run; }

    void Started(HWND) override { start = clk::NowMs(); }

    void Ticked(HWND) override {
        ++ticks;
        if (options_.onProgress)
            options_.onProgress(
                iFileLength > 0 ? std::clamp(double(iFileIndex) / iFileLength, 0.0, 1.0) : 1.0);
        if (drawState == DS_PAUSING || bClosing) {
            run_->Stop();
            return;
        }
        if (drawState == DS_START && ++startAttempts_ >= kStartAttempts) {
            error = "the saver could not start the drawing";
            run_->Stop();
        }
    }

    // Without onFrame, only a frame beyond maxFrames needs a word.
    std::uint64_t PresentsUnheard() const override {
        return options_.onFrame ? 0 : options_.maxFrames;
    }
    void Presented() override {
        result_.frames = PresentsUnheard() + ++heard_;
        if (result_.frames > options_.maxFrames && !tooLong) {
            tooLong = true;
            bClosing = true;
        }
        if (stopped || !options_.onFrame) return;
        const backend::Headless& screen = backend::DefaultHeadless();
        const Frame frame{result_.frames, clk::NowMs() - start, screen.ModeWidth(),
                          screen.ModeHeight(), screen.Screen().data()};
        if (!options_.onFrame(frame)) {
            stopped = true;
            bClosing = true;
        }
    }

    std::uint64_t start = 0, ticks = 0;
    bool stopped = false, tooLong = false;
    std::string error;

  private:
    const ReplayOptions& options_;
    ReplayResult& result_;
    host::Run* run_ = nullptr;
    int startAttempts_ = 0;
    std::uint64_t heard_ = 0;
};

Picture BlackScreen(const Mode& mode) {
    // The vector's elements start at zero, which is black in the 0x00RRGGBB layout.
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

// The settings of a replay: what the options set, every other key the saver reads at its
// default, so that nothing of the user's settings file (there is none in the run's settings
// folder) comes in.
std::vector<std::pair<std::string, std::string>> ReplaySettings(const ReplayOptions& o) {
    std::vector<std::pair<std::string, std::string>> values = {
        {settings::RandomOrder.key, "0"},
        {settings::HideHand.key, o.showHand ? "0" : "1"},
        {settings::Speed.key, std::to_string(o.speed)},
        {settings::HandSpeed.key, std::to_string(o.handSpeed)},
        {settings::Delay.key, "1"},
    };
    for (const settings::IntSetting* s :
         {&settings::IgnoreMouse, &settings::Magic, &settings::ResumeDrawing})
        values.emplace_back(s->key, std::to_string(s->saverDefault));
    for (const settings::TextSetting* s : {&settings::DisplayMode, &settings::AllFiles})
        values.emplace_back(s->key, s->saverDefault);
    return values;
}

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
            const int nx = Drawn(WORD(s->points[i].x & kCoordinateMask)),
                      ny = Drawn(s->points[i].y);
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
        // from_chars takes a minus sign but no leading space or plus. "-640" therefore parses here
        // and is turned down by ValidMode, while a number too large for int fails at once.
        const auto [next, ec] = std::from_chars(p, end, *fields[i]);
        if (ec != std::errc() || next == p) return false;
        p = next;
    }
    // Anything left after the third number, as in "640x480x8x", is an error. The caller's mode is
    // written only when the whole text is good.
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
    std::error_code ec;
    if (!WriteWhole(dataPath + kDrawingName, bytes) ||
        !fs::create_directories(tmp.Path() + "/config", ec)) {
        result.error = "cannot write into the temporary folder " + tmp.Path();
        return result;
    }
    Watcher watcher(options, result);
    host::RunOptions run;
    run.settings = ReplaySettings(options);
    run.dataPath = dataPath;
    run.settingsFolder = tmp.Path() + "/config";
    run.mode = host::RunMode{mode.width, mode.height, mode.bits};
    run.ticks = host::RunTicks::Timer;
    run.observer = &watcher;
    {
        host::Run saver(run);
        watcher.Attach(saver);
        const bool ended = saver.Loop();
        result.elapsedMs = clk::NowMs() - watcher.start;
        result.ticks = watcher.ticks;
        result.frames = saver.Presents();
        result.finished = !watcher.stopped && drawState == DS_PAUSING;
        const backend::Headless& screen = backend::DefaultHeadless();
        if (screen.Screen().size() == std::size_t(mode.width) * std::size_t(mode.height))
            result.screen =
                Picture{mode.width, mode.height, {screen.Screen().begin(), screen.Screen().end()}};
        else
            result.screen = BlackScreen(mode);
        result.error = watcher.error;
        if (watcher.tooLong)
            result.error = "the replay presented more than " + std::to_string(options.maxFrames) +
                           " frames, more than rdr replays: stopped there";
        if (result.error.empty() && !ended) result.error = "the saver stopped before the drawing";
    }
    result.ok = result.error.empty();
    return result;
}

ReplayResult ReplayAt(std::string_view bytes, const ReplayOptions& options, std::uint64_t ms) {
    // The screen at a moment is the frame before the first one presented later, which only the
    // next frame tells; the replay is the same every time, so a second run stops at that frame.
    ReplayOptions first = options;
    std::uint64_t shown = 0;
    bool later = false;
    // Replaces the caller's onFrame, while onProgress is kept and runs in both passes. With frames
    // at 0, 40 and 80 ms and ms = 50, frame 3 is the first later one, so shown becomes 2.
    first.onFrame = [&](const Frame& f) {
        if (f.ms <= ms) return true;
        shown = f.number - 1;
        later = true;
        return false;
    };
    ReplayResult result = Replay(bytes, first);
    if (!result.ok || !later) return result;
    // Even the first frame came too late, so nothing had been presented by then.
    if (shown == 0) {
        result.screen = BlackScreen(options.mode);
        return result;
    }
    ReplayOptions second = options;
    Picture picture;
    second.onFrame = [&](const Frame& f) {
        if (f.number < shown) return true;
        // Copied at once, because the tick may present more frames before the run really stops,
        // and result.screen would then show a later one.
        picture = f.Copy();
        return false;
    };
    result = Replay(bytes, second);
    if (result.ok) result.screen = std::move(picture);
    return result;
}

} // namespace rdr
