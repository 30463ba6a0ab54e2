// Resources.h (Windows) - the program's resources are compiled into it (resources/vellium.rc):
// LoadImageA and LoadStringA are Windows'.
#pragma once

#include "platform/Types.h"
