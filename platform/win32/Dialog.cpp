// Dialog.cpp (Windows) - what the system reads of a live dialog's template.
#include "platform/windowing/Dialog.h"

namespace dlg {

const Template* DialogTemplate(HWND dialog) {
    static Template shown;
    if (!IsWindow(dialog)) return nullptr;
    char caption[kMaxText + 1] = {};
    GetWindowTextA(dialog, caption, int(sizeof caption));
    shown.caption = caption;
    return &shown;
}

} // namespace dlg
