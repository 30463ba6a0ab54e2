// PaperBits.cpp - capture and restore of the canvas through the paper DC: a GDI call per pixel,
// and a call per row on the way back.
#include "base/DisplayModes.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Memory.h"
#include "platform/windowing/Window.h"
#include "playback/Paper.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

#include <algorithm>

namespace {

// How long the restore's wait sleeps between looks at the clock and the queue.
constexpr std::uint64_t kWaitStepMs = 10;
// Rows of the canvas restored and copied to the screen at a time: a band of the widest mode
// stays in the cache between the two.
constexpr int kBandRows = 16;

} // namespace

bool CSurfaces::GetPaperBits(DrawingState* state) {
    if (!state || !pCurrentMode || !hdcPaper) return false;
    const int width = pCurrentMode->iWidth, height = pCurrentMode->iHeight;
    if (width <= 0 || height <= 0) return false;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    auto* pixels = static_cast<DWORD*>(mem::AllocUnfilled(count * sizeof(DWORD)));
    if (!pixels) return false;
    DWORD* p = pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *p++ = GetPixel(hdcPaper, x, y) & kColourChannels;
    state->iNumPixels = DWORD(count);
    state->pPixels = pixels;
    return true;
}

void CSurfaces::SetPaperBits(DrawingState* state, bool wait) {
    if (!state || !state->pPixels || !pCurrentMode || !hdcPaper) return;
    const int width = pCurrentMode->iWidth, height = pCurrentMode->iHeight;
    HDC dc = nullptr;
    const bool haveDC = GetRenderDC(&dc) == DD_OK && dc;
    // The current screen is walked, never further than the buffer holds, a row per call. Each
    // band of rows goes on to the screen while it is still in the cache.
    BITMAP paper{};
    const int held = GetObjectA(hbmPaper, int(sizeof paper), &paper) ? int(paper.bmHeight) : 0;
    const int rows = std::min(height, held);
    const DWORD* p = state->pPixels;
    const DWORD* end = p + state->iNumPixels;
    for (int top = 0; top < rows;) {
        const int bottom = rows - top > kBandRows ? top + kBandRows : rows;
        for (int y = top; y < bottom && width > 0 && p < end; ++y) {
            const int run = int(std::min<std::ptrdiff_t>(width, end - p));
            gdi::SetPixelRow(hdcPaper, 0, y, p, run);
            p += run;
        }
        if (haveDC) BitBlt(dc, 0, top, width, bottom - top, hdcPaper, 0, top, SRCCOPY);
        top = bottom;
    }
    if (wait) {
        // Until the clock's second changes, at most a second, with the queue served meanwhile;
        // a signal's end does not wait for it.
        const std::time_t t0 = clk::Seconds();
        std::time_t t1 = clk::Seconds();
        while (t1 - t0 < 1 && !bAbort && !scrnsave::EndRequested()) {
            t1 = clk::Seconds();
            MSG msg;
            while (!bAbort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (t1 - t0 >= 1 || bAbort || scrnsave::EndRequested()) break;
            win::WaitForInput(clk::NowMs() + kWaitStepMs);
        }
    }
    if (haveDC) ReleaseRenderDC(dc);
}
