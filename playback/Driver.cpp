// Driver.cpp - the drawing tick's state machine and the start of each drawing.
#include "playback/Driver.h"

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

void DrawingTick(HWND hwnd) {
    (void)hwnd;
}

bool StartNextRendering(HWND hwnd) {
    (void)hwnd;
    return false;
}

void ReadPlaybackSettings() {}

void ComputeSpeedValues(int speed) {
    (void)speed;
}

void ResetDriverGlobals() {}
