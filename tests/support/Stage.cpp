#include "tests/support/Stage.h"

#include "host/ResetAll.h"
#include "host/Run.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/system/Clock.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"

Stage::Stage(int width, int height, int bits, bool showHand, bool init) {
    ResetAllGlobals();
    clk::UseVirtual();
    hwnd = host::StartRendererRig(host::RunMode{width, height, bits});
    mode = pCurrentMode;
    bShowHand = showHand;
    if (!init) return;
    LOGPALETTE palette;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        palette.palPalEntry[i] = px::CubeEntry(i);
    pSurfaces->InitSurfaces(hwnd, &palette, 0, 0, width, height);
    pSurfaces->LoadHandImages();
    pSurfaces->EraseBackground(bits <= 8 ? PALETTERGB(90, 90, 90) : RGB(90, 90, 90), TRUE);
    pPaper->Init(pSurfaces);
    pPaper->SetPaperRect(0, 0);
    pPaper->ClearPaper();
}

Stage::Stage(HWND runWindow) : hwnd(runWindow), mode(pCurrentMode), owner_(false) {}

Stage::~Stage() {
    if (owner_) ResetAllGlobals();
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
