// Dialog.h (Windows) - the real dialogs and controls, from the template compiled into the
// program; and the names of our layer that the system uses beside them.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <string>

// Our layer ends a dialog with EndDialogBox: EndDialog is the saver's own dialog bracket.
inline BOOL EndDialogBox(HWND dialog, INT_PTR result) {
    return ::EndDialog(dialog, result);
}

// Ours: the height in pixels of a combo box's dropped list, edit field included, which Windows
// takes from the height of the combo box's window; platform/win32 sizes the window so.
constexpr UINT CB_GETDROPPEDHEIGHT = 0x0170;
constexpr UINT CB_SETDROPPEDHEIGHT = 0x0171;

namespace dlg {
// The longest text a control of our templates holds.
constexpr std::size_t kMaxText = 1024;
// What the system reads of a live dialog's template: its caption.
struct Template {
    std::string caption;
};
// The caption of the dialog as it shows now; null for a handle that is no window.
const Template* DialogTemplate(HWND dialog);
} // namespace dlg
