// Driver.cpp - the drawing tick's state machine and the start of each drawing.
#include "playback/Driver.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Globals.h"
#include "base/SaverFlags.h"
#include "base/Settings.h"
#include "library/FileList.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/BitmapSurface.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The driver's globals with their initial values. pLogPalette is allocated by InitRunState.
#define DRIVER_GLOBALS(X)                                                                          \
    X(int, drawState, DS_START)                                                                    \
    X(bool, bFirstTime, false)                                                                     \
    X(bool, bResume, true)                                                                         \
    X(std::time_t, tPauseStart, 0)                                                                 \
    X(int, iDelay, 60)                                                                             \
    X(int, iMagic, 5)                                                                              \
    X(bool, bIgnoreMouse, false)                                                                   \
    X(bool, bRandomOrder, false)                                                                   \
    X(float, fSpeed, 0)                                                                            \
    X(int, iThresholdLong, 0)                                                                      \
    X(int, iThresholdWide, 0)                                                                      \
    X(int, iThresholdNormal, 0)                                                                    \
    X(int, iTickInterval, 20)                                                                      \
    X(int, iPenX, 0)                                                                               \
    X(int, iPenY, 0)                                                                               \
    X(int, iPictureWidth, 0)                                                                       \
    X(int, iPictureHeight, 0)                                                                      \
    X(int, iOffsetX, 0)                                                                            \
    X(int, iOffsetY, 0)                                                                            \
    X(std::string, strRenderFile)                                                                  \
    X(BYTE*, pLogPalette, nullptr)                                                                 \
    X(std::time_t, tStart, 0)                                                                      \
    X(bool, bDisplayTaken, false)
DRIVER_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

// The note shown on the desk when no drawing opens (a banner like the saving one).
constexpr int kNoDrawingsNote = 200;
// How long one tick may run commands between strokes: about a frame, so that the message loop
// answers input in time even when a file holds millions of them (zero bytes read as colour
// changes); the rest waits for the next tick, in the same order.
constexpr std::uint64_t kTickBudgetMs = 16;

// The tick interval is kTickBaseMs - HandSpeed milliseconds: HandSpeed 50 ticks every 51 ms.
constexpr std::int64_t kTickBaseMs = 101;
// The hand thresholds per unit of fSpeed (Speed x 0.01).
constexpr int kLongFactor = 12, kWideFactor = 8, kNormalFactor = 5;

// The desk around the paper, and the pen's colour on a new paper (without the palette flag).
constexpr COLORREF kDeskGrey = RGB(90, 90, 90);
constexpr COLORREF kNewPaperPen = RGB(191, 191, 191);
// Where the hand leaves a finished drawing, in screen pixels whatever the picture's place: to
// kHandExit, then to kHandGone's x, kHandGone's y below the bottom of the screen.
constexpr POINT kHandExit{520, 300};
constexpr POINT kHandGone{680, 20};

// savedState: the state read at the first drawing; its pixels live until they are put back or
// dropped. bNoDrawingsReported: the user has been told on standard error that no drawing opens.
#define DRIVER_LOCAL_GLOBALS(X)                                                                    \
    X(DrawingState, savedState)                                                                    \
    X(bool, bNoDrawingsReported, false)
DRIVER_LOCAL_GLOBALS(VELLIUM_DEFINE_GLOBAL)

const LOGPALETTE* LogPalette() {
    return reinterpret_cast<const LOGPALETTE*>(pLogPalette);
}

COLORREF DeskColour() {
    return ModeColour(kDeskGrey);
}

std::string NextDrawing() {
    return pFileList ? pFileList->GetNextDrawing(bRandomOrder) : "";
}

// The hand's first travel starts at the saved pen, one frame per few pixels without a look at
// the queue: a position far off the screen (a damaged file) would keep the saver deaf for days,
// so it is brought onto the screen's edge.
int SavedPenPosition(LONG position, int size) {
    return int(std::clamp<LONG>(position, 0, std::max(size - 1, 0)));
}

