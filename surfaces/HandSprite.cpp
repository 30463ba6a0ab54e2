// HandSprite.cpp - frames composed from dirty boxes, the hand that follows the pen, and the
// banners.
//
// The canvas holds the drawing without the hand. A frame brings the back surface up to date
// from the canvas (where the hand was drawn into it last time, and the boxes of canvas changes it
// has not seen yet), draws the hand over it with white as the transparent colour, and flips.
// Each of the two flip buffers keeps its own hand rectangle, dirty box and full-redraw flag, so a
// frame copies only what that buffer lacks.
#include "surfaces/Surfaces.h"

#include "base/DisplayModes.h"
#include "platform/graphics/Rect.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Resources.h"
#include "platform/windowing/Window.h"
#include "surfaces/BitmapSurface.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The pixel of a hand image that lies on the pen position, for the images of modes of 8 bits or
// fewer and for those of deeper modes.
constexpr POINT kHotspotPaletted{41, 4};
constexpr POINT kHotspotDeep{31, 16};

POINT Hotspot() {
    return CurrentDepth() > 8 ? kHotspotDeep : kHotspotPaletted;
}

constexpr int kHandMargin = 30;
// A refresh of the display: where no frame is made (the hand hidden, or standing still), input is
// still read as often as frames would read it.
constexpr std::uint64_t kFramePeriodMs = 16;
constexpr COLORREF kTransparent = RGB(255, 255, 255);

void ReleaseSurface(LPDIRECTDRAWSURFACE& surface) {
    if (!surface) return;
    surface->Release();
    surface = nullptr;
}

} // namespace

void CSurfaces::ClampToScreen(RECT* r) {
    const int w = CurrentWidth(), h = CurrentHeight();
    r->left = std::clamp<LONG>(r->left, 0, std::max(w - 1, 0));
    r->top = std::clamp<LONG>(r->top, 0, std::max(h - 1, 0));
    r->right = std::clamp<LONG>(r->right, 0, w);
    r->bottom = std::clamp<LONG>(r->bottom, 0, h);
}

void CSurfaces::MarkDirty(int x, int y) {
    RECT& box = rcDirty[iBack];
    if (IsRectEmpty(&box)) {
        SetRect(&box, x - 1, y - 1, x + 1, y + 1);
    } else {
        // The box grows to the pixel itself, not past it; every copy grows it by one first.
        if (x < box.left) box.left = x;
        if (x > box.right) box.right = x;
        if (y < box.top) box.top = y;
        if (y > box.bottom) box.bottom = y;
    }
    ClampToScreen(&box);
}

void CSurfaces::MarkDirty(const px::ColourAt* pixels, int count, const RECT& bounds) {
    if (count <= 0) return;
    // Once the box holds a pixel of the screen, the pixels of the screen only widen it, which
    // needs no clamping and comes out the same in any order: so their bounds do it at once.
    if (bounds.left < 0 || bounds.top < 0 || bounds.right > CurrentWidth() ||
        bounds.bottom > CurrentHeight()) {
        for (const px::ColourAt* p = pixels; p != pixels + count; ++p)
            MarkDirty(p->x, p->y);
        return;
    }
    MarkDirty(pixels[0].x, pixels[0].y);
    RECT& box = rcDirty[iBack];
    box.left = std::min(box.left, bounds.left);
    box.top = std::min(box.top, bounds.top);
    box.right = std::max(box.right, bounds.right - 1);
    box.bottom = std::max(box.bottom, bounds.bottom - 1);
}

bool CSurfaces::ClipToScreen(int x0, int y0, RECT* src) {
    const int w = CurrentWidth(), h = CurrentHeight();
    RECT d = *src;
    OffsetRect(&d, x0, y0);
    if (d.left > w || d.top > h || d.right < 0 || d.bottom < 0) return false;
    if (d.left < 0) src->left -= d.left;
    if (d.top < 0) src->top -= d.top;
    if (d.right > w) src->right -= d.right - w;
    if (d.bottom > h) src->bottom -= d.bottom - h;
    return true;
}

bool CSurfaces::FrameDue(int x, int y, bool bForce) {
    // An end requested by a signal stops the frames at once, as an accepted close does: what is
    // left of the tick then runs in moments and the drawing is saved at the end of its command.
    if (scrnsave::EndRequested()) bAbort = 1;
    if (bAbort || !bShowHand || !pBack || !pCanvas) return false;
    return bFullRedraw[iBack] || bForce || std::abs(iLastX - x) > iHandThreshold ||
           std::abs(iLastY - y) > iHandThreshold;
}

