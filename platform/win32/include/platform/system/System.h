// System.h (Windows) - the real system services: the version, system parameters, loadable
// components and the shell's opener.
#pragma once

#include "platform/Types.h"

#include <shellapi.h>
