// Commands.cpp - the stroke command interpreter: one command of the stream per call, its operands
// read through the render-file reader into holders that keep their values when a read finds no
// data left.
//
// Values the stream may hold but the brush engine cannot use are brought into range where they
// are stored, the same on every replay: a pen size outside 0..4 is clamped to 0..4 (it indexes
// the five masks of each family), and a density of 0 is taken as 1 (the engine divides by it;
// 1 is the density that paints nothing).
#include "playback/Commands.h"

#include "base/Globals.h"
#include "base/SaverFlags.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <numeric>

static_assert(std::endian::native == std::endian::little, "operands are read in place");

// The pen state and the operand holders, with their initial values.
#define COMMAND_GLOBALS(X)                                                                         \
    X(int, iBrushType, BRUSH_SOFT)                                                                 \
    X(int, iPenSize, 3)                                                                            \
    X(int, iMinPenSize, 0)                                                                         \
    X(int, iDensity, 10)                                                                           \
    X(COLORREF, crColor0, 0)                                                                       \
    X(COLORREF, crColor1, 0)                                                                       \
    X(COLORREF, crColor2, 0)                                                                       \
    X(DWORD, dwColorOperand, 0)                                                                    \
    X(DWORD, dwBrushOperand, 0)                                                                    \
    X(DWORD, dwPenSizeOperand, 0)                                                                  \
    X(DWORD, dwFillOperand, 0)                                                                     \
    X(DWORD, dwDensityOperand, 0)                                                                  \
    X(LONG, iPointCount, 0)                                                                        \
    X(WORD, iFromX, 0)                                                                             \
    X(WORD, iFromY, 0)                                                                             \
    X(WORD, iCurX, 0)                                                                              \
    X(WORD, iCurY, 0)                                                                              \
    X(bool, bInCommand, false)                                                                     \
    X(bool, bSavePending, false)
COMMAND_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

constexpr int kTravelThreshold = 9;
constexpr int kLongStroke = 30;
// How long the rest of a stroke may draw once the saver is ending; SIGTERM ends within a second.
constexpr std::uint64_t kEndingBudgetMs = 250;

// Once the data has ended, every further segment starts and ends at the one point last read and
// draws nothing; the only state such a segment changes is the texture refill of a texture
// stroke that has not painted yet (64 draws from the random table), which comes back to the same
// state after this many segments.
constexpr int kDeadSegmentPeriod =
    kRandomTableSize / std::gcd(int(std::size(iTexture)), kRandomTableSize);

void SetColor() {
    ReadRenderData(&dwColorOperand, 4);
    const COLORREF colour = PaletteRelative(dwColorOperand & kColourChannels);
    switch (dwColorOperand >> kColourSlotShift) {
    case 0:
        crColor0 = colour;
        break;
    case 1:
        crColor1 = colour;
        break;
    case 2:
        crColor2 = colour;
        break;
    default:
        break;
    }
}

int StrokeThreshold() {
    if (iPointCount > kLongStroke) return iThresholdLong;
    if (iBrushType == BRUSH_SMUDGE) return iThresholdNormal;
    if (iPenSize > 2) return iThresholdWide;
    return iThresholdNormal;
}

// The saver is ending: a signal has asked for the end, or a close was accepted (the surface
// manager's frames have stopped).
bool Ending() {
    return scrnsave::EndRequested() || (pSurfaces && pSurfaces->bAbort);
}

// When the strokes first saw the saver ending; the time counts over every stroke after it (a
// resume's fast-forward replays many in one tick) until the saver goes on again.
#define ENDING_GLOBALS(X)                                                                          \
    X(bool, bEndingSeen, false)                                                                    \
    X(std::uint64_t, uEndingSince, 0)
ENDING_GLOBALS(VELLIUM_DEFINE_GLOBAL)

