// Session.h - one drawing played by the saver itself for the player window: the real driver,
// surfaces and hand through host::Run on the headless screen with the virtual clock, as
// `rdr render` replays it, but held between ticks so that it can be watched, stepped and
// scrubbed. What it shows at a moment of the live pace is what `rdr render --at` shows then.
//
// The run goes forward only. A position behind it is the screen kept at that stroke's end, when
// the run passed it lately (the ends of the last strokes are kept, 64 MiB of them), or else is
// reached by a replay from the start, which takes a tenth of a second for a shipped drawing (a
// third at 1920 x 1080). After a kept screen the run goes on by a replay too. Positions are counted
// in commands (the colour, brush, pen, fill and density commands and the strokes of the file) and
// in strokes; a run stops only between two ticks, so a position inside a tick's commands is reached
// at the end of that tick.
#pragma once

#include "tools/Png.h"
#include "tools/Replay.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {
class Run;
}

namespace player {

struct Settings {
    rdr::Mode mode;
    bool showHand = true;
    int speed = 50, handSpeed = 50;
};

// The hand and the two speeds as the user's settings file has them (the saver's defaults where
// it has none), so that the player draws at the pace the saver does.
Settings UserSettings();

// The pen as the drawing has set it so far.
struct Pen {
    int brush = 0;
    int size = 0;
    std::uint32_t colour = 0; // 0x00RRGGBB
};

// "soft", "darken", "smudge", "texture" or "type N".
std::string BrushName(int brush);

class Session {
  public:
    // Every presented frame while the run goes on; answering false abandons the run there (the
    // next position is then reached by a replay from the start).
    using FrameHook = std::function<bool(const rdr::Frame&)>;

    Session(std::string bytes, const Settings& settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Why the drawing cannot be played (empty when it can), and what rdr info warns of it.
    const std::string& Problem() const { return problem_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    const Settings& CurrentSettings() const { return settings_; }

    int Commands() const { return int(commandEnds_.size()); }
    int Strokes() const { return int(strokeCommands_.size()); }
    // Where the run stands: the commands and strokes done, the time of the live pace since the
    // tick timer started, the pen, whether the drawing has ended.
    int CommandsDone() const { return commandsDone_; }
    int StrokesDone() const;
    std::uint64_t Ms() const { return ms_; }
    const Pen& CurrentPen() const { return pen_; }
    bool Finished() const { return finished_; }
    // The screen as last presented (black before the first frame).
    const rdr::Picture& Screen() const { return screen_; }

    // Goes to the end of the tick that completes command `commands` (0: the drawing started; the
    // last: the drawing ended), by a replay from the start when that lies behind. Frames go through
    // `hook` on the way. Answers false when the run was abandoned or cannot go on.
    bool RunTo(int commands, const FrameHook& hook = {});
    bool Play(const FrameHook& hook) { return RunTo(Commands(), hook); }
    // The end of stroke `n` (from 1; 0 the start of the drawing).
    bool SeekStroke(int n, const FrameHook& hook = {});
    // One stroke on, one back: the end of the next stroke, the end of the stroke before.
    bool StepForward(const FrameHook& hook = {});
    bool StepBack();
    // Other settings: the run starts again and goes to where it stood.
    bool Change(const Settings& settings);
    // While a hook runs: the position, the pen and the screen of the frame in hand.
    void Update();

  private:
    class Watch;
    // Where the run stood at the end of a stroke's tick.
    struct Kept {
        int commands = 0;
        std::uint64_t ms = 0;
        Pen pen;
        std::vector<std::uint32_t> pixels;
    };
    void Keep();
    bool FromKept(int commands);

    bool Restart();
    int CommandsAt(int fileIndex) const;

    std::string bytes_;
    Settings settings_;
    std::string problem_;
    std::vector<std::string> warnings_;
    std::vector<int> commandEnds_;    // the file offset where each command ends
    std::vector<int> strokeCommands_; // the command number (from 1) of each stroke
    std::string folder_;              // the run's data and settings folders, gone at the end
    std::unique_ptr<Watch> watch_;
    std::unique_ptr<host::Run> run_;
    bool alive_ = false;   // run_ stands between two ticks and can go on
    bool started_ = false; // run_ has had its first Loop
    int commandsDone_ = 0;
    std::uint64_t ms_ = 0;
    Pen pen_;
    bool finished_ = false;
    rdr::Picture screen_;
    std::deque<Kept> kept_; // oldest first
};

} // namespace player