bool CSurfaces::DrawFrame(int x, int y, bool bForce) {
    if (!FrameDue(x, y, bForce)) return false;

    RECT& hand = rcHand[iBack];
    InflateRect(&hand, kHandMargin, kHandMargin);
    ClampToScreen(&hand);
    while (pBack->BltFast(DWORD(hand.left), DWORD(hand.top), pCanvas, &hand,
                          DDBLTFAST_NOCOLORKEY) == DDERR_WASSTILLDRAWING &&
           !bAbort) {
    }

    RefreshBackBuffer();

    const POINT hotspot = Hotspot();
    int x0 = x - hotspot.x, y0 = y - hotspot.y;
    // An image whose bitmap failed to load is left out, so that the canvas still reaches the
    // screen; so is one cut down to nothing at the right or bottom edge.
    if (pCurrentImage && pCurrentImage->pSurface) {
        RECT src = pCurrentImage->rcSource;
        if (ClipToScreen(x0, y0, &src) && !IsRectEmpty(&src)) {
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            SetRect(&hand, x0, y0, x0 + (src.right - src.left), y0 + (src.bottom - src.top));
            HRESULT hr;
            while ((hr = pBack->BltFast(DWORD(x0), DWORD(y0), pCurrentImage->pSurface, &src,
                                        DDBLTFAST_SRCCOLORKEY)) == DDERR_WASSTILLDRAWING &&
                   !bAbort) {
            }
            if (hr != DD_OK) return false;
        }
    }

    FlipSurfaces();
    iLastX = x;
    iLastY = y;
    return true;
}

void CSurfaces::RefreshBackBuffer() {
    if (!pBack || !pCanvas) return;
    if (bFullRedraw[iBack]) {
        RECT all{0, 0, CurrentWidth(), CurrentHeight()};
        pBack->BltFast(0, 0, pCanvas, &all, DDBLTFAST_NOCOLORKEY);
        return;
    }
    // The other box holds the changes made during the previous frame, which this buffer has not
    // seen; once copied it is done with. The own box is needed again by the next frame's buffer.
    for (RECT* box : {&rcDirty[1 - iBack], &rcDirty[iBack]}) {
        if (IsRectEmpty(box)) continue;
        InflateRect(box, 1, 1);
        ClampToScreen(box);
        HRESULT hr;
        while ((hr = pBack->BltFast(DWORD(box->left), DWORD(box->top), pCanvas, box,
                                    DDBLTFAST_NOCOLORKEY)) == DDERR_WASSTILLDRAWING &&
               !bAbort) {
        }
        if (hr == DD_OK && box == &rcDirty[1 - iBack]) SetRectEmpty(box);
    }
}

void CSurfaces::FlipSurfaces() {
    bFullRedraw[iBack] = 0;
    if (!bShowHand || bAbort || !pFront) return;
    for (;;) {
        const HRESULT hr = pFront->Flip(nullptr, 0);
        if (hr == DD_OK) {
            iBack = 1 - iBack;
            return;
        }
        if (hr == DDERR_WASSTILLDRAWING && !bAbort) continue;
        if (hr == DDERR_SURFACELOST) pFront->Restore();
        return;
    }
}

void CSurfaces::ReadOneMessage() {
    uLastMessageMs = clk::NowMs();
    MSG msg;
    if (bAbort || !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) || bAbort) return;
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
        // The quit belongs to the saver's own message loop: leave it there.
        PostQuitMessage(int(msg.wParam));
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// The frames of strokes and travels are where input is answered while a tick draws: a stroke
// of many points or a travel across the screen lasts seconds. Between frames (the hand hidden,
// or moving less than its threshold) input is still read once a frame's time.
void CSurfaces::MoveHand(int x, int y) {
    if (!bShowHand) {
        // No frame is ever due (FrameDue): only the end request and input are looked at.
        if (scrnsave::EndRequested()) bAbort = 1;
        AnswerInput();
        return;
    }
    if (DrawFrame(x, y, false))
        ReadOneMessage();
    else
        AnswerInput();
}

void CSurfaces::AnswerInput() {
    if (clk::NowMs() - uLastMessageMs >= kFramePeriodMs) ReadOneMessage();
}

