// Screen.h - the size and depth of the current display mode, read afresh at every use.
#pragma once

#include "base/DisplayModes.h"

namespace surfaces {

inline int Width() {
    return pCurrentMode ? pCurrentMode->iWidth : 0;
}
inline int Height() {
    return pCurrentMode ? pCurrentMode->iHeight : 0;
}
inline int Depth() {
    return pCurrentMode ? pCurrentMode->iBitDepth : 0;
}

} // namespace surfaces
