// Dialog.cpp - the modal run of a dialog and its views.
#include "platform/windowing/Dialog.h"

#include "platform/windowing/DialogTable.h"
#include "platform/windowing/Window.h"

#include <memory>
#include <utility>

namespace dlg {
namespace {

DialogView* g_view = nullptr;

} // namespace

void InMemoryView::Run(HWND dialog) {
    if (auto script = std::exchange(script_, nullptr)) script(dialog);
}

InMemoryView& DefaultInMemory() {
    static InMemoryView view;
    return view;
}

DialogView& GetView() {
    return g_view ? *g_view : DefaultInMemory();
}
void SetView(DialogView* view) {
    g_view = view;
}

void Reset() {
    detail::UnregisterAll();
    g_view = nullptr;
    DefaultInMemory().SetScript(nullptr);
}

} // namespace dlg

using namespace dlg;
using namespace dlg::detail;

INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    const Template* tpl = IS_INTRESOURCE(name)
                              ? FindTemplate(int(reinterpret_cast<std::uintptr_t>(name)))
                              : (name ? FindTemplateNamed(name) : nullptr);
    return DialogBoxIndirectParamA(inst, tpl, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE, const Template* tpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
    if (!tpl || !proc) return -1;
    auto d = std::make_unique<Dialog>();
    d->tpl = tpl;
    d->owner = owner;
    d->proc = proc;
    d->view = &GetView();
    for (const ControlTemplate& ct : tpl->controls) {
        Control c;
        c.tpl = &ct;
        if (ct.kind != Kind::ListBox && ct.kind != Kind::ComboBox) c.text = ct.text;
        c.enabled = !(ct.style & WS_DISABLED);
        d->controls.push_back(std::move(c));
    }
    HWND dialog = Register(*d);
    HWND focus = nullptr;
    for (std::size_t i = 0; i < tpl->controls.size() && !focus; ++i)
        if (tpl->controls[i].style & WS_TABSTOP) focus = d->handles[i];
    DialogView* view = d->view;

    view->Open(dialog, owner);
    Send(dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<std::uintptr_t>(focus)), param);
    if (!Ended(dialog)) view->Run(dialog);
    if (!Ended(dialog)) user::Cancel(dialog);
    if (!Ended(dialog)) EndDialogBox(dialog, IDCANCEL);
    Send(dialog, WM_DESTROY, 0, 0);
    view->Close(dialog);
    // A reset during the run has taken the handles back already.
    const INT_PTR result = Find(dialog) ? Find(dialog)->result : IDCANCEL;
    Unregister(*d);
    return result;
}

BOOL EndDialogBox(HWND dialog, INT_PTR result) {
    Dialog* d = Find(dialog);
    if (!d) return FALSE;
    if (!d->ended) {
        d->ended = true;
        d->result = result;
        d->view->End(dialog);
    }
    return TRUE;
}
