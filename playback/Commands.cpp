// Commands.cpp - the stroke command interpreter.
#include "playback/Commands.h"

int iBrushType = 1;
int iPenSize = 3;
int iMinPenSize = 0;
int iDensity = 10;
COLORREF crColor0 = 0, crColor1 = 0, crColor2 = 0;
DWORD dwColorOperand = 0, dwBrushOperand = 0, dwPenSizeOperand = 0, dwFillOperand = 0,
      dwDensityOperand = 0;
LONG iPointCount = 0;
WORD iFromX = 0, iFromY = 0, iCurX = 0, iCurY = 0;
bool bInCommand = false;
bool bSavePending = false;

void RunCommand(WORD opcode) {
    (void)opcode;
}

void ResetCommandGlobals() {}
