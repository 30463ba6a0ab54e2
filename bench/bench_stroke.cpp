// bench_stroke - one stroke through RunCommand: 64 points in the file, announced with a count of
// 64, of 2^20, or of 2^31 - 1. Once the data has ended the rest of the count costs nothing, so
// the three should take about the same time: the cost follows the data, not the count.
#include "base/DisplayModes.h"
#include "bench/BenchSaver.h"
#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480, kBits = 32, kPoints = 64;

void Put(std::string& out, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

void BM_Stroke(benchmark::State& state) {
    ResetAllGlobals();
    clk::UseVirtual();
    backend::Headless headless{kWidth, kHeight, kBits};
    backend::Set(&headless);
    StartBenchSaver(kWidth, kHeight, kBits);
    pPaper->Init(pSurfaces);
    pPaper->SetPaperRect(0, 0);
    pPaper->ClearPaper();
    pPaper->SetBrushType(2);
    crColor0 = PALETTERGB(0x80, 0, 0);
    iPenSize = 2;

    // The stroke's operands: the count, the first point and 63 more in a zigzag.
    std::string bytes;
    Put(bytes, unsigned(state.range(0)), 4);
    for (int i = 0; i < kPoints; ++i) {
        Put(bytes, unsigned(20 + 9 * i), 2);
        Put(bytes, unsigned(i % 2 ? 300 : 100), 2);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "vellium-bench-stroke.rdr").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Opened for every stroke: a start at 0 reads from where the file stands.
    for (auto _ : state) {
        if (!OpenRenderFile(path)) std::abort();
        SetStartIndex(0);
        RunCommand(OP_STROKE);
    }
    ResetAllGlobals();
    backend::Set(nullptr);
    std::filesystem::remove(path);
}

BENCHMARK(BM_Stroke)->Arg(kPoints)->Arg(1 << 20)->Arg(INT_MAX)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
