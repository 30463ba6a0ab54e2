// DialogUser.cpp - what a user does to a dialog: the in-memory view's scripts and the toolkit
// views' widgets drive the dialog through these.
#include "platform/windowing/DialogTable.h"

#include "platform/windowing/Window.h"

namespace dlg {

using namespace detail;

namespace user {
namespace {

// The control a user can work: live, enabled, in an enabled dialog.
Control* Usable(HWND dialog, int id, int* index) {
    Dialog* d = Find(dialog);
    if (!d || !d->enabled) return nullptr;
    Control* c = FindIn(dialog, id, index);
    return c && c->enabled ? c : nullptr;
}

} // namespace

bool Click(HWND dialog, int id) {
    int index = 0;
    Control* c = Usable(dialog, id, &index);
    if (!c) return false;
    const Kind kind = c->tpl->kind;
    if (kind != Kind::PushButton && kind != Kind::DefPushButton && kind != Kind::CheckBox)
        return false;
    if (kind == Kind::CheckBox) {
        c->checked = !c->checked;
        Changed(dialog, index);
    }
    Command(dialog, id, BN_CLICKED);
    return true;
}

bool Type(HWND dialog, int id, const std::string& text) {
    int index = 0;
    Control* c = Usable(dialog, id, &index);
    if (!c) return false;
    const Kind kind = c->tpl->kind;
    const bool comboEdit =
        kind == Kind::ComboBox && (c->tpl->style & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
    if (kind != Kind::Edit && !comboEdit) return false;
    c->text = text.substr(0, kMaxEditText);
    Changed(dialog, index);
    Command(dialog, id, comboEdit ? CBN_EDITCHANGE : EN_CHANGE);
    return true;
}

bool Select(HWND dialog, int id, int index, bool selected) {
    int at = 0;
    Control* c = Usable(dialog, id, &at);
    if (!c || index < 0 || std::size_t(index) >= c->items.size()) return false;
    if (c->tpl->kind == Kind::ComboBox) {
        ChooseItem(*c, index);
        Changed(dialog, at);
        Command(dialog, id, CBN_SELCHANGE);
        return true;
    }
    if (c->tpl->kind != Kind::ListBox) return false;
    if (!MultipleSelection(*c))
        for (Item& item : c->items)
            item.selected = false;
    c->items[std::size_t(index)].selected = selected;
    const bool notify = (c->tpl->style & LBS_NOTIFY) != 0;
    Changed(dialog, at);
    if (notify) Command(dialog, id, LBN_SELCHANGE);
    return true;
}

bool Cancel(HWND dialog) {
    Dialog* d = Find(dialog);
    if (!d || !d->enabled) return false;
    if (const Control* c = FindIn(dialog, IDCANCEL); c && !c->enabled) return false;
    Command(dialog, IDCANCEL, BN_CLICKED);
    return true;
}

bool Enter(HWND dialog) {
    Dialog* d = Find(dialog);
    if (!d || !d->enabled) return false;
    int id = IDOK;
    for (const Control& c : d->controls) {
        if (c.tpl->kind == Kind::DefPushButton) {
            if (!c.enabled) return false;
            id = c.tpl->id;
            break;
        }
    }
    Command(dialog, id, BN_CLICKED);
    return true;
}

} // namespace user

} // namespace dlg
