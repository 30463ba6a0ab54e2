// Paper.cpp - the brush engine. Every pen pixel of a segment stamps a small mask; the brush rule
// decides each mask pixel; painted pixels go to the render DC and to the paper copy, from which
// alone pixels are read back. The only randomness is RandomTable, restarted per drawing, so a
// render file always gives the same picture.
#include "playback/Paper.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Globals.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace {

// The first outputs of the C runtime's generator started from 1.
constexpr std::array<int, kRandomTableSize> MakeRandomTable() {
    std::array<int, kRandomTableSize> t{};
    std::uint32_t s = 1;
    for (int& v : t) {
        s = crt::NextState(s);
        v = crt::StateValue(s);
    }
    return t;
}

// Of the random values 0..32767: a third, a half and two thirds, which the smudge and texture
// brushes divide them by.
constexpr int kOneThird = crt::kRandMax / 3;
constexpr int kOneHalf = crt::kRandMax / 2;
constexpr int kTwoThirds = crt::kRandMax * 2 / 3;
static_assert(kOneThird == 10922 && kOneHalf == 16383 && kTwoThirds == 21844);

// The paper's shadow: strips kShadowWidth pixels wide, kShadowOffset in from the corners.
constexpr int kShadowWidth = 10;
constexpr int kShadowOffset = 10;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Per channel, without the flags: floor((a + b) / 2), and the smaller of the two.
COLORREF Average(COLORREF a, COLORREF b) {
    COLORREF c = 0;
    for (const COLORREF m : {0xFFu, 0xFF00u, 0xFF0000u})
        c |= (((a & m) + (b & m)) >> 1) & m;
    return c;
}

COLORREF Darker(COLORREF a, COLORREF b) {
    COLORREF c = 0;
    for (const COLORREF m : {0xFFu, 0xFF00u, 0xFF0000u})
        c |= std::min(a & m, b & m);
    return c;
}

// Bare paper is recognised on the colour channels alone: the paper colour carries the palette flag
// in some modes and not in others, while a picked colour always carries it. The comparison is
// with the paper as the paper copy gives it back, so that a fill in a colour the copy's format
// rounds (5-6-5 in 16-bit modes, the nearest palette entry in 8-bit ones) is bare paper too.
bool IsBarePaper(COLORREF c) {
    return (c & kColourChannels) == (crPaperCopy & kColourChannels);
}

// crPaper is the colour just laid over the paper; `filled`: the paper copy holds it there.
void NotePaperColour(bool filled) {
    crPaperCopy = crPaper;
    if (!filled || !pPaperSurfaces) return;
    RECT inside;
    const RECT screen{0, 0, CurrentWidth(), CurrentHeight()};
    if (!IntersectRect(&inside, &rcPaper, &screen)) return;
    const COLORREF read = GetPixel(pPaperSurfaces->hdcPaper, inside.left, inside.top);
    if (read != CLR_INVALID) crPaperCopy = read;
}

bool BitSet(const BitMask& m, int column, int row) {
    return (m.rows[row] >> (kBitMaskSide - 1 - column)) & 1;
}

// The pixels one stamp paints, at most one per mask cell. They are written once the brush rule
// has decided them all: a rule reads the paper copy only at the pixel it decides, which no other
// cell of the stamp writes, so the picture is the same as with each written at once.
struct StampPixels {
    // A colour slot that no command has set yet paints white, the colour of fresh paper.
    const COLORREF unset = ModeColour(kWhite);
    int count = 0;
    px::ColourAt at[kBitMaskSide * kBitMaskSide];
    LONG left = INT_MAX, right = INT_MIN;
    COLORREF Paint(COLORREF colour) const { return colour == CLR_INVALID ? unset : colour; }
    void Add(int x, int y, COLORREF colour) { AddPainted(x, y, Paint(colour)); }
    // A colour that Paint gave already.
    void AddPainted(int x, int y, COLORREF colour) {
        at[count++] = px::ColourAt{x, y, colour};
        left = std::min<LONG>(left, x);
        right = std::max<LONG>(right, x + 1);
    }
    // The pixels come row by row.
    RECT Bounds() const { return count ? RECT{left, at[0].y, right, at[count - 1].y + 1} : RECT{}; }
};

