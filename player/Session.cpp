// Session.cpp - the saver's run over one drawing, held between ticks.
#include "player/Session.h"

#include "base/SaverFlags.h"
#include "base/Settings.h"
#include "host/Run.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "tools/RdrFormat.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace player {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDrawingName = "drawing.rdr";
// The saver reads DataPath into 260 characters.
constexpr std::size_t kMaxDataPath = 259;
// A drawing that the saver cannot start within this many ticks never starts.
constexpr int kStartAttempts = 3;
// The screens kept at the ends of the last strokes take at most this much (one at least).
constexpr std::size_t kKeptBytes = std::size_t(64) << 20;

std::string MakeFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vellium-play-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data())) return {};
    return pattern;
}

bool WriteDrawing(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

std::uint32_t Rgb(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

} // namespace

Settings UserSettings() {
    Settings s;
    s.showHand = settings::ReadInt(settings::HideHand) == 0;
    s.speed = settings::ReadInt(settings::Speed);
    s.handSpeed = settings::ReadInt(settings::HandSpeed);
    return s;
}

std::string BrushName(int brush) {
    if (const char* name = rdr::BrushName(brush)) return name;
    return "type " + std::to_string(brush);
}

// Ends each Loop between two ticks once the run has reached its target, or when it cannot go on.
class Session::Watch : public host::RunObserver {
  public:
    explicit Watch(Session& session) : s_(session) {}

    void Started(HWND) override { start = clk::NowMs(); }

    void Ticked(HWND) override {
        if (drawState == DS_PAUSING || bClosing) {
            s_.run_->Stop();
            return;
        }
        if (drawState == DS_START) {
            if (++startAttempts_ >= kStartAttempts) {
                s_.problem_ = "the saver could not start the drawing";
                s_.run_->Stop();
            }
            return;
        }
        const int done = s_.CommandsAt(iFileIndex);
        if (std::binary_search(s_.strokeCommands_.begin(), s_.strokeCommands_.end(), done))
            s_.Keep();
        if (done >= target) s_.run_->Pause();
    }

    void Presented() override {
        if (++frames > rdr::kMaxReplayFrames && !bClosing) {
            s_.problem_ = "the drawing presents more than " +
                          std::to_string(rdr::kMaxReplayFrames) + " frames, more than it plays";
            bClosing = true;
        }
        if (!hook || abandoned) return;
        const backend::Headless& screen = backend::DefaultHeadless();
        const rdr::Frame frame{frames, clk::NowMs() - start, screen.ModeWidth(),
                               screen.ModeHeight(), screen.Screen().data()};
        if (!(*hook)(frame)) {
            abandoned = true;
            bClosing = true;
        }
    }

    std::uint64_t start = 0, frames = 0;
    int target = 0;
    const FrameHook* hook = nullptr;
    bool abandoned = false;

  private:
    Session& s_;
    int startAttempts_ = 0;
};

Session::Session(std::string bytes, const Settings& settings)
    : bytes_(std::move(bytes)), settings_(settings) {
    const rdr::Document doc = rdr::Parse(bytes_);
    for (const rdr::Warning& w : rdr::Analyse(doc).warnings)
        warnings_.push_back("offset " + std::to_string(w.offset) + ": " + w.message);
    for (const rdr::Item& item : doc.items) {
        const bool stroke = std::holds_alternative<rdr::Stroke>(item.piece);
        if (!stroke && !std::holds_alternative<rdr::Command>(item.piece) &&
            !std::holds_alternative<rdr::Opcode>(item.piece))
            continue;
        commandEnds_.push_back(int(item.offset + rdr::ItemSize(item.piece)));
        if (stroke) strokeCommands_.push_back(int(commandEnds_.size()));
    }
    screen_ = rdr::Picture{settings_.mode.width, settings_.mode.height,
                           std::vector<std::uint32_t>(std::size_t(settings_.mode.width) *
                                                      std::size_t(settings_.mode.height))};
    rdr::ReplayOptions options;
    options.mode = settings_.mode;
    if (const std::uint64_t work = rdr::ReplayWork(bytes_, settings_.mode);
        work > rdr::kMaxReplayWork) {
        problem_ = "the drawing would paint " + std::to_string(work) +
                   " pixels, more than the player plays (" + std::to_string(rdr::kMaxReplayWork) +
                   ")";
        return;
    }
    folder_ = MakeFolder();
    std::error_code ec;
    if (folder_.empty() || !fs::create_directories(folder_ + "/data", ec) ||
        !fs::create_directories(folder_ + "/config", ec) ||
        !WriteDrawing(folder_ + "/data/" + kDrawingName, bytes_)) {
        problem_ = "cannot write into a temporary folder";
        return;
    }
    if (folder_.size() + 6 > kMaxDataPath) {
        problem_ = "the temporary folder's path is too long for the saver: " + folder_;
        return;
    }
    Restart();
    if (problem_.empty()) RunTo(0);
}

Session::~Session() {
    run_.reset();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

int Session::StrokesDone() const {
    return int(std::upper_bound(strokeCommands_.begin(), strokeCommands_.end(), commandsDone_) -
               strokeCommands_.begin());
}

int Session::CommandsAt(int fileIndex) const {
    return int(std::upper_bound(commandEnds_.begin(), commandEnds_.end(), fileIndex) -
               commandEnds_.begin());
}

bool Session::Restart() {
    // One run at a time: the old one resets every global before the new one starts.
    run_.reset();
    watch_ = std::make_unique<Watch>(*this);
    rdr::ReplayOptions replay;
    replay.mode = settings_.mode;
    replay.showHand = settings_.showHand;
    replay.speed = settings_.speed;
    replay.handSpeed = settings_.handSpeed;
    host::RunOptions options;
    options.settings = rdr::ReplaySettings(replay);
    options.dataPath = folder_ + "/data/";
    options.settingsFolder = folder_ + "/config";
    options.mode = host::RunMode{settings_.mode.width, settings_.mode.height, settings_.mode.bits};
    options.ticks = host::RunTicks::Timer;
    options.observer = watch_.get();
    run_ = std::make_unique<host::Run>(options);
    alive_ = run_->Window() != nullptr;
    if (!alive_) problem_ = "the saver could not start";
    commandsDone_ = 0;
    ms_ = 0;
    pen_ = Pen{};
    finished_ = false;
    started_ = false;
    std::fill(screen_.pixels.begin(), screen_.pixels.end(), 0u);
    return alive_;
}

void Session::Update() {
    commandsDone_ = drawState == DS_PAUSING ? Commands() : CommandsAt(iFileIndex);
    ms_ = clk::NowMs() - watch_->start;
    pen_ = Pen{iBrushType, iPenSize, Rgb(crColor0)};
    finished_ = drawState == DS_PAUSING;
    const backend::Headless& screen = backend::DefaultHeadless();
    if (screen.Screen().size() == screen_.pixels.size())
        std::copy(screen.Screen().begin(), screen.Screen().end(), screen_.pixels.begin());
}

bool Session::RunTo(int commands, const FrameHook& hook) {
    if (!problem_.empty()) return false;
    commands = std::clamp(commands, 0, Commands());
    if (finished_ && commands == Commands()) return true;
    // Another run since (a replay of the tool's, another session) has reset the saver's globals.
    if (alive_ && !run_->Current()) alive_ = false;
    if (!alive_ || commands < commandsDone_) {
        if (!Restart()) return false;
    } else if (started_ && commandsDone_ >= commands) {
        return true;
    }
    // The last command is the end of the drawing: the hand leaves the paper.
    watch_->target = commands == Commands() ? Commands() + 1 : commands;
    watch_->hook = hook ? &hook : nullptr;
    watch_->abandoned = false;
    run_->Loop();
    watch_->hook = nullptr;
    started_ = true;
    Update();
    // A run abandoned or stopped for good cannot go on: the next position replays from the start.
    if (watch_->abandoned || bClosing || !problem_.empty()) alive_ = false;
    if (finished_) alive_ = false, commandsDone_ = Commands();
    return !watch_->abandoned && problem_.empty();
}

void Session::Keep() {
    const int commands = CommandsAt(iFileIndex);
    if (!kept_.empty() && kept_.back().commands == commands) return;
    const backend::Headless& screen = backend::DefaultHeadless();
    if (screen.Screen().size() != screen_.pixels.size()) return;
    const std::size_t bytes = screen_.pixels.size() * sizeof(std::uint32_t);
    while (!kept_.empty() && (kept_.size() + 1) * bytes > kKeptBytes)
        kept_.pop_front();
    kept_.push_back(Kept{commands,
                         clk::NowMs() - watch_->start,
                         Pen{iBrushType, iPenSize, Rgb(crColor0)},
                         {screen.Screen().begin(), screen.Screen().end()}});
}

bool Session::FromKept(int commands) {
    const auto it = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const Kept& k) { return k.commands == commands; });
    if (it == kept_.end()) return false;
    commandsDone_ = it->commands;
    ms_ = it->ms;
    pen_ = it->pen;
    finished_ = false;
    screen_.pixels = it->pixels;
    // The run stands further on: going on replays from the start.
    alive_ = false;
    return true;
}

