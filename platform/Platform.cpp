/*
 * Calls the modules' own resets in turn, then assigns a newly built headless backend over the
 * default one and passes null to backend::Set as the last step.
 */
#include "platform/Platform.h"

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/Faults.h"
#include "platform/ScrnSave.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "platform/backends/headless/Headless.h"

namespace platform {

void Reset() {
    scrnsave::Reset();
    dlg::Reset();
    win::Reset();
    faults::Reset();
    sys::Reset();
    clk::UseReal();
    crt::srand(1);
    backend::DefaultHeadless() = backend::Headless();
    backend::Set(nullptr);
}

} // namespace platform
