// LoopAlign.h - hot code whose speed should not depend on where the rest of the program puts it.
//
// The loops of the frame's conversion and of the keyed copies start on 32-byte boundaries: a
// small loop that straddles a 64-byte line runs measurably slower, and changes elsewhere in the
// program moved them (a whole-screen 8-bit present once lost 10 %, the 32-bit hand frame 4 %).
// The functions a front stamp calls per pixel start on 64-byte lines for the same reason: a
// stamp is a few calls of each, and where they fell within their lines once cost it 8 %.
// (Clang has no attribute for the loops; its builds here are the fuzzing ones.)
#pragma once

#if defined(__clang__)
#define VELLIUM_LOOPS_ALIGNED
#else
#define VELLIUM_LOOPS_ALIGNED gnu::optimize("align-loops=32")
#endif
#define VELLIUM_HOT_ALIGNED gnu::aligned(64)
