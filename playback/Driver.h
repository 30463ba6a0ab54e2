// Driver.h - the playback driver: the drawing tick's state machine and the start of a drawing.
#pragma once

#include "platform/Types.h"
#include "playback/RenderFile.h"

#include <ctime>
#include <string>

enum DrawState { DS_START = 0, DS_DRAWING = 1, DS_PAUSING = 2, DS_IDLE = 4 };

extern int drawState;
extern bool bFirstTime;
// The display has been taken (InitSurfaces succeeded) in this run; cleared by InitRunState.
extern bool bDisplayTaken;
extern bool bResume;
extern std::time_t tPauseStart;
extern int iDelay;
extern int iMagic;
extern bool bIgnoreMouse;
extern bool bRandomOrder;
extern float fSpeed;
extern int iThresholdLong, iThresholdWide, iThresholdNormal;
extern int iTickInterval;
extern int iPenX, iPenY;
extern int iPictureWidth, iPictureHeight;
extern int iOffsetX, iOffsetY;
extern std::string strRenderFile;
// The palette buffer of the current drawing: 1032 bytes, a LOGPALETTE of 256 entries and 4 more
// bytes. Allocated by InitRunState, freed by CleanUp.
extern BYTE* pLogPalette;
constexpr int kLogPaletteSize = kPaletteBlockSize;

// tStart belongs to the window procedure, which sets it when its window is made.
extern std::time_t tStart;

void DrawingTick(HWND hwnd);
bool StartNextRendering(HWND hwnd);

// The playback settings read at the first drawing and the speed values derived from them.
void ReadPlaybackSettings();
void ComputeSpeedValues(int speed);

void ResetDriverGlobals();