// The soft, darken and texture brushes paint where a random value exceeds this.
int DensityThreshold() {
    // A density of 0 lays no colour, like the thinnest density of 1.
    return iDensity == 0 ? crt::kRandMax : crt::kRandMax / iDensity;
}

// The random table read through a local index during a stamp, the global one set after it.
class Draws {
  public:
    Draws() : index_(iRandomIndex) {}
    ~Draws() { iRandomIndex = index_; }
    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;
    int Next() {
        const int v = RandomTable[std::size_t(index_)];
        index_ = index_ >= kRandomTableSize - 1 ? 0 : index_ + 1;
        return v;
    }

  private:
    int index_;
};

// The rule of one brush type for one mask pixel: paint or not, and in which colour.
template <int Brush>
[[gnu::always_inline]] inline bool Decide(Draws& draws, const gdi::PixelReader& paper,
                                          int threshold, int px, int py, int column, int row,
                                          COLORREF* colour, bool edge) {
    if constexpr (Brush == BRUSH_SOFT) {
        if (draws.Next() <= threshold) return false;
        if (!edge) return true;
        const COLORREF p = paper.Get(px, py);
        if (p == CLR_INVALID) DebugPrint("GetPixel3 Failed!\n");
        *colour = ModeColour(Average(*colour, p));
        return true;
    } else if constexpr (Brush == BRUSH_DARKEN) {
        if (draws.Next() <= threshold) return false;
        const COLORREF p = paper.Get(px, py);
        if (p == CLR_INVALID) DebugPrint("GetPixel2 Failed!\n");
        *colour = ModeColour(Darker(*colour, p));
        return true;
    } else if constexpr (Brush == BRUSH_SMUDGE) {
        if (IsBarePaper(*colour)) return false;
        if (draws.Next() < kOneThird) return false;
        if (draws.Next() < kOneHalf) return true;
        const COLORREF p = paper.Get(px, py);
        if (p == CLR_INVALID) DebugPrint("GetPixel4 Failed!\n");
        *colour = ModeColour(Average(*colour, p));
        return true;
    } else {
        static_assert(Brush == BRUSH_TEXTURE);
        if (draws.Next() <= threshold) return false;
        const int t = iTexture[column * kBitMaskSide + row];
        *colour = t < kOneThird ? crColor0 : (t <= kTwoThirds ? crColor2 : crColor1);
        return true;
    }
}

// Calls f.template operator()<Brush>() for the brush type that paints; answers false for the
// types that paint nothing (and draw no random value).
template <class F> bool WithBrush(int type, F f) {
    switch (type) {
    case BRUSH_SOFT:
        f.template operator()<BRUSH_SOFT>();
        return true;
    case BRUSH_DARKEN:
        f.template operator()<BRUSH_DARKEN>();
        return true;
    case BRUSH_SMUDGE:
        f.template operator()<BRUSH_SMUDGE>();
        return true;
    case BRUSH_TEXTURE:
        f.template operator()<BRUSH_TEXTURE>();
        return true;
    default:
        return false;
    }
}

// The mask cells a stamp offers to the brush rule, in the order they are offered: row by row,
// column by column. `edge`: the soft brush blends the pixel with the paper.
struct Cell {
    signed char column, row;
    bool edge;
};
struct Cells {
    int count = 0;
    Cell cells[kBitMaskSide * kBitMaskSide];
    void Add(int column, int row, bool edge) {
        cells[count++] =
            Cell{static_cast<signed char>(column), static_cast<signed char>(row), edge};
    }
};