bool Session::SeekStroke(int n, const FrameHook& hook) {
    n = std::clamp(n, 0, Strokes());
    if (n > 0 && n < Strokes() && strokeCommands_[std::size_t(n - 1)] < commandsDone_ &&
        problem_.empty() && FromKept(strokeCommands_[std::size_t(n - 1)]))
        return true;
    return RunTo(n == 0 ? 0 : strokeCommands_[std::size_t(n - 1)], hook);
}

bool Session::StepForward(const FrameHook& hook) {
    return SeekStroke(StrokesDone() + 1, hook);
}

bool Session::StepBack() {
    const int done = StrokesDone();
    // Inside a stroke's tick (after its non-stroke commands) back is the end of the stroke before.
    const bool atStrokeEnd = done > 0 && commandsDone_ == strokeCommands_[std::size_t(done - 1)];
    return SeekStroke(atStrokeEnd || finished_ ? done - 1 : done);
}

bool Session::Change(const Settings& settings) {
    const int at = commandsDone_;
    const bool wasFinished = finished_;
    settings_ = settings;
    kept_.clear();
    screen_ = rdr::Picture{settings_.mode.width, settings_.mode.height,
                           std::vector<std::uint32_t>(std::size_t(settings_.mode.width) *
                                                      std::size_t(settings_.mode.height))};
    if (!problem_.empty() || folder_.empty()) return false;
    if (!Restart()) return false;
    return wasFinished ? RunTo(Commands()) : RunTo(at);
}

} // namespace player