// Without frames the rest of a stroke takes moments; one that would hold the end longer than
// kEndingBudgetMs is cut, and the picture so far is what is saved.
bool EndingTimeSpent() {
    if (!Ending()) {
        bEndingSeen = false;
        return false;
    }
    const std::uint64_t now = clk::NowMs();
    if (!bEndingSeen) {
        bEndingSeen = true;
        uEndingSince = now;
    }
    return now - uEndingSince >= kEndingBudgetMs;
}

// Passes over the points of the stroke not read yet, so that the reader stands at the next
// command, where the drawing state can be saved.
void SkipPoints(std::int64_t points) {
    const std::int64_t next = std::int64_t(iFileIndex) + kPointSize * points;
    SetStartIndex(int(std::min<std::int64_t>(next, iFileLength)));
}

void Stroke() {
    ReadRenderData(&iPointCount, 4);
    ReadRenderData(&iFromX, 2);
    ReadRenderData(&iFromY, 2);
    if (pSurfaces) pSurfaces->iHandThreshold = kTravelThreshold;
    if (pPaper) pPaper->MovePen(iPenX, iPenY, iFromX + iOffsetX, iFromY + iOffsetY);
    if (pSurfaces) pSurfaces->iHandThreshold = StrokeThreshold();

    const std::int64_t points = std::int64_t(iPointCount) - 1;
    std::int64_t segments = points;
    bool dataEnded = false;
    for (std::int64_t i = 0; i < segments; ++i) {
        if (bClosing) break;
        if (EndingTimeSpent()) {
            if (!dataEnded) SkipPoints(points - i);
            break;
        }
        // Segments that draw no pixel make no frame: input is read here too.
        if (pSurfaces && !Ending()) pSurfaces->AnswerInput();
        if (!dataEnded && iFileIndex >= iFileLength) {
            // This segment still runs in full; of the rest only the remainder of the period.
            dataEnded = true;
            segments = i + 1 + (segments - i - 1) % kDeadSegmentPeriod;
        }
        ReadRenderData(&iCurX, 2);
        ReadRenderData(&iCurY, 2);
        if (bPressureFormat) {
            iPenSize = std::max(PressureClass(iCurX >> kPressureShift), iMinPenSize);
        }
        iCurX &= kCoordinateMask;
        for (WORD* v : {&iFromX, &iCurX, &iFromY, &iCurY})
            if (*v > kMaxCoordinate) *v = 0;
        if (pPaper)
            pPaper->DrawSegment(iFromX + iOffsetX, iFromY + iOffsetY, iCurX + iOffsetX,
                                iCurY + iOffsetY);
        iFromX = iCurX;
        iFromY = iCurY;
    }
    iPenX = iCurX + iOffsetX;
    iPenY = iCurY + iOffsetY;
}

} // namespace

void RunCommand(WORD opcode) {
    bInCommand = true;
    switch (opcode) {
    case OP_SETCOLOR:
        SetColor();
        break;
    case OP_SETBRUSH:
        ReadRenderData(&dwBrushOperand, 4);
        if (pPaper) pPaper->SetBrushType(int(LONG(dwBrushOperand)));
        break;
    case OP_STROKE:
        Stroke();
        break;
    case OP_SETPENSIZE:
        ReadRenderData(&dwPenSizeOperand, 4);
        iPenSize = ClampPenSize(int(LONG(dwPenSizeOperand)));
        if (bPressureFormat) iMinPenSize = iPenSize;
        break;
    case OP_FILLPAPER:
        ReadRenderData(&dwFillOperand, 4);
        if (pPaper) pPaper->FillPaper();
        break;
    case OP_SETDENSITY:
        ReadRenderData(&dwDensityOperand, 4);
        iDensity = LONG(dwDensityOperand) == 0 ? 1 : int(LONG(dwDensityOperand));
        break;
    default:
        break;
    }
    bInCommand = false;
}

void ResetCommandGlobals() {
    COMMAND_GLOBALS(VELLIUM_RESET_GLOBAL)
    ENDING_GLOBALS(VELLIUM_RESET_GLOBAL)
}
