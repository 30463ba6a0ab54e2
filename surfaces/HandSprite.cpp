// HandSprite.cpp - frames composed from dirty boxes, the hand that follows the pen, and the
// banners.
#include "surfaces/Surfaces.h"

void CSurfaces::MarkDirty(int x, int y) { (void)x, (void)y; }
void CSurfaces::ClampToScreen(RECT* r) { (void)r; }
bool CSurfaces::ClipToScreen(int x0, int y0, RECT* src) {
    (void)x0, (void)y0, (void)src;
    return false;
}
void CSurfaces::DrawFrame(int x, int y, bool bForce) { (void)x, (void)y, (void)bForce; }
void CSurfaces::RefreshBackBuffer() {}
void CSurfaces::FlipSurfaces() {}
void CSurfaces::MoveHand(int x, int y) { DrawFrame(x, y, false); }
void CSurfaces::AnimateHand(int x, int y, int frames) { (void)x, (void)y, (void)frames; }
void CSurfaces::LowerPen(int x, int y) { (void)x, (void)y; }
void CSurfaces::LiftPen(int x, int y) { (void)x, (void)y; }
void CSurfaces::SelectHandSet(int set) { (void)set; }
int CSurfaces::LoadHandImages() { return 1; }
void CSurfaces::ResetHandPosition() {
    iLastX = 0;
    iLastY = 0;
}
void CSurfaces::LoadBanners() {}
HRESULT CSurfaces::ShowSavingBanner() { return E_FAIL; }
HRESULT CSurfaces::ShowRestoringBanner() { return E_FAIL; }
