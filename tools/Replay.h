// Replay.h - a render file replayed by the saver itself (host::Run), on the headless backend with
// the virtual clock: the drawing is the only one of a temporary data folder, the settings are
// given as overrides over an empty settings folder, and the saver's own window procedure ticks
// until the drawing has ended. So the picture, the hand frames and the time are those of a real
// run, at full speed and the same on every run.
#pragma once

#include "tools/Png.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rdr {

struct Mode {
    int width = 640, height = 480, bits = 8;
};
// "WxHxD": sides 16 to 4096, depth 8, 16, 24 or 32.
bool ParseMode(std::string_view text, Mode* mode);

// A presented frame: its number (from 1), the virtual time since the saver started its tick timer,
// and the screen as the backend holds it (0x00RRGGBB, row by row).
struct Frame {
    std::uint64_t number = 0;
    std::uint64_t ms = 0;
    int width = 0, height = 0;
    const std::uint32_t* pixels = nullptr; // width x height of them
    Picture Copy() const {
        return Picture{width, height,
                       std::vector<std::uint32_t>(pixels, pixels + std::size_t(width) * height)};
    }
};

// Replays are bounded in work, not time, so that every answer is the same on every machine: one
// that would paint more than kMaxReplayWork pixels (ReplayWork) is refused before it starts, one
// that presents more than kMaxReplayFrames frames is stopped there, both with an error. Either
// bound is reached within a minute or two; the shipped drawings paint at most about 36 million
// pixels (at 4096 x 4096) and present at most about 44000 frames (at Speed and HandSpeed 1).
constexpr std::uint64_t kMaxReplayWork = 4'000'000'000;
constexpr std::uint64_t kMaxReplayFrames = 1'000'000;

struct ReplayOptions {
    Mode mode;
    bool showHand = true;
    int speed = 50;     // Speed setting
    int handSpeed = 50; // HandSpeed setting: a tick every 101 - handSpeed ms
    // After every presented frame; answering false ends the run there, as a close would.
    std::function<bool(const Frame&)> onFrame;
    // After every tick: the share of the file read so far, 0 to 1.
    std::function<void(double)> onProgress;
    std::uint64_t maxWork = kMaxReplayWork, maxFrames = kMaxReplayFrames;
};

struct ReplayResult {
    bool ok = false;
    std::string error;
    Picture screen;              // the screen when the run ended
    std::uint64_t elapsedMs = 0; // from the start of the tick timer to the end of the drawing
    std::uint64_t ticks = 0, frames = 0;
    bool finished = false; // the drawing ended (not stopped by onFrame)
};

// The settings of a replay's run: what the options set, every other key the saver reads at its
// default.
std::vector<std::pair<std::string, std::string>> ReplaySettings(const ReplayOptions& options);

// The pixels the brush engine paints for the file in the mode: 8 x 8 for every pen step of a
// drawn segment, both copies of the paper for every fill.
std::uint64_t ReplayWork(std::string_view bytes, const Mode& mode);

ReplayResult Replay(std::string_view bytes, const ReplayOptions& options);

// The screen `ms` after the saver started its tick timer: the last frame presented by then, or
// the final screen when the drawing has ended before.
ReplayResult ReplayAt(std::string_view bytes, const ReplayOptions& options, std::uint64_t ms);

} // namespace rdr
