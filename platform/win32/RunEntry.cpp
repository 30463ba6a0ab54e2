// RunEntry.cpp (Windows) - the saver run entry drives the saver on the headless screen for
// tools and tests; on Windows the screen-saver library starts every run, and no run asks for a
// mode of its own.
#include "host/Run.h"

namespace host {

const RunMode* AskedMode() {
    return nullptr;
}

void ResetRunGlobals() {}

} // namespace host