// The pressure masks' cells.
const std::array<Cells, kPenSizeClasses>& PressureCells() {
    static const std::array<Cells, kPenSizeClasses> all = [] {
        std::array<Cells, kPenSizeClasses> cells{};
        for (int size = 0; size < kPenSizeClasses; ++size)
            for (int row = 0; row < kByteMaskSide; ++row)
                for (int column = 0; column < kByteMaskSide; ++column)
                    if (const BYTE v = byteMasks[size][row][column])
                        cells[std::size_t(size)].Add(column, row, v == 1);
        return cells;
    }();
    return all;
}

// The plain mask's cells that a stamp moved by (dx, dy) from the previous one offers: those the
// previous stamp did not cover; with `overlapTest` false, all of them.
Cells PlainCells(const BitMask& mask, bool overlapTest, int dx, int dy) {
    Cells cells;
    for (int row = 0; row < kBitMaskSide; ++row) {
        for (int column = 0; column < kBitMaskSide; ++column) {
            if (!BitSet(mask, column, row)) continue;
            const int pc = column + dx, pr = row + dy;
            if (overlapTest && pc >= 0 && pc < kBitMaskSide && pr >= 0 && pr < kBitMaskSide &&
                BitSet(mask, pc, pr))
                continue;
            cells.Add(column, row, false);
        }
    }
    return cells;
}

// PlainCells for every pen size class and for the steps of a stroke, -1 to 1 on each axis (index
// (dy + 1) * 3 + dx + 1), and, at index kWholeMask, without the overlap test.
constexpr int kWholeMask = 9;
const std::array<std::array<Cells, kWholeMask + 1>, kPenSizeClasses>& PlainCellsBySize() {
    static const auto all = [] {
        std::array<std::array<Cells, kWholeMask + 1>, kPenSizeClasses> cells{};
        for (int size = 0; size < kPenSizeClasses; ++size) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    cells[std::size_t(size)][std::size_t((dy + 1) * 3 + dx + 1)] =
                        PlainCells(bitMasks[size], true, dx, dy);
            cells[std::size_t(size)][kWholeMask] = PlainCells(bitMasks[size], false, 0, 0);
        }
        return cells;
    }();
    return all;
}

// Offers the cells, placed with column 0, row 0 at (left, top), to the brush rule, in order, and
// collects the pixels it paints.
void Offer(int left, int top, const Cells& mask, StampPixels* painted) {
    const gdi::PixelReader paper(pPaperSurfaces ? pPaperSurfaces->hdcPaper : nullptr);
    const int threshold = DensityThreshold();
    const RECT on = rcPaper;
    // Cells lie in the 8 x 8 square from (left, top): mostly all of it is on the paper.
    const bool allOn = left >= on.left && top >= on.top && left + kBitMaskSide <= on.right &&
                       top + kBitMaskSide <= on.bottom;
    // An unset pen paints white; blended or darkened, its channels are white's already. Only the
    // texture brush picks its colour per pixel.
    const COLORREF pen = painted->Paint(crColor0);
    Draws draws;
    WithBrush(iBrushType, [&]<int Brush>() {
        for (const Cell* c = mask.cells; c != mask.cells + mask.count; ++c) {
            const int px = left + c->column, py = top + c->row;
            if (!allOn && !PtInRect(&on, POINT{px, py})) continue;
            COLORREF colour = pen;
            if (!Decide<Brush>(draws, paper, threshold, px, py, c->column, c->row, &colour,
                               c->edge))
                continue;
            if constexpr (Brush == BRUSH_TEXTURE)
                painted->Add(px, py, colour);
            else
                painted->AddPainted(px, py, colour);
        }
    });
}

} // namespace

COLORREF ModeColour(COLORREF c) {
    return CurrentDepth() <= 8 ? PaletteRelative(c) : c;
}

const std::array<int, kRandomTableSize> RandomTable = MakeRandomTable();

