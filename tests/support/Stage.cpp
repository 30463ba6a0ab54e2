#include "tests/support/Stage.h"

#include "host/ResetAll.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"

namespace {

LRESULT StageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

Stage::Stage(int width, int height, int bits, bool showHand, bool init) {
    ResetAllGlobals();
    clk::UseVirtual();
    WNDCLASSA wc;
    wc.lpfnWndProc = StageProc;
    wc.lpszClassName = "StageWindow";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(WS_EX_TOPMOST, "StageWindow", "Screen Saver", WS_POPUP | WS_VISIBLE, 0,
                           0, width, height, nullptr, nullptr, nullptr, nullptr);
    GetDisplayModeList()->AddMode(width, height, bits, width == 640 && height == 480 && bits == 8);
    mode = GetDisplayModeList()->GetMode(GetDisplayModeList()->GetCount() - 1);
    pCurrentMode = mode;
    bShowHand = showHand;
    pSurfaces = new CSurfaces();
    pPaper = new CPaper();
    if (!init) return;
    LOGPALETTE palette;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        palette.palPalEntry[i].peRed = BYTE(((i >> 5) & 7) * 255 / 7);
        palette.palPalEntry[i].peGreen = BYTE(((i >> 2) & 7) * 255 / 7);
        palette.palPalEntry[i].peBlue = BYTE((i & 3) * 85);
    }
    pSurfaces->InitSurfaces(hwnd, &palette, 0, 0, width, height);
    pSurfaces->LoadHandImages();
    pSurfaces->EraseBackground(bits <= 8 ? 0x025A5A5A : 0x005A5A5A, TRUE);
    pPaper->Init(pSurfaces);
    pPaper->SetPaperRect(0, 0);
    pPaper->ClearPaper();
}

Stage::~Stage() {
    ResetAllGlobals();
}

COLORREF Stage::Paper(int x, int y) const {
    return GetPixel(pSurfaces->hdcPaper, x, y);
}

std::vector<COLORREF> Stage::PaperPixels() const {
    std::vector<COLORREF> out;
    out.reserve(std::size_t(mode->iWidth) * std::size_t(mode->iHeight));
    for (int y = 0; y < mode->iHeight; ++y)
        for (int x = 0; x < mode->iWidth; ++x)
            out.push_back(Paper(x, y));
    return out;
}
