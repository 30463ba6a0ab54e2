// bench_pixels - SetPixel and GetPixel in each of the four formats, as the brush engine calls
// them: a few palette-relative colours, written pixel by pixel across a 1024 x 768 target.
//
// Goal: writing a palette-relative colour into an 8-bit target costs at most twice writing it
// into a 32-bit one (the nearest-entry match is cached per colour).
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// A drawing's palette: a grey ramp and colour steps, like the ones render files carry.
std::shared_ptr<px::Palette> DrawingPalette() {
    std::array<PALETTEENTRY, 256> e{};
    for (int i = 0; i < 256; ++i) {
        e[std::size_t(i)] = i < 64 ? PALETTEENTRY{BYTE(i * 4), BYTE(i * 4), BYTE(i * 4), 0}
                                   : PALETTEENTRY{BYTE(i * 37), BYTE(i * 91), BYTE(i * 53), 0};
    }
    return std::make_shared<px::Palette>(e.data());
}

// A pen colour and the colours a brush mixes from it: what one stroke writes.
constexpr std::array<COLORREF, 8> kColours = {PALETTERGB(200, 30, 40),   PALETTERGB(227, 142, 147),
                                              PALETTERGB(100, 15, 20),   PALETTERGB(150, 22, 30),
                                              PALETTERGB(255, 255, 255), PALETTERGB(45, 45, 45),
                                              PALETTERGB(90, 90, 200),   PALETTERGB(172, 172, 227)};

struct Target {
    explicit Target(int bits, bool tracked)
        : pixels(kWidth, kHeight, bits, bits == 8 ? DrawingPalette() : nullptr) {
        dc.target = &pixels;
        dc.bitsPixel = bits;
        if (tracked) {
            // What a surface does with every change: grow its damaged rectangle.
            dc.owner = &damage;
            dc.onDraw = [](void* owner, const RECT& r) {
                RECT* d = static_cast<RECT*>(owner);
                UnionRect(d, d, &r);
            };
        }
    }
    px::PixelBuffer pixels;
    gdi::DeviceContext dc;
    RECT damage{};
};

void SetPixels(benchmark::State& state) {
    Target t(int(state.range(0)), state.range(1) != 0);
    int x = 0, y = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetPixel(&t.dc, x, y, kColours[i]));
        i = (i + 1) & 7;
        if (++x == kWidth) {
            x = 0;
            if (++y == kHeight) y = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void GetPixels(benchmark::State& state) {
    Target t(int(state.range(0)), false);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            SetPixel(&t.dc, x, y, kColours[std::size_t(x + y) & 7]);
    }
    int x = 0, y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetPixel(&t.dc, x, y));
        if (++x == kWidth) {
            x = 0;
            if (++y == kHeight) y = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(SetPixels)->ArgNames({"bits", "damage"})->ArgsProduct({{8, 16, 24, 32}, {0, 1}});
BENCHMARK(GetPixels)->ArgName("bits")->Arg(8)->Arg(16)->Arg(24)->Arg(32);

BENCHMARK_MAIN();