void EndDrawing() {
    if (pPaper) {
        pPaper->MovePen(iPenX, iPenY, kHandExit.x, kHandExit.y);
        pPaper->MovePen(kHandExit.x, kHandExit.y, kHandGone.x, CurrentHeight() + kHandGone.y);
    }
    ClearDrawingStateOf(strRenderFile);
    tPauseStart = clk::Seconds();
    drawState = DS_PAUSING;
}

// The first drawing's choice: the saved drawing when its file still opens, else the library's.
std::string ChooseFirstDrawing() {
    DebugPrint("First time stuff\n");
    ReadPlaybackSettings();
    FreeDrawingStatePixels(&savedState);
    savedState = DrawingState{};
    std::string path;
    // Off in the dialog, a saved drawing is not resumed; its state file goes all the same.
    if (settings::ReadInt(settings::ResumeDrawing) != 0 && GetDrawingState(&savedState)) {
        DebugPrintF("returned pos: %d\n", int(savedState.iReadPos));
        const std::string saved(savedState.szRenderFile,
                                strnlen(savedState.szRenderFile, sizeof savedState.szRenderFile));
        // A position before the file's start (a damaged state) is not resumed: the reader
        // would count up to the start through gigabytes of nothing within one tick.
        std::FILE* f = savedState.iReadPos >= 0 ? files::Open(saved, "rb") : nullptr;
        if (f) {
            DebugPrintF("Opened file %s\n", saved.c_str());
            path = saved;
            if (pFileList) pFileList->SetRenderIndex(path);
            std::fclose(f);
        }
    }
    // A state that is resumed stays until a new one replaces it or its drawing ends, so that a
    // run that cannot save (a full disk, a kill) does not lose it.
    if (path.empty()) {
        bResume = false;
        FreeDrawingStatePixels(&savedState);
        path = NextDrawing();
        ClearDrawingState();
    }
    return path;
}

// Takes the display for the run, once.
bool TakeDisplay(HWND hwnd) {
    if (bDisplayTaken) return true;
    if (!pSurfaces || !pLogPalette ||
        !pSurfaces->InitSurfaces(hwnd, LogPalette(), 0, 0, CurrentWidth(), CurrentHeight()))
        return false;
    bDisplayTaken = true;
    SetScreenSaverRunning(true);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
}

// The first drawing finds nothing to open. The user hears why, once, and sees the desk with a
// note instead of a black screen; the next ticks go on trying and leave the note as it is.
void NoDrawingToShow(HWND hwnd) {
    if (!bNoDrawingsReported) {
        std::fprintf(stderr, "vellium: no drawing to show: %s holds no render file that opens\n",
                     strDataPath.c_str());
        bNoDrawingsReported = true;
    }
    if (bDisplayTaken || !TakeDisplay(hwnd)) return;
    if (CurrentDepth() == 8) {
        // The desk and the note are grey, and the colour cube that stands in for a drawing's
        // palette has no grey between black and white: a ramp of greys shows them as they are.
        LOGPALETTE greys{};
        greys.palVersion = 0x300;
        greys.palNumEntries = kPaletteEntries;
        for (int i = 0; i < kPaletteEntries; ++i)
            greys.palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
        pSurfaces->SelectNewPalette(0, kPaletteEntries, &greys);
    }
    pSurfaces->EraseBackground(DeskColour(), TRUE);
    RECT r{};
    if (LPDIRECTDRAWSURFACE note = LoadBitmapSurface(pSurfaces->pDirectDraw,
                                                     MAKEINTRESOURCEA(kNoDrawingsNote), 0, 0, &r)) {
        const int x = std::max<int>((CurrentWidth() - r.right) / 2, 0);
        const int y = std::max<int>((CurrentHeight() - r.bottom) / 2, 0);
        if (pSurfaces->pFront)
            pSurfaces->pFront->BltFast(DWORD(x), DWORD(y), note, &r, DDBLTFAST_NOCOLORKEY);
        note->Release();
    }
}

