// bench_player - what the player and rdr render --video cost on a shipped drawing (cottage.rdr,
// the longest: 429 strokes, three minutes at the saver's pace):
// - the 720p time-lapse: the drawing replayed at 1280x720x32 and encoded as a 30-second H.264
//   video at 30 frames a second (the final picture held 3 seconds);
// - a step back from the end of the drawing and from its middle, the stroke before kept from
//   the way there;
// - a step back with nothing kept (a replay from the start to the stroke before), at 640x480x8
//   and at 1920x1080x32, from the end and from the middle.
//
// Goals: the step back stays under half a second; the 720p encode under a minute.
#include "player/Session.h"
#include "tools/Replay.h"
#include "tools/Video.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string Drawing(const char* name) {
    std::ifstream in(std::string(VELLIUM_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void BM_Video720p(benchmark::State& state) {
    const std::string bytes = Drawing("cottage.rdr");
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("bench-player-" + std::to_string(::getpid()) + ".mp4"))
                                .string();
    rdr::ReplayOptions replay;
    replay.mode = rdr::Mode{1280, 720, 32};
    rdr::VideoOptions video;
    video.lengthSeconds = 30;
    for (auto _ : state) {
        std::string error;
        if (!rdr::WriteVideo(bytes, replay, video, out, {}, &error))
            state.SkipWithError(error.c_str());
    }
    state.counters["video_bytes"] = double(std::filesystem::file_size(out));
    std::remove(out.c_str());
}
BENCHMARK(BM_Video720p)->Unit(benchmark::kMillisecond)->Iterations(2);

// A step back from the stroke `from` (the last when 0), the screens of the way kept.
void BM_StepBackKept(benchmark::State& state) {
    const std::string bytes = Drawing("cottage.rdr");
    player::Session session(bytes, {});
    const int from = state.range(0) ? int(state.range(0)) : session.Strokes();
    for (auto _ : state) {
        state.PauseTiming();
        session.SeekStroke(from);
        state.ResumeTiming();
        session.StepBack();
    }
    state.counters["stroke"] = double(session.StrokesDone());
}
// Fixed iterations: the untimed seek between two steps replays, and the step takes microseconds.
BENCHMARK(BM_StepBackKept)->Arg(0)->Arg(215)->Unit(benchmark::kMillisecond)->Iterations(20);

// A step back with nothing kept costs what a replay from the start to the stroke before costs:
// timed on a new session. Args: the stroke (0: the one before the last), the mode's width.
void BM_StepBackReplayed(benchmark::State& state) {
    const std::string bytes = Drawing("cottage.rdr");
    player::Settings settings;
    settings.mode = state.range(1) == 1920 ? rdr::Mode{1920, 1080, 32} : rdr::Mode{640, 480, 8};
    int done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player::Session session(bytes, settings);
        const int to = state.range(0) ? int(state.range(0)) : session.Strokes() - 1;
        state.ResumeTiming();
        session.SeekStroke(to);
        done = session.StrokesDone();
    }
    state.counters["stroke"] = double(done);
}
BENCHMARK(BM_StepBackReplayed)
    ->Args({0, 640})
    ->Args({214, 640})
    ->Args({0, 1920})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