bool CSurfaces::HandOutOfSight(int x, int y) const {
    const int w = CurrentWidth(), h = CurrentHeight();
    return x < -kTravelMargin || y < -kTravelMargin || x > w + kTravelMargin ||
           y > h + kTravelMargin;
}

void CSurfaces::TravelHand(int x, int y) {
    if (!bShowHand) {
        // As MoveHand and FrameDue answer with the hand hidden: no frame, only input in sight.
        if (scrnsave::EndRequested()) bAbort = 1;
        if (!HandOutOfSight(x, y)) AnswerInput();
        return;
    }
    if (!HandOutOfSight(x, y)) {
        MoveHand(x, y);
        return;
    }
    // Such a frame would show the screen as it is (no canvas change comes during a travel): it is
    // left out, but taken as made, so that the frames back on the screen fall where they would.
    if (!FrameDue(x, y, false)) return;
    iLastX = x;
    iLastY = y;
}

void CSurfaces::AnimateHand(int x, int y, int frames) {
    for (int i = 0; i < frames && !bAbort; ++i) {
        DrawFrame(x, y, true);
        ReadOneMessage();
    }
}

void CSurfaces::LowerPen(int x, int y) {
    if (!bShowHand || iPenState == 1) return;
    HandSet& set = handSets[iHandSet];
    for (int i = 0; set.pImages && i < set.iCount; ++i) {
        pCurrentImage = &set.pImages[i];
        set.iCurrent = i;
        AnimateHand(x, y, 1);
    }
    iPenState = 1;
}

void CSurfaces::LiftPen(int x, int y) {
    if (!bShowHand || iPenState == 0) return;
    HandSet& set = handSets[iHandSet];
    for (int i = set.iCount - 1; set.pImages && i >= 0; --i) {
        pCurrentImage = &set.pImages[i];
        set.iCurrent = i;
        AnimateHand(x, y, 3);
    }
    iPenState = 0;
}

void CSurfaces::SelectHandSet(int set) {
    if (set == iHandSet || (set != kPencilHand && set != kFingerHand)) return;
    // The raised pencil stands in until the next animation shows the chosen set's own images.
    HandSet& pencil = handSets[kPencilHand];
    if (pencil.pImages) pCurrentImage = &pencil.pImages[0];
    pencil.iCurrent = 0;
    iHandSet = set;
}

int CSurfaces::LoadHandImages() {
    if (!bShowHand) return 1;
    for (HandSet& set : handSets) {
        for (int i = 0; set.pImages && i < set.iCount; ++i) {
            HandImage& image = set.pImages[i];
            ReleaseSurface(image.pSurface);
            image.pSurface = LoadBitmapSurface(set.pDirectDraw, MAKEINTRESOURCEA(set.iFirstId + i),
                                               0, 0, &image.rcSource);
            if (image.pSurface) SetSurfaceColorKey(image.pSurface, kTransparent);
        }
    }
    HandSet& pencil = handSets[kPencilHand];
    if (pencil.pImages) pCurrentImage = &pencil.pImages[0];
    pencil.iCurrent = 0;
    return 1;
}

void CSurfaces::ResetHandPosition() {
    iLastX = 0;
    iLastY = 0;
}

void CSurfaces::LoadBanners() {
    ReleaseSurface(pSavingBanner);
    ReleaseSurface(pRestoringBanner);
    pSavingBanner =
        LoadBitmapSurface(pDirectDraw, MAKEINTRESOURCEA(kSavingBannerId), 0, 0, &rcSavingBanner);
    pRestoringBanner = LoadBitmapSurface(pDirectDraw, MAKEINTRESOURCEA(kRestoringBannerId), 0, 0,
                                         &rcRestoringBanner);
}

namespace {

HRESULT ShowBanner(LPDIRECTDRAWSURFACE front, LPDIRECTDRAWSURFACE banner, RECT r) {
    if (!front || !banner) return DDERR_GENERIC;
    const int x = (CurrentWidth() + r.left - r.right) / 2;
    const int y = (CurrentHeight() + r.top - r.bottom) / 2;
    return front->BltFast(DWORD(x), DWORD(y), banner, &r, DDBLTFAST_NOCOLORKEY);
}

} // namespace

HRESULT CSurfaces::ShowSavingBanner() {
    return ShowBanner(pFront, pSavingBanner, rcSavingBanner);
}

HRESULT CSurfaces::ShowRestoringBanner() {
    return ShowBanner(pFront, pRestoringBanner, rcRestoringBanner);
}
