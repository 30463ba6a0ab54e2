// bench_player - what the player and rdr render --video cost on a shipped drawing (cottage.rdr,
// the longest: 429 strokes, three minutes at the saver's pace):
// - the 720p time-lapse: the drawing replayed at 1280x720x32 and encoded as a 30-second H.264
//   video at 30 frames a second (the final picture held 3 seconds);
// - a step back from the end of the drawing (a replay from the start to the stroke before the
//   last), and from its middle.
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

// A step back from the stroke `from` (the last when 0).
void BM_StepBack(benchmark::State& state) {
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
BENCHMARK(BM_StepBack)->Arg(0)->Arg(215)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
