// Driver.cpp - the drawing tick's state machine and the start of each drawing.
#include "playback/Driver.h"

#include "config/DisplayModes.h"
#include "config/Settings.h"
#include "host/DebugLog.h"
#include "host/Password.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "playback/Commands.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

int drawState = DS_START;
bool bFirstTime = false;
bool bResume = true;
std::time_t tPauseStart = 0;
int iDelay = 60;
int iMagic = 5;
bool bIgnoreMouse = false;
bool bRandomOrder = false;
float fSpeed = 0;
int iThresholdLong = 0, iThresholdWide = 0, iThresholdNormal = 0;
int iTickInterval = 20;
int iPenX = 0, iPenY = 0;
int iPictureWidth = 0, iPictureHeight = 0;
int iOffsetX = 0, iOffsetY = 0;
std::string strRenderFile;
BYTE* pLogPalette = nullptr;
std::time_t tStart = 0;

namespace {

// The state read at the first drawing; its pixels live until they are put back or dropped.
DrawingState savedState;

int ScreenWidth() {
    return pCurrentMode ? pCurrentMode->iWidth : 0;
}
int ScreenHeight() {
    return pCurrentMode ? pCurrentMode->iHeight : 0;
}
int ScreenDepth() {
    return pCurrentMode ? pCurrentMode->iBitDepth : 0;
}

const LOGPALETTE* LogPalette() {
    return reinterpret_cast<const LOGPALETTE*>(pLogPalette);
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

// The saved pen sizes go through the same bounds as a SetPenSize command.
int SavedPenSize(LONG size) {
    return std::clamp(int(size), 0, kMaxPenSize);
}

void EndDrawing() {
    if (pPaper) {
        pPaper->MovePen(iPenX, iPenY, 520, 300);
        pPaper->MovePen(520, 300, 680, ScreenHeight() + 20);
    }
    ClearDrawingState();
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
    if (path.empty()) {
        bResume = false;
        FreeDrawingStatePixels(&savedState);
        path = NextDrawing();
    }
    ClearDrawingState();
    tStart = clk::Seconds();
    return path;
}

// Replays the commands before the saved position into the paper copy alone, so that what the
// state file does not hold (the density, the smallest pressure class, the position in the random
// table, the paper colour) is what it was when the drawing was interrupted, and the resumed
// drawing ends as an uninterrupted one would. Answers whether the replay stopped exactly there.
bool FastForward(int readPos) {
    pPaper->bSilent = true;
    pPaper->SetPaperRect(iOffsetX, iOffsetY);
    pPaper->ClearPaper();
    crColor0 = 0x00BFBFBF;
    WORD opcode = 0;
    while (iFileIndex < readPos && ReadRenderData(&opcode, 2)) RunCommand(opcode);
    pPaper->bSilent = false;
    return iFileIndex == readPos;
}

void ResumeCanvas() {
    bool replayed = false;
    if (pPaper) {
        pPaper->Init(pSurfaces);
        replayed = FastForward(int(savedState.iReadPos));
    }
    SetStartIndex(int(savedState.iReadPos));
    if (pPaper) pPaper->SetBrushType(int(savedState.iBrushType));
    iPenSize = SavedPenSize(savedState.iPenSize);
    if (bPressureFormat && !replayed) iMinPenSize = iPenSize;
    crColor0 = savedState.crColor0;
    crColor1 = savedState.crColor1;
    crColor2 = savedState.crColor2;
    if (savedState.pPixels) {
        DebugPrint("Setting bits\n");
        if (pSurfaces) pSurfaces->SetPaperBits(&savedState, !bShowHand);
        FreeDrawingStatePixels(&savedState);
        if (pPaper) pPaper->SetPaperRect(iOffsetX, iOffsetY);
    }
    bResume = false;
}

void NewCanvas() {
    DebugPrint("Erasing the background\n");
    if (pSurfaces) pSurfaces->EraseBackground(ScreenDepth() <= 8 ? 0x025A5A5A : 0x005A5A5A, TRUE);
    if (pPaper) {
        pPaper->Init(pSurfaces);
        pPaper->SetPaperRect(iOffsetX, iOffsetY);
        pPaper->ClearPaper();
    }
    crColor0 = 0x00BFBFBF;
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
        WORD opcode = 0;
        while (ReadRenderData(&opcode, 2)) {
            RunCommand(opcode);
            if (bSavePending) {
                bSavePending = false;
                // A stroke cut short by the close leaves the reader inside it: nothing to save.
                if (!bClosing) SaveDrawingState();
            }
            if (opcode == OP_STROKE) return;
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
    if (path.empty()) return false;

    if (bResume) {
        iPenX = SavedPenPosition(savedState.iPenX, ScreenWidth());
        iPenY = SavedPenPosition(savedState.iPenY, ScreenHeight());
    } else {
        iPenX = 0;
        iPenY = 0;
    }
    if (pSurfaces) pSurfaces->ResetHandPosition();

    if (!OpenRenderFile(path)) {
        if (!first || !pFileList) return false;
        if (pFileList->pCurrentList->empty()) pFileList->pCurrentList = &pFileList->AvailableFiles;
        path = NextDrawing();
        if (!OpenRenderFile(path)) return false;
    }
    SetStartIndex(0);
    strRenderFile = path;
    ReadFormatWord();

    // A file too short for its header or palette gives zeros for what it lacks.
    BYTE header[kPictureHeaderSize] = {};
    ReadRenderData(header, kPictureHeaderSize);
    iPictureWidth = header[2] | (header[3] << 8);
    iPictureHeight = header[4] | (header[5] << 8);
    iOffsetX = (ScreenWidth() - iPictureWidth) / 2;
    iOffsetY = (ScreenHeight() - iPictureHeight) / 2;
    if (pLogPalette) {
        std::memset(pLogPalette, 0, kLogPaletteSize);
        ReadRenderData(pLogPalette, kLogPaletteSize);
    }

    if (first) {
        if (!pSurfaces || !pLogPalette ||
            !pSurfaces->InitSurfaces(hwnd, LogPalette(), 0, 0, ScreenWidth(), ScreenHeight()))
            return false;
        SetScreenSaverRunning(true);
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }

    DebugPrint("StartNextRendering: 3\n");
    if (pSurfaces) {
        pSurfaces->LoadBanners();
        if (bResume) pSurfaces->ShowRestoringBanner();
        if (ScreenDepth() == 8 && pLogPalette) pSurfaces->SelectNewPalette(0, 256, LogPalette());
        pSurfaces->LoadHandImages();
    }

    if (bResume)
        ResumeCanvas();
    else
        NewCanvas();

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
    const std::int64_t interval = 101 - std::int64_t(settings::ReadInt(settings::HandSpeed));
    iTickInterval = int(std::clamp<std::int64_t>(interval, INT_MIN, INT_MAX));
}

void ComputeSpeedValues(int speed) {
    // The long threshold comes from the double product, the other two from the float it rounds
    // to: Speed 50 gives 5, 4, 2 and Speed 100 gives 11, 8, 5.
    constexpr float kSpeedScale = 0.01f;
    const double p = double(speed) * double(kSpeedScale);
    fSpeed = float(p);
    iThresholdLong = int(p * 12);
    iThresholdWide = int(double(fSpeed) * 8);
    iThresholdNormal = int(double(fSpeed) * 5);
}

void ResetDriverGlobals() {
    CloseRenderFile();
    FreeDrawingStatePixels(&savedState);
    savedState = DrawingState{};
    drawState = DS_START;
    bFirstTime = false;
    bResume = true;
    tPauseStart = 0;
    iDelay = 60;
    iMagic = 5;
    bIgnoreMouse = false;
    bRandomOrder = false;
    fSpeed = 0;
    iThresholdLong = iThresholdWide = iThresholdNormal = 0;
    iTickInterval = 20;
    iPenX = iPenY = 0;
    iPictureWidth = iPictureHeight = 0;
    iOffsetX = iOffsetY = 0;
    strRenderFile.clear();
    delete[] pLogPalette;
    pLogPalette = nullptr;
    tStart = 0;
}
