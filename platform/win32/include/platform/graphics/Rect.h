// Rect.h (Windows) - the rectangle functions are the real ones of user32.
#pragma once

#include "platform/Types.h"
