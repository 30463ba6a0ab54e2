// Paper.h - the pen-and-paper renderer: the paper with its shadow, the brush masks and the four
// brush rules, and the hand moved along every pen position.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Gdi.h"
#include "playback/Brushes.h"

#include <array>

class CSurfaces;

// The colour channels of a COLORREF, without its flags.
constexpr COLORREF kColourChannels = 0x00FFFFFF;
// c marked palette-relative: matched to the nearest entry of the drawing's palette in 8-bit modes.
// CLR_INVALID stays itself.
constexpr COLORREF PaletteRelative(COLORREF c) {
    return c | PALETTERGB(0, 0, 0);
}
// c as the current mode takes a computed colour: palette-relative in modes of 8 bits or fewer.
COLORREF ModeColour(COLORREF c);

constexpr int kRandomTableSize = 200;
extern const std::array<int, kRandomTableSize> RandomTable;

// A colour slot that no SetColor has set since CPaper::Init.
constexpr COLORREF kUnsetColour = CLR_INVALID;

// One mask of each family per pen size class: 8 x 8 bits in the plain format, anchored at the
// mask's own point on the pen; 7 x 7 bytes in the pressure format (0 none, 1 edge, 2 inside),
// centred on the pen.
constexpr int kPenSizeClasses = kMaxPenSize + 1;
constexpr int kBitMaskSide = 8;
constexpr int kByteMaskSide = 7;
constexpr int kByteMaskAnchor = kByteMaskSide / 2;

struct BitMask {
    int iAnchorX;
    int iAnchorY;
    BYTE rows[kBitMaskSide];
};
extern const BitMask bitMasks[kPenSizeClasses];
extern const BYTE byteMasks[kPenSizeClasses][kByteMaskSide][kByteMaskSide];

class CPaper {
  public:
    CPaper() = default;

    void Init(CSurfaces* surfaces);
    void SetPaperRect(int left, int top);
    void ClearPaper();
    void FillPaper();
    void SetBrushType(int type);
    void MovePen(int x0, int y0, int x1, int y1);
    void DrawSegment(int x0, int y0, int x1, int y1);

    // Internal steps, public for tests.
    void DrawPaperShadow();
    void PenPixelProc(int x, int y);
    void TravelPixelProc(int x, int y);
    void StampBitMask(HDC dc, int x, int y, int dx, int dy);
    void StampByteMask(HDC dc, int x, int y);
    bool BrushPixel(HDC dc, int px, int py, int column, int row, COLORREF* colour, bool edge);
    void PlotPixel(HDC dc, int px, int py, COLORREF colour);
    int NextRandom();
    void ResetRandom();
    void FillTexture();

    bool bPaperReady = false;
    // While set, commands are replayed into the paper copy alone: nothing reaches the screen,
    // the hand stays where it is and no message is handled (the fast-forward of a resume).
    bool bSilent = false;

  private:
    bool PaintPaper(COLORREF colour, bool wholeScreen);
    void Release(CSurfaces* s, HDC dc);
    void Move(CSurfaces* s, int x, int y);
    HDC PaperDC() const;
    void Plot(HDC dc, const px::ColourAt* pixels, int count, const RECT& bounds);
};

// The renderer's state, held once for the whole playback engine.
extern CSurfaces* pPaperSurfaces;
extern int iPaperLeft, iPaperTop;
extern RECT rcPaper;
extern COLORREF crPaper;
// crPaper as the paper copy gives it back, which the smudge brush takes for bare paper.
extern COLORREF crPaperCopy;
extern bool bFirstPixel;
extern int iPrevX, iPrevY;
extern int iSampleX, iSampleY;
// One random value per mask cell (8 x 8), refilled at the first segment of a texture stroke.
constexpr int kTextureSize = kBitMaskSide * kBitMaskSide;
extern int iTexture[kTextureSize];
extern int iRandomIndex;

// The one renderer of the process, or null.
extern CPaper* pPaper;

void ResetPaperGlobals();