const BitMask bitMasks[kPenSizeClasses] = {
    {4, 3, {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {4, 3, {0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00}},
    {4, 3, {0x00, 0x00, 0x00, 0x3C, 0x3C, 0x00, 0x00, 0x00}},
    {4, 3, {0x00, 0x00, 0x00, 0x7E, 0x7E, 0x7E, 0x00, 0x00}},
    {4, 3, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
};

const BYTE byteMasks[kPenSizeClasses][kByteMaskSide][kByteMaskSide] = {
    {{0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 2, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 0, 0, 0},
     {0, 0, 1, 2, 1, 0, 0},
     {0, 0, 0, 1, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 0, 0, 0},
     {0, 0, 1, 2, 1, 0, 0},
     {0, 1, 2, 2, 2, 1, 0},
     {0, 0, 1, 2, 1, 0, 0},
     {0, 0, 0, 1, 0, 0, 0},
     {0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0, 1, 0, 0, 0},
     {0, 0, 1, 2, 1, 0, 0},
     {0, 1, 2, 2, 2, 1, 0},
     {1, 2, 2, 2, 2, 2, 1},
     {0, 1, 2, 2, 2, 1, 0},
     {0, 0, 1, 2, 1, 0, 0},
     {0, 0, 0, 1, 0, 0, 0}},
    {{0, 0, 2, 2, 2, 0, 0},
     {0, 2, 2, 2, 2, 2, 0},
     {2, 2, 2, 2, 2, 2, 2},
     {2, 2, 2, 2, 2, 2, 2},
     {2, 2, 2, 2, 2, 2, 2},
     {0, 2, 2, 2, 2, 2, 0},
     {0, 0, 2, 2, 2, 0, 0}},
};

// The renderer's globals with their initial values.
#define PAPER_GLOBALS(X)                                                                           \
    X(CSurfaces*, pPaperSurfaces, nullptr)                                                         \
    X(int, iPaperLeft, 0)                                                                          \
    X(int, iPaperTop, 0)                                                                           \
    X(RECT, rcPaper)                                                                               \
    X(COLORREF, crPaper, 0)                                                                        \
    X(COLORREF, crPaperCopy, 0)                                                                    \
    X(bool, bFirstPixel, false)                                                                    \
    X(int, iPrevX, 0)                                                                              \
    X(int, iPrevY, 0)                                                                              \
    X(int, iSampleX, 0)                                                                            \
    X(int, iSampleY, 0)                                                                            \
    X(int[kTextureSize], iTexture)                                                                 \
    X(int, iRandomIndex, 0)                                                                        \
    X(CPaper*, pPaper, nullptr)
PAPER_GLOBALS(VELLIUM_DEFINE_GLOBAL)

void ResetPaperGlobals() {
    delete pPaper;
    PAPER_GLOBALS(VELLIUM_RESET_GLOBAL)
}

void CPaper::Init(CSurfaces* surfaces) {
    pPaperSurfaces = surfaces;
    SetBrushType(BRUSH_SOFT);
    crColor0 = crColor1 = crColor2 = kUnsetColour;
    ResetRandom();
    bPaperReady = true;
}

void CPaper::SetPaperRect(int left, int top) {
    if (!bPaperReady) return;
    iPaperLeft = left;
    iPaperTop = top;
    if (!bSilent) DrawPaperShadow();
    SetRect(&rcPaper, left, top, CurrentWidth() - left - 1, CurrentHeight() - top - 1);
}

void CPaper::DrawPaperShadow() {
    const int w = CurrentWidth(), h = CurrentHeight();
    const int left = iPaperLeft, top = iPaperTop;
    HBRUSH brush = CreateSolidBrush(ModeColour(kBlack));
    HDC dc = nullptr;
    if (!pPaperSurfaces || pPaperSurfaces->GetRenderDC(&dc) != DD_OK) {
        DebugPrint("GetRenderDC() failed\n");
    } else {
        // Along the paper's right and bottom edges, kShadowOffset pixels in from its corners.
        const int paperRight = w - left - 1, paperBottom = h - top - 1;
        RECT right{paperRight, top + kShadowOffset, paperRight + kShadowWidth,
                   paperBottom + kShadowWidth};
        RECT bottom{left + kShadowOffset, paperBottom, paperRight + kShadowWidth,
                    paperBottom + kShadowWidth};
        FillRect(dc, &right, brush);
        FillRect(dc, &bottom, brush);
        pPaperSurfaces->ReleaseRenderDC(dc);
    }
    DeleteObject(brush);
}

// Fills the paper with `colour` on the screen (not while silent) and in the paper copy; answers
// whether the copy holds it. `wholeScreen`: both flip buffers are then brought up to date.
bool CPaper::PaintPaper(COLORREF colour, bool wholeScreen) {
    HBRUSH brush = CreateSolidBrush(colour);
    HDC dc = nullptr;
    bool filled = false;
    if (bSilent) {
        filled = pPaperSurfaces && FillRect(pPaperSurfaces->hdcPaper, &rcPaper, brush);
    } else if (!pPaperSurfaces || pPaperSurfaces->GetRenderDC(&dc) != DD_OK) {
        DebugPrint("GetRenderDC() failed\n");
    } else {
        FillRect(dc, &rcPaper, brush);
        pPaperSurfaces->ReleaseRenderDC(dc);
        filled = FillRect(pPaperSurfaces->hdcPaper, &rcPaper, brush);
        if (wholeScreen) {
            const RECT all{0, 0, CurrentWidth() - 1, CurrentHeight() - 1};
            for (RECT& dirty : pPaperSurfaces->rcDirty)
                dirty = all;
        }
    }
    DeleteObject(brush);
    return filled;
}

void CPaper::ClearPaper() {
    if (!bPaperReady) return;
    const COLORREF white = ModeColour(kWhite);
    const bool filled = PaintPaper(white, false);
    crPaper = white;
    NotePaperColour(filled);
}

void CPaper::FillPaper() {
    if (!bPaperReady) return;
    const bool filled = PaintPaper(PaletteRelative(crColor0), true);
    crPaper = crColor0;
    NotePaperColour(filled);
}

void CPaper::SetBrushType(int type) {
    iBrushType = type;
    if (pPaperSurfaces && !bSilent)
        pPaperSurfaces->SelectHandSet(type == BRUSH_SMUDGE ? kFingerHand : kPencilHand);
}

void CPaper::MovePen(int x0, int y0, int x1, int y1) {
    bFirstPixel = true;
    if (bSilent) return; // the travel only moves the hand
    if (pPaperSurfaces) pPaperSurfaces->LiftPen(x0, y0);
    gdi::WalkLine(x0, y0, x1, y1, [this](int x, int y) { TravelPixelProc(x, y); });
}

void CPaper::TravelPixelProc(int x, int y) {
    if (pPaperSurfaces) pPaperSurfaces->TravelHand(x, y);
}

void CPaper::DrawSegment(int x0, int y0, int x1, int y1) {
    if (!bPaperReady) return;
    if (pPaperSurfaces && !bSilent) pPaperSurfaces->LowerPen(x0, y0);
    if (iBrushType == BRUSH_TEXTURE && bFirstPixel) FillTexture();
    gdi::WalkLine(x0, y0, x1, y1, [this](int x, int y) { PenPixelProc(x, y); });
}

void CPaper::Release(CSurfaces* s, HDC dc) {
    // In silent mode dc is the paper copy's own DC, which GetRenderDC did not hand out, so it must
    // not be released.
    if (!bSilent) s->ReleaseRenderDC(dc);
}

void CPaper::Move(CSurfaces* s, int x, int y) {
    if (!bSilent) s->MoveHand(x, y);
}

void CPaper::PenPixelProc(int x, int y) {
    CSurfaces* s = pPaperSurfaces;
    HDC dc = nullptr;
    if (bSilent) {
        if (!s) return;
        dc = s->hdcPaper;
    } else if (!s || s->GetRenderDC(&dc) != DD_OK) {
        DebugPrint("GetRenderDC() failed\n");
        return;
    }
    const bool smudge = iBrushType == BRUSH_SMUDGE;
    COLORREF kept = crColor0;
    if (smudge) {
        if (bFirstPixel) {
            iSampleX = x;
            iSampleY = y;
            bFirstPixel = false;
            Release(s, dc);
            return;
        }
        if (std::abs(iSampleX - x) <= 2 && std::abs(iSampleY - y) <= 2) {
            Release(s, dc);
            return;
        }
        const COLORREF picked = PaletteRelative(GetPixel(s->hdcPaper, iSampleX, iSampleY));
        iPrevX = iSampleX;
        iPrevY = iSampleY;
        crColor0 = picked;
        iSampleX = x;
        iSampleY = y;
        if (IsBarePaper(picked) || picked == CLR_INVALID) {
            crColor0 = kept;
            Release(s, dc);
            Move(s, x, y);
            return;
        }
    }
    const int dx = bFirstPixel ? 0 : x - iPrevX;
    const int dy = bFirstPixel ? 0 : y - iPrevY;
    if (bPressureFormat)
        StampByteMask(dc, x, y);
    else
        StampBitMask(dc, x, y, dx, dy);
    if (smudge) crColor0 = kept;
    iPrevX = x;
    iPrevY = y;
    bFirstPixel = false;
    Release(s, dc);
    Move(s, x, y);
}

void CPaper::StampBitMask(HDC dc, int x, int y, int dx, int dy) {
    const int size = ClampPenSize(iPenSize);
    const BitMask& mask = bitMasks[size];
    const int left = x - mask.iAnchorX, top = y - mask.iAnchorY;
    StampPixels painted;
    if (bFirstPixel || iBrushType == BRUSH_SMUDGE) {
        Offer(left, top, PlainCellsBySize()[std::size_t(size)][kWholeMask], &painted);
    } else if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
        Offer(left, top, PlainCellsBySize()[std::size_t(size)][std::size_t((dy + 1) * 3 + dx + 1)],
              &painted);
    } else {
        Offer(left, top, PlainCells(mask, true, dx, dy), &painted);
    }
    Plot(dc, painted.at, painted.count, painted.Bounds());
}

void CPaper::StampByteMask(HDC dc, int x, int y) {
    StampPixels painted;
    Offer(x - kByteMaskAnchor, y - kByteMaskAnchor,
          PressureCells()[std::size_t(ClampPenSize(iPenSize))], &painted);
    Plot(dc, painted.at, painted.count, painted.Bounds());
}

bool CPaper::BrushPixel(HDC dc, int px, int py, int column, int row, COLORREF* colour, bool edge) {
    (void)dc;
    const gdi::PixelReader paper(PaperDC());
    const int threshold = DensityThreshold();
    Draws draws;
    bool paint = false;
    WithBrush(iBrushType, [&]<int Brush>() {
        paint = Decide<Brush>(draws, paper, threshold, px, py, column, row, colour, edge);
    });
    return paint;
}

HDC CPaper::PaperDC() const {
    return pPaperSurfaces ? pPaperSurfaces->hdcPaper : nullptr;
}

// A stamp's painted pixels: marked dirty, then written into the render DC and the paper copy,
// each DC reached once for all of them.
void CPaper::Plot(HDC dc, const px::ColourAt* pixels, int count, const RECT& bounds) {
    if (count == 0 || !pPaperSurfaces) return;
    if (bSilent) {
        gdi::SetPixels(pPaperSurfaces->hdcPaper, nullptr, pixels, count, bounds);
        return;
    }
    // With the hand hidden no frame is composed, so nothing reads the dirty boxes.
    if (bShowHand) pPaperSurfaces->MarkDirty(pixels, count, bounds);
    gdi::SetPixels(dc, pPaperSurfaces->hdcPaper, pixels, count, bounds);
}

void CPaper::PlotPixel(HDC dc, int px, int py, COLORREF colour) {
    StampPixels one;
    one.Add(px, py, colour);
    Plot(dc, one.at, one.count, one.Bounds());
}

int CPaper::NextRandom() {
    return Draws().Next();
}

void CPaper::ResetRandom() {
    iRandomIndex = 0;
}

void CPaper::FillTexture() {
    for (int& t : iTexture)
        t = NextRandom();
}
