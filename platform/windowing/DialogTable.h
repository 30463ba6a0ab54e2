// DialogTable.h - the live dialogs, shared by the dialog layer's files (not for its users).
//
// A dialog and each of its controls have handles of the window table (win::NewObjectHandle):
// a dialog's leads to its state, a control's to its dialog and index. Nothing keeps a pointer
// into a dialog across a call of the procedure or the view, which may change or end it.
#pragma once

#include "platform/windowing/Dialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlg::detail {

struct Dialog;

// A control's way back to its dialog, the object of the control's handle.
struct ControlSlot {
    Dialog* dialog = nullptr;
    int index = 0;
};

struct Dialog {
    HWND handle = nullptr;
    const Template* tpl = nullptr;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    DialogView* view = nullptr;
    std::vector<Control> controls;
    std::vector<ControlSlot> slots; // one per control, never resized once the handles exist
    std::vector<HWND> handles;      // the controls' handles, in template order
    bool enabled = true;
    bool ended = false;
    INT_PTR result = 0;
};

// Gives the dialog and its controls their handles; Unregister takes them back.
HWND Register(Dialog& d);
void Unregister(Dialog& d);
// Takes back every dialog's and control's handle.
void UnregisterAll();

Dialog* Find(HWND dialog);
// The dialog and control index of a control handle.
Dialog* FindOwnerOf(HWND control, int* index);
Control* FindIn(HWND dialog, int id, int* index = nullptr);

// The view learns that control `index` (-1: the dialog) changed.
void Changed(HWND dialog, int index);
BOOL Send(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
// WM_COMMAND from control `id` with notification `code`.
void Command(HWND dialog, int id, WORD code);

// Control state that the control messages and the user's actions share.
bool MultipleSelection(const Control& c);
void ChooseItem(Control& c, std::intptr_t index);

// The template resource of that file name, parsed once; null when missing or unreadable.
const Template* FindTemplateNamed(const std::string& name);

} // namespace dlg::detail