// Replays the commands before the saved position into the paper copy alone, so that what the
// state file does not hold (the density, the smallest pressure class, the position in the random
// table, the paper colour) is what it was when the drawing was interrupted, and the resumed
// drawing ends as an uninterrupted one would. Answers whether the replay stopped exactly there.
bool FastForward(int readPos) {
    pPaper->bSilent = true;
    pPaper->SetPaperRect(iOffsetX, iOffsetY);
    pPaper->ClearPaper();
    crColor0 = kNewPaperPen;
    WORD opcode = 0;
    // A position far into a huge file takes seconds to reach; a signal's end does not wait.
    while (iFileIndex < readPos && !scrnsave::EndRequested() && ReadRenderData(&opcode, 2))
        RunCommand(opcode);
    pPaper->bSilent = false;
    return iFileIndex == readPos;
}

// Answers false when an end was requested before the canvas was ready: the drawing is not
// started, so nothing saves over the state it came from.
bool ResumeCanvas() {
    // A state saved at another display mode holds no canvas of this size: the desk is laid
    // again, and the replay paints the paper copy, which then goes on screen instead.
    const bool rebuild = !savedState.pPixels;
    if (rebuild && pSurfaces) {
        pSurfaces->EraseBackground(DeskColour(), TRUE);
        pSurfaces->ShowRestoringBanner();
    }
    bool replayed = false;
    if (pPaper) {
        pPaper->Init(pSurfaces);
        replayed = FastForward(int(savedState.iReadPos));
    }
    if (scrnsave::EndRequested()) return false;
    SetStartIndex(int(savedState.iReadPos));
    if (pPaper) pPaper->SetBrushType(int(savedState.iBrushType));
    iPenSize = ClampPenSize(int(savedState.iPenSize));
    if (bPressureFormat && !replayed) iMinPenSize = iPenSize;
    crColor0 = savedState.crColor0;
    crColor1 = savedState.crColor1;
    crColor2 = savedState.crColor2;
    if (rebuild && pSurfaces && pPaper) pSurfaces->GetPaperBits(&savedState);
    if (savedState.pPixels) {
        DebugPrint("Setting bits\n");
        if (pSurfaces) pSurfaces->SetPaperBits(&savedState, !bShowHand);
        FreeDrawingStatePixels(&savedState);
        if (pPaper) pPaper->SetPaperRect(iOffsetX, iOffsetY);
    }
    bResume = false;
    return true;
}

void NewCanvas() {
    DebugPrint("Erasing the background\n");
    if (pSurfaces) pSurfaces->EraseBackground(DeskColour(), TRUE);
    if (pPaper) {
        pPaper->Init(pSurfaces);
        pPaper->SetPaperRect(iOffsetX, iOffsetY);
        pPaper->ClearPaper();
    }
    crColor0 = kNewPaperPen;
}

} // namespace

void DrawingTick(HWND hwnd) {
    if (bClosing) return;
    switch (drawState) {
    case DS_START:
        DebugPrint("State: DS_START\n");
        if (StartNextRendering(hwnd)) drawState = DS_DRAWING;
        return;
    case DS_DRAWING: {
        DebugPrint("State: DS_DRAWING\n");
        const std::uint64_t deadline = clk::NowMs() + kTickBudgetMs;
        WORD opcode = 0;
        while (ReadRenderData(&opcode, 2)) {
            RunCommand(opcode);
            if (bSavePending) {
                bSavePending = false;
                // A stroke cut short by the close leaves the reader inside it: nothing to save.
                if (!bClosing) SaveDrawingState();
            }
            if (opcode == OP_STROKE || clk::NowMs() >= deadline) return;
        }
        EndDrawing();
        return;
    }
    case DS_PAUSING:
        DebugPrint("State: DS_PAUSING\n");
        if (clk::Seconds() - tPauseStart >= iDelay) drawState = DS_START;
        return;
    case DS_IDLE:
        DebugPrint("State: DS_IDLE\n");
        return;
    default:
        return;
    }
}

