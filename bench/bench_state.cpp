// bench_state - saving and restoring the drawing state of a 1920x1080x32 canvas, against one raw
// fwrite / fread of the same canvas.
//
// The canvas is laid out as a drawing in progress: the dark background, the paper with its shadow
// and strokes of the real brush engine (all four brush rules, every pen size). The argument is
// the number of strokes; the counter StateBytes/Raw is the state file's size against the raw
// canvas. An argument of -1 is a shipped drawing instead, replayed whole on its own paper.
#include "base/DisplayModes.h"
#include "bench/BenchSaver.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBits = 32;
constexpr std::size_t kRawBytes = std::size_t(kWidth) * kHeight * 4;

// One saver with a canvas of `strokes` strokes, set up once per stroke count.
class Canvas {
  public:
    explicit Canvas(int strokes) {
        ResetAllGlobals();
        clk::UseVirtual();
        backend::Set(&backend_);
        char pattern[] = "/tmp/vellium-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        folder_ = pattern;
        strDataPath = folder_ + "/";

        StartBenchSaver(kWidth, kHeight, kBits);
        pSurfaces->EraseBackground(0x005A5A5A, TRUE);
        pPaper->Init(pSurfaces);
        iOffsetX = (kWidth - 1024) / 2;
        iOffsetY = (kHeight - 768) / 2;
        pPaper->SetPaperRect(iOffsetX, iOffsetY);
        pPaper->ClearPaper();
        if (strokes < 0)
            DrawShipped();
        else
            Draw(strokes);

        strRenderFile = strDataPath + "tree.rdr";
        iFileIndex = 1000;
        iFileLength = 2000;
        raw_.resize(kRawBytes / 4);
        for (std::size_t i = 0; i < raw_.size(); ++i)
            raw_[i] = GetPixel(pSurfaces->hdcPaper, int(i % kWidth), int(i / kWidth));
    }
    ~Canvas() {
        ResetAllGlobals();
        backend::Set(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void Save() {
        bStateSaved = false;
        drawState = DS_DRAWING;
        SaveDrawingState();
    }
    std::size_t StateBytes() const {
        return std::size_t(std::filesystem::file_size(strDataPath + "state.dat"));
    }
    const std::vector<DWORD>& Raw() const { return raw_; }
    std::string RawPath() const { return strDataPath + "raw.bin"; }

  private:
    // data/cottage.rdr through the command interpreter, centred as the driver centres it.
    void DrawShipped() {
        if (!OpenRenderFile(std::string(VELLIUM_SOURCE_DIR) + "/data/cottage.rdr")) std::abort();
        SetStartIndex(0);
        ReadFormatWord();
        BYTE header[kPictureHeaderSize] = {};
        ReadRenderData(header, kPictureHeaderSize);
        BYTE palette[kPaletteBlockSize] = {};
        ReadRenderData(palette, kPaletteBlockSize);
        iOffsetX = (kWidth - (header[2] | (header[3] << 8))) / 2;
        iOffsetY = (kHeight - (header[4] | (header[5] << 8))) / 2;
        pSurfaces->EraseBackground(0x005A5A5A, TRUE);
        pPaper->Init(pSurfaces);
        pPaper->SetPaperRect(iOffsetX, iOffsetY);
        pPaper->ClearPaper();
        crColor0 = 0x00BFBFBF;
        WORD opcode = 0;
        while (ReadRenderData(&opcode, 2))
            RunCommand(opcode);
    }

    // Strokes of every brush and pen size in the paper, from a fixed sequence.
    void Draw(int strokes) {
        std::uint32_t seed = 12345;
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % std::uint32_t(range));
        };
        for (int s = 0; s < strokes; ++s) {
            pPaper->SetBrushType(next(4));
            iPenSize = next(5);
            iDensity = 5 + next(10);
            crColor0 = PALETTERGB(next(256), next(256), next(256));
            crColor1 = PALETTERGB(next(256), next(256), next(256));
            int x = iOffsetX + next(1024), y = iOffsetY + next(768);
            pPaper->MovePen(x, y, x, y);
            for (int p = 0; p < 6; ++p) {
                const int nx = std::clamp(x + next(121) - 60, iOffsetX, iOffsetX + 1023);
                const int ny = std::clamp(y + next(121) - 60, iOffsetY, iOffsetY + 767);
                pPaper->DrawSegment(x, y, nx, ny);
                x = nx;
                y = ny;
            }
        }
    }

    backend::Headless backend_{kWidth, kHeight, kBits};
    std::string folder_;
    std::vector<DWORD> raw_;
};

Canvas& CanvasFor(int strokes) {
    static std::unique_ptr<Canvas> canvas;
    static int current = INT_MIN;
    if (current != strokes) {
        canvas.reset();
        canvas = std::make_unique<Canvas>(strokes);
        current = strokes;
    }
    return *canvas;
}

void BM_SaveDrawingState(benchmark::State& state) {
    Canvas& canvas = CanvasFor(int(state.range(0)));
    for (auto _ : state)
        canvas.Save();
    state.counters["StateBytes"] = double(canvas.StateBytes());
    state.counters["StateBytes/Raw"] = double(canvas.StateBytes()) / double(kRawBytes);
}

void BM_RawWrite(benchmark::State& state) {
    Canvas& canvas = CanvasFor(int(state.range(0)));
    for (auto _ : state) {
        std::FILE* f = std::fopen(canvas.RawPath().c_str(), "wb");
        std::fwrite(canvas.Raw().data(), 4, canvas.Raw().size(), f);
        std::fclose(f);
    }
}

void BM_GetDrawingStateAndSetPaperBits(benchmark::State& state) {
    Canvas& canvas = CanvasFor(int(state.range(0)));
    canvas.Save();
    for (auto _ : state) {
        DrawingState saved;
        if (!GetDrawingState(&saved)) state.SkipWithError("no state");
        pSurfaces->SetPaperBits(&saved, false);
        FreeDrawingStatePixels(&saved);
    }
}

void BM_RawRead(benchmark::State& state) {
    Canvas& canvas = CanvasFor(int(state.range(0)));
    std::FILE* out = std::fopen(canvas.RawPath().c_str(), "wb");
    std::fwrite(canvas.Raw().data(), 4, canvas.Raw().size(), out);
    std::fclose(out);
    std::vector<DWORD> buffer(canvas.Raw().size());
    for (auto _ : state) {
        std::FILE* f = std::fopen(canvas.RawPath().c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 4, buffer.size(), f));
        std::fclose(f);
    }
}

// Grouped by canvas, so that each canvas is drawn once.
#define STATE_BENCHMARKS(strokes)                                                                  \
    BENCHMARK(BM_RawWrite)->Arg(strokes)->Unit(benchmark::kMillisecond);                           \
    BENCHMARK(BM_SaveDrawingState)->Arg(strokes)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK(BM_RawRead)->Arg(strokes)->Unit(benchmark::kMillisecond);                            \
    BENCHMARK(BM_GetDrawingStateAndSetPaperBits)->Arg(strokes)->Unit(benchmark::kMillisecond)

STATE_BENCHMARKS(-1);
STATE_BENCHMARKS(0);
STATE_BENCHMARKS(400);
STATE_BENCHMARKS(4000);

} // namespace

BENCHMARK_MAIN();
