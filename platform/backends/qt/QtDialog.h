// QtDialog.h - dialogs of the dialog layer (platform/windowing/Dialog.h) as Qt widgets.
//
// Each control of the template becomes a widget at the template's position, converted from
// dialog units with the metrics of the template's font: a quarter of its average character
// width across, an eighth of its height down. The widgets show the dialog layer's model of the
// controls; what the user does to them goes back through dlg::user, so the dialog procedure gets
// the same WM_COMMAND messages as with the in-memory view. Labels take their mnemonics to the
// next control that takes the focus, group boxes lie under the other controls, the Escape key and
// the window's close button are WM_COMMAND IDCANCEL, and Enter presses the default button.
//
// The program makes the QApplication first and sets the view with dlg::SetView for the run.
#pragma once

#include "platform/windowing/Dialog.h"

#include <memory>

class QDialog;
class QFont;
class QRect;
class QWidget;

namespace backend {

class QtDialogView : public dlg::DialogView {
  public:
    QtDialogView();
    ~QtDialogView() override;
    QtDialogView(const QtDialogView&) = delete;
    QtDialogView& operator=(const QtDialogView&) = delete;

    void Open(HWND dialog, HWND owner) override;
    void Run(HWND dialog) override;
    void Changed(HWND dialog, int index) override;
    void End(HWND dialog) override;
    void Close(HWND dialog) override;

    // The window of a dialog that is open, and the widget of its control `id`; null otherwise.
    QDialog* Window(HWND dialog) const;
    QWidget* Widget(HWND dialog, int id) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> d_;
};

// Dialog units of `font`: the average width of its letters and its height, in pixels.
struct BaseUnits {
    int x = 1, y = 1;
};
BaseUnits FontBaseUnits(const QFont& font);
// A rectangle of dialog units in pixels, rounded to the nearest.
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

} // namespace backend
