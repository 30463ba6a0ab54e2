// DialogTable.cpp - the live dialogs through the window table, and what views and tests read of
// them.
#include "platform/windowing/DialogTable.h"

#include "platform/windowing/Window.h"

namespace dlg {
namespace detail {
namespace {

// Kinds of the window table's object handles.
constexpr int kDialogHandle = 1;
constexpr int kControlHandle = 2;

int IndexOf(const Dialog& d, int id) {
    for (std::size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i].tpl->id == id) return int(i);
    return -1;
}

} // namespace

HWND Register(Dialog& d) {
    d.handle = win::NewObjectHandle(kDialogHandle, &d);
    d.slots.assign(d.controls.size(), ControlSlot{&d, 0});
    d.handles.clear();
    for (std::size_t i = 0; i < d.slots.size(); ++i) {
        d.slots[i].index = int(i);
        d.handles.push_back(win::NewObjectHandle(kControlHandle, &d.slots[i]));
    }
    return d.handle;
}

void Unregister(Dialog& d) {
    for (std::size_t i = 0; i < d.handles.size(); ++i)
        win::FreeObjectHandle(d.handles[i], &d.slots[i]);
    win::FreeObjectHandle(d.handle, &d);
}

void UnregisterAll() {
    win::FreeObjectHandles(kDialogHandle);
    win::FreeObjectHandles(kControlHandle);
}

Dialog* Find(HWND dialog) {
    return static_cast<Dialog*>(win::ObjectOf(dialog, kDialogHandle));
}

Dialog* FindOwnerOf(HWND control, int* index) {
    const auto* slot = static_cast<const ControlSlot*>(win::ObjectOf(control, kControlHandle));
    if (!slot) return nullptr;
    *index = slot->index;
    return slot->dialog;
}

Control* FindIn(HWND dialog, int id, int* index) {
    Dialog* d = Find(dialog);
    if (!d) return nullptr;
    const int i = IndexOf(*d, id);
    if (i < 0) return nullptr;
    if (index) *index = i;
    return &d->controls[std::size_t(i)];
}

void Changed(HWND dialog, int index) {
    if (Dialog* d = Find(dialog)) d->view->Changed(dialog, index);
}

BOOL Send(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    Dialog* d = Find(dialog);
    if (!d || !d->proc) return FALSE;
    return d->proc(dialog, msg, wp, lp);
}

void Command(HWND dialog, int id, WORD code) {
    Send(dialog, WM_COMMAND, MAKEWPARAM(id, code),
         LPARAM(reinterpret_cast<std::uintptr_t>(GetDlgItem(dialog, id))));
}

} // namespace detail

using namespace detail;

bool IsDialog(HWND hwnd) {
    return Find(hwnd) != nullptr;
}

const Template* DialogTemplate(HWND dialog) {
    const Dialog* d = Find(dialog);
    return d ? d->tpl : nullptr;
}

HWND DialogOwner(HWND dialog) {
    const Dialog* d = Find(dialog);
    return d ? d->owner : nullptr;
}

bool DialogEnabled(HWND dialog) {
    const Dialog* d = Find(dialog);
    return d && d->enabled;
}

bool Ended(HWND dialog) {
    const Dialog* d = Find(dialog);
    return d && d->ended;
}

int ControlCount(HWND dialog) {
    const Dialog* d = Find(dialog);
    return d ? int(d->controls.size()) : 0;
}

const Control* ControlAt(HWND dialog, int index) {
    const Dialog* d = Find(dialog);
    if (!d || index < 0 || std::size_t(index) >= d->controls.size()) return nullptr;
    return &d->controls[std::size_t(index)];
}

const Control* FindControl(HWND dialog, int id) {
    return FindIn(dialog, id);
}

std::vector<std::string> Items(HWND dialog, int id) {
    std::vector<std::string> out;
    if (const Control* c = FindIn(dialog, id))
        for (const Item& item : c->items)
            out.push_back(item.text);
    return out;
}

std::vector<int> Selection(HWND dialog, int id) {
    std::vector<int> out;
    if (const Control* c = FindIn(dialog, id))
        for (std::size_t i = 0; i < c->items.size(); ++i)
            if (c->items[i].selected) out.push_back(int(i));
    return out;
}

std::string Text(HWND dialog, int id) {
    const Control* c = FindIn(dialog, id);
    return c ? c->text : std::string();
}

} // namespace dlg
