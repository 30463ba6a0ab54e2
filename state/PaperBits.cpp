// PaperBits.cpp - capture and restore of the canvas through the paper DC: a GDI call per pixel, or
// per run of one colour on the way back.
#include "config/DisplayModes.h"
#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Memory.h"
#include "platform/Window.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

#include <algorithm>

namespace {

// How long the restore's wait sleeps between looks at the clock and the queue.
constexpr std::uint64_t kWaitStepMs = 10;
// Runs of at least this many pixels are filled rather than set one by one.
constexpr int kFillRun = 16;

} // namespace

bool CSurfaces::GetPaperBits(DrawingState* state) {
    if (!state || !pCurrentMode || !hdcPaper) return false;
    const int width = pCurrentMode->iWidth, height = pCurrentMode->iHeight;
    if (width <= 0 || height <= 0) return false;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    auto* pixels = static_cast<DWORD*>(mem::Alloc(count * sizeof(DWORD)));
    if (!pixels) return false;
    DWORD* p = pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *p++ = GetPixel(hdcPaper, x, y) & 0x00FFFFFFu;
    state->iNumPixels = DWORD(count);
    state->pPixels = pixels;
    return true;
}

void CSurfaces::SetPaperBits(DrawingState* state, bool wait) {
    if (!state || !state->pPixels || !pCurrentMode || !hdcPaper) return;
    const int width = pCurrentMode->iWidth, height = pCurrentMode->iHeight;
    // The current screen is walked, never further than the buffer holds. A long run of one
    // colour within a row is one FillRect, which encodes colours exactly as SetPixel does.
    const DWORD* p = state->pPixels;
    const DWORD* end = p + state->iNumPixels;
    for (int y = 0; y < height && p < end; ++y) {
        for (int x = 0; x < width && p < end;) {
            const COLORREF colour = *p & 0x00FFFFFFu;
            const int limit = int(std::min<std::ptrdiff_t>(width - x, end - p));
            int run = 1;
            while (run < limit && (p[run] & 0x00FFFFFFu) == colour)
                ++run;
            HBRUSH brush = run >= kFillRun ? CreateSolidBrush(colour) : nullptr;
            const RECT span{x, y, x + run, y + 1};
            if (!brush || !FillRect(hdcPaper, &span, brush)) {
                for (int i = 0; i < run; ++i)
                    SetPixel(hdcPaper, x + i, y, colour);
            }
            if (brush) DeleteObject(brush);
            x += run;
            p += run;
        }
    }

    HDC dc = nullptr;
    const bool haveDC = GetRenderDC(&dc) == DD_OK && dc;
    if (haveDC) BitBlt(dc, 0, 0, width, height, hdcPaper, 0, 0, SRCCOPY);
    if (wait) {
        // Until the clock's second changes, at most a second, with the queue served meanwhile.
        const std::time_t t0 = clk::Seconds();
        std::time_t t1 = clk::Seconds();
        while (t1 - t0 < 1 && !bAbort) {
            t1 = clk::Seconds();
            MSG msg;
            while (!bAbort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (t1 - t0 >= 1 || bAbort) break;
            const std::uint64_t deadline = clk::NowMs() + kWaitStepMs;
            if (!backend::Get().WaitForInput(deadline)) clk::SleepUntil(deadline);
        }
    }
    if (haveDC) ReleaseRenderDC(dc);
}
