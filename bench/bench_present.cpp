// The cost of a frame on the software DirectDraw with the headless backend: a small change
// copied into the back surface and flipped should cost the same on any screen size, and only a
// whole-screen change should cost what the screen does. With the hand hidden the drawing stamps
// the front surface itself: on a screen that scans out, the stamps of one refresh cost one
// present between them.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The display of one mode with its flip chain and a canvas of the screen's size.
struct Display {
    Display(int width, int height, int bits) : screen(1920, 1200, 32) {
        platform::Reset();
        clk::UseVirtual(); // flips jump the clock instead of sleeping
        backend::Set(&screen);
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        dd->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bits));
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
        dd->CreateSurface(&desc, &front, nullptr);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        front->GetAttachedSurface(&caps, &back);
        DDSURFACEDESC plain;
        plain.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        plain.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        plain.dwWidth = DWORD(width);
        plain.dwHeight = DWORD(height);
        dd->CreateSurface(&plain, &canvas, nullptr);
        canvas->pixels->FillRaw(RECT{0, 0, width, height}, 0x2D);
        for (int i = 0; i < 2; ++i) {
            back->BltFast(0, 0, canvas, nullptr, 0);
            front->Flip(nullptr, 0);
        }
    }
    ~Display() {
        canvas->Release();
        back->Release();
        front->Release();
        dd->Release();
        platform::Reset();
    }

    backend::Headless screen;
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* canvas = nullptr;
};

// A 32 x 32 box of the canvas that changes and moves every frame, copied into each buffer in
// turn as the frame composition does with its dirty boxes.
void BM_SmallChangeFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Display d(width, height, int(state.range(2)));
    int frame = 0;
    RECT previous{0, 0, 32, 32};
    const std::uint64_t before = d.screen.PresentedPixels();
    for (auto _ : state) {
        const int x = (frame * 7) % (width - 32), y = (frame * 5) % (height - 32);
        RECT box{x, y, x + 32, y + 32};
        d.canvas->pixels->FillRaw(box, DWORD(frame & 0xFF));
        d.back->BltFast(DWORD(previous.left), DWORD(previous.top), d.canvas, &previous, 0);
        d.back->BltFast(DWORD(x), DWORD(y), d.canvas, &box, 0);
        d.front->Flip(nullptr, 0);
        benchmark::DoNotOptimize(d.screen.Screen().data()); // shown, as a real screen shows it
        previous = box;
        ++frame;
    }
    state.counters["presented px/frame"] =
        benchmark::Counter(double(d.screen.PresentedPixels() - before) / double(frame));
}
BENCHMARK(BM_SmallChangeFrame)
    ->Args({640, 480, 8})
    ->Args({1280, 1024, 8})
    ->Args({640, 480, 32})
    ->Args({1280, 1024, 32})
    ->Args({1920, 1200, 32});

// The whole canvas into the back surface every frame, as the two frames after an erase.
void BM_WholeScreenFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    Display d(width, height, int(state.range(2)));
    int frame = 0;
    for (auto _ : state) {
        d.canvas->pixels->FillRaw(RECT{0, 0, width, height}, DWORD(frame & 0xFF));
        d.back->BltFast(0, 0, d.canvas, nullptr, 0);
        d.front->Flip(nullptr, 0);
        benchmark::DoNotOptimize(d.screen.Screen().data());
        ++frame;
    }
}
BENCHMARK(BM_WholeScreenFrame)->Args({640, 480, 8})->Args({1280, 1024, 32});

// 3 x 3 stamps along a line on the front surface, a DC for each as the pen takes it, the clock a
// millisecond on every ten stamps; scanning out, or presenting each stamp.
void BM_FrontStamps(benchmark::State& state) {
    Display d(640, 480, 8);
    d.screen.SetScansOut(state.range(0) != 0);
    const std::uint64_t before = d.screen.Frames();
    int stamp = 0;
    for (auto _ : state) {
        const int x = 10 + stamp % 600, y = 10 + (stamp / 600) % 440;
        HDC dc = nullptr;
        d.front->GetDC(&dc);
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
                SetPixel(dc, x + dx, y + dy, RGB(stamp & 0xFF, 40, 160));
        d.front->ReleaseDC(dc);
        if (++stamp % 10 == 0) {
            clk::Advance(1);
            ddraw::ShowDueWrites();
        }
    }
    state.counters["presents/stamp"] =
        benchmark::Counter(double(d.screen.Frames() - before) / double(stamp));
}
BENCHMARK(BM_FrontStamps)->Arg(0)->Arg(1)->ArgName("scansOut");

} // namespace

BENCHMARK_MAIN();
