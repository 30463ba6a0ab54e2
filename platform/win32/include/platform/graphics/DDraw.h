// DDraw.h (Windows) - the real DirectDraw, its first interfaces (IDirectDraw,
// IDirectDrawSurface, IDirectDrawPalette) as the system calls them.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Gdi.h"

#include <ddraw.h>
