#include "platform/Platform.h"

#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/system/System.h"
#include "platform/windowing/Dialog.h"
#include "platform/windowing/Window.h"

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