bool StartNextRendering(HWND hwnd) {
    const bool first = bFirstTime;
    std::string path;
    if (first) {
        path = ChooseFirstDrawing();
    } else {
        CloseRenderFile();
        path = NextDrawing();
        DebugPrint("StartNextRendering: 1a\n");
    }
    if (path.empty()) {
        if (first) NoDrawingToShow(hwnd);
        return false;
    }

    if (bResume) {
        iPenX = SavedPenPosition(savedState.iPenX, CurrentWidth());
        iPenY = SavedPenPosition(savedState.iPenY, CurrentHeight());
    } else {
        iPenX = 0;
        iPenY = 0;
    }
    if (pSurfaces) pSurfaces->ResetHandPosition();

    if (!OpenRenderFile(path)) {
        if (!first) return false;
        // What opens instead is another drawing than the saved state's.
        bResume = false;
        FreeDrawingStatePixels(&savedState);
        iPenX = iPenY = 0;
        if (pFileList) {
            if (pFileList->pCurrentList->empty())
                pFileList->pCurrentList = &pFileList->AvailableFiles;
            path = NextDrawing();
        }
        if (!pFileList || !OpenRenderFile(path)) {
            NoDrawingToShow(hwnd);
            return false;
        }
    }
    SetStartIndex(0);
    strRenderFile = path;
    ReadFormatWord();

    // A file too short for its header or palette gives zeros for what it lacks.
    BYTE header[kPictureHeaderSize] = {};
    ReadRenderData(header, kPictureHeaderSize);
    iPictureWidth = header[2] | (header[3] << 8);
    iPictureHeight = header[4] | (header[5] << 8);
    iOffsetX = (CurrentWidth() - iPictureWidth) / 2;
    iOffsetY = (CurrentHeight() - iPictureHeight) / 2;
    if (pLogPalette) {
        std::memset(pLogPalette, 0, kLogPaletteSize);
        ReadRenderData(pLogPalette, kLogPaletteSize);
    }

    if (first && !TakeDisplay(hwnd)) return false;

    DebugPrint("StartNextRendering: 3\n");
    if (pSurfaces) {
        // An 8-bit surface keeps palette indices: the banners are converted through the drawing's
        // palette, not the one before it.
        if (CurrentDepth() == 8 && pLogPalette)
            pSurfaces->SelectNewPalette(0, kPaletteEntries, LogPalette());
        pSurfaces->LoadBanners();
        if (bResume) pSurfaces->ShowRestoringBanner();
        pSurfaces->LoadHandImages();
    }

    if (bResume) {
        if (!ResumeCanvas()) return false;
    } else {
        NewCanvas();
    }

    DebugPrint("StartNextRendering: 4\n");
    bFirstTime = false;
    return true;
}

void ReadPlaybackSettings() {
    bIgnoreMouse = settings::ReadInt(settings::IgnoreMouse) != 0;
    bShowHand = settings::ReadInt(settings::HideHand) == 0;
    bRandomOrder = settings::ReadInt(settings::RandomOrder) != 0;
    iDelay = settings::ReadInt(settings::Delay);
    iMagic = settings::ReadInt(settings::Magic);
    ComputeSpeedValues(settings::ReadInt(settings::Speed));
    // Not clamped: a HandSpeed above 100 gives an interval of 0 or less, for the timer to treat.
    const std::int64_t interval =
        kTickBaseMs - std::int64_t(settings::ReadInt(settings::HandSpeed));
    iTickInterval = int(std::clamp<std::int64_t>(interval, INT_MIN, INT_MAX));
}

void ComputeSpeedValues(int speed) {
    // The long threshold comes from the double product, the other two from the float it rounds
    // to: Speed 50 gives 5, 4, 2 and Speed 100 gives 11, 8, 5.
    constexpr float kSpeedScale = 0.01f;
    const double p = double(speed) * double(kSpeedScale);
    fSpeed = float(p);
    iThresholdLong = int(p * kLongFactor);
    iThresholdWide = int(double(fSpeed) * kWideFactor);
    iThresholdNormal = int(double(fSpeed) * kNormalFactor);
}

void ResetDriverGlobals() {
    CloseRenderFile();
    FreeDrawingStatePixels(&savedState);
    delete[] pLogPalette;
    DRIVER_GLOBALS(VELLIUM_RESET_GLOBAL)
    DRIVER_LOCAL_GLOBALS(VELLIUM_RESET_GLOBAL)
}
