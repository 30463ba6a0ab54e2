// The cost of one composed hand frame: the canvas restored under the old hand, the dirty boxes
// copied, the hand drawn with its colour key, the flip and the present on the headless backend,
// looked at after every frame so that its conversion is paid as a real screen pays it.
// A frame's cost must follow the area that changed, so the 1920 x 1080 frame should cost about
// what the 640 x 480 one does. 16 and 24 bits are there too: they are the deep modes the saver
// offers (32-bit frames come from rdr's replays).
#include "host/ResetAll.h"
#include "host/Run.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "surfaces/BitmapSurface.h"
#include "surfaces/Surfaces.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A hand image the size of the artwork's: white (transparent) around a grey block.
LPDIRECTDRAWSURFACE MakeHand(LPDIRECTDRAW dd, int width, int height, RECT* rect) {
    auto image = px::PixelBuffer::Create(width, height, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->Put(x, y, x > 30 && y > 10 && x < width - 10 ? RGB(150, 120, 100) : 0xFFFFFF);
    HBITMAP bitmap = gdi::CreateBitmapObject(image);
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    LPDIRECTDRAWSURFACE surface = nullptr;
    dd->CreateSurface(&desc, &surface, nullptr);
    CopyBitmapToSurface(surface, bitmap, 0, 0, 0, 0);
    SetSurfaceColorKey(surface, 0xFFFFFF);
    DeleteObject(bitmap);
    *rect = RECT{0, 0, width, height};
    return surface;
}

// The saver's surfaces in one mode on a headless screen of 1920 x 1080, with the whole canvas
// already in both buffers.
struct Saver {
    Saver(int width, int height, int bits) : screen(1920, 1080, 32) {
        ResetAllGlobals();
        backend::Set(&screen);
        clk::UseVirtual(); // a flip moves the clock on instead of sleeping
        HWND hwnd = host::StartRendererRig(host::RunMode{width, height, bits});
        bShowHand = true;
        LOGPALETTE palette;
        palette.palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            palette.palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
        pSurfaces->InitSurfaces(hwnd, &palette, 0, 0, width, height);
        HandImage& hand = pSurfaces->handSets[0].pImages[0];
        hand.pSurface = MakeHand(pSurfaces->pDirectDraw, bits > 8 ? 159 : 150, bits > 8 ? 215 : 200,
                                 &hand.rcSource);
        pSurfaces->pCurrentImage = &hand;
        pSurfaces->EraseBackground(bits > 8 ? RGB(90, 90, 90) : PALETTERGB(90, 90, 90), TRUE);
        pSurfaces->DrawFrame(width / 2, height / 2, true);
        pSurfaces->DrawFrame(width / 2, height / 2, true);
    }
    ~Saver() {
        ResetAllGlobals();
        backend::Set(nullptr);
    }

    backend::Headless screen;
};

// Frame `frame` of the pen going to and fro along a line of 300 px, `step` px a frame: a 3x3 dab
// on the render DC and the paper, then the hand drawn at it.
inline void PenFrame(Saver& saver, int width, int height, int frame, int step, COLORREF ink) {
    CSurfaces& s = *pSurfaces;
    constexpr int span = 300;
    const int at = (frame * step) % (2 * span);
    const int x = width / 2 - span / 2 + (at < span ? at : 2 * span - at);
    const int y = height / 2 + (frame / 7) % 40;
    HDC dc = nullptr;
    s.GetRenderDC(&dc);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            s.MarkDirty(x + dx, y + dy);
            SetPixel(dc, x + dx, y + dy, ink);
            SetPixel(s.hdcPaper, x + dx, y + dy, ink);
        }
    s.ReleaseRenderDC(dc);
    s.DrawFrame(x, y, true);
    // A real screen shows every frame: the headless one converts it only when looked at.
    benchmark::DoNotOptimize(saver.screen.Screen().data());
}

// The pen walks to and fro across the middle of the screen, laying a 3 x 3 stamp per frame,
// and every step composes a frame.
void BM_HandFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int bits = int(state.range(2));
    Saver saver(width, height, bits);
    const COLORREF ink = bits > 8 ? RGB(40, 60, 160) : PALETTERGB(40, 60, 160);
    const std::uint64_t presented = saver.screen.PresentedPixels();
    int frame = 0;
    for (auto _ : state) {
        PenFrame(saver, width, height, frame, 1, ink);
        ++frame;
    }
    state.counters["presented px/frame"] =
        benchmark::Counter(double(saver.screen.PresentedPixels() - presented) / double(frame));
}
BENCHMARK(BM_HandFrame)
    ->Args({640, 480, 8})
    ->Args({1920, 1080, 32})
    ->Args({640, 480, 32})
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 24})
    ->Args({1920, 1080, 16})
    ->ArgNames({"w", "h", "bits"})
    ->Unit(benchmark::kMicrosecond);

// The same frames as the live saver meets them: the pen a few pixels further each frame (the
// hand's threshold), and the caches emptied between frames, as the 19 ms between the saver's
// frames empty them (its own wait, the X server, other programs). Its cost is what the saver's
// processor share pays a frame, far more than the frame costs with its buffers still cached.
void BM_HandFrameCold(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int bits = int(state.range(2));
    Saver saver(width, height, bits);
    const COLORREF ink = bits > 8 ? RGB(40, 60, 160) : PALETTERGB(40, 60, 160);
    std::vector<std::uint64_t> other(std::size_t(64) << 17); // 64 MiB, past every cache
    const int step = 6;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < other.size(); i += 8)
            other[i] += std::uint64_t(frame);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        PenFrame(saver, width, height, frame, step, ink);
        ++frame;
    }
}
BENCHMARK(BM_HandFrameCold)
    ->Args({640, 480, 8})
    ->Args({1920, 1080, 24})
    ->ArgNames({"w", "h", "bits"})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
