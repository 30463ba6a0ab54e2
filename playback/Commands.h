// Commands.h - the stroke command interpreter and the pen state it keeps.
#pragma once

#include "platform/Types.h"
#include "playback/Brushes.h"

enum RenderOpcode : WORD {
    OP_SETCOLOR = 0,
    OP_SETBRUSH = 1,
    OP_STROKE = 2,
    OP_SETPENSIZE = 3,
    OP_FILLPAPER = 4,
    OP_SETDENSITY = 5,
};
// A colour word: the slot in its top four bits (0 to 2 are slots), the colour in its low three
// bytes.
constexpr int kColourSlotShift = 28;

// Opcodes from here on are no command: nothing is read or done.
constexpr WORD kOpcodeCount = OP_SETDENSITY + 1;
// The names of the commands, by opcode, as the tools write them.
constexpr const char* kCommandNames[kOpcodeCount] = {"color",   "brush", "stroke",
                                                     "pensize", "fill",  "density"};

extern int iBrushType;
extern int iPenSize;
extern int iMinPenSize;
extern int iDensity;
extern COLORREF crColor0, crColor1, crColor2;

// Operand holders, kept between commands and drawings.
extern DWORD dwColorOperand, dwBrushOperand, dwPenSizeOperand, dwFillOperand, dwDensityOperand;
extern LONG iPointCount;
extern WORD iFromX, iFromY, iCurX, iCurY;

// A stroke pumps window messages (the hand's frames and animations), so a save of the drawing
// state can be asked for while the reader stands inside a command. SaveDrawingState then only sets
// bSavePending while bInCommand is set; DrawingTick saves once the command has ended. Once the
// saver is ending, a stroke ends within moments, cut if need be with the reader at the next
// command, so that the save is always made at a command boundary.
extern bool bInCommand;
extern bool bSavePending;

void RunCommand(WORD opcode);

void ResetCommandGlobals();
