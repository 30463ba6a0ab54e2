// Commands.h - the stroke command interpreter and the pen state it keeps.
#pragma once

#include "platform/Types.h"

enum RenderOpcode : WORD {
    OP_SETCOLOR = 0,
    OP_SETBRUSH = 1,
    OP_STROKE = 2,
    OP_SETPENSIZE = 3,
    OP_FILLPAPER = 4,
    OP_SETDENSITY = 5,
};

extern int iBrushType;
extern int iPenSize;
extern int iMinPenSize;
extern int iDensity;
extern COLORREF crColor0, crColor1, crColor2;

// Operand holders, kept between commands and drawings.
extern DWORD dwColorOperand, dwBrushOperand, dwPenSizeOperand, dwFillOperand, dwDensityOperand;
extern LONG iPointCount;
extern WORD iFromX, iFromY, iCurX, iCurY;

void RunCommand(WORD opcode);

void ResetCommandGlobals();
