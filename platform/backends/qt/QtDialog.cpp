// QtDialog.cpp - a dialog window per open dialog, a widget per control, kept in step with the
// dialog layer's model.
//
// The program's changes to a control are gathered and shown together, after the user's action
// that caused them or when the event loop next runs, so that filling a list of many drawings
// rebuilds its widget once. While a widget is brought in step its signals are blocked: only what
// the user does reaches dlg::user.
#include "platform/backends/qt/QtDialog.h"

#include "platform/windowing/Window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace backend {
namespace {

using dlg::Kind;

// The length comes from size(), so a zero byte inside the text does not end it. Bytes that are not
// valid UTF-8 become replacement characters, so such a text does not come back unchanged through
// ToBytes.
QString FromBytes(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string ToBytes(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

// "&x" shows as x, "&&" as "&": the text of a label whose mnemonic leads nowhere.
QString WithoutMnemonics(const QString& text) {
    // An ampersand is dropped only when a character follows it, and that character is then copied
    // unexamined. "A&&B&" gives "A&B&": the pair leaves one, the last one stays.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Steps over "&&" as a pair, so "a&&b" has no mnemonic while "&&&b" has one, b. A lone ampersand
// at the end does not count.
bool HasMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return true;
        ++i;
    }
    return false;
}

bool TakesFocus(Kind kind) {
    return kind != Kind::Label && kind != Kind::GroupBox;
}

// `bar` is the scroll bar's own style bit. Without it the bar stays off, whatever
// LBS_DISABLENOSCROLL says.
Qt::ScrollBarPolicy ScrollPolicy(DWORD style, DWORD bar) {
    if (!(style & bar)) return Qt::ScrollBarAlwaysOff;
    return (style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
}

// The window: Escape and the close button are the dialog's Cancel; the procedure decides.
class DialogWindow : public QDialog {
  public:
    explicit DialogWindow(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    // QDialog calls this for Escape. The base version is not called, as it would close the window
    // before the dialog procedure has had its say; the window goes when End calls done.
    void reject() override { cancel_(); }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        cancel_();
    }

  private:
    std::function<void()> cancel_;
};

} // namespace

// Halves the average width of a capital and small letter pair, rounding up. If the 52 letters are
// 364 pixels wide, 364 / 26 is 14 and (14 + 1) / 2 gives 7. The lower bound of 1 keeps a tiny font
// from collapsing every control to nothing.
BaseUnits FontBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

// Adding half the divisor rounds to the nearest pixel. With units of 7 by 13, a width of 50 is
// (350 + 2) / 4 = 88 and a height of 14 is (182 + 4) / 8 = 23. Position and size are rounded
// separately.
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
    auto across = [&](int v) { return (v * units.x + 2) / 4; };
    auto down = [&](int v) { return (v * units.y + 4) / 8; };
    return QRect(across(x), down(y), across(cx), down(cy));
}

struct QtDialogView::Impl {
    struct Shown {
        HWND handle = nullptr;
        std::unique_ptr<QWindow> owner; // a native window not ours, for the window manager
        // Declared after `owner`, so it is destroyed first and its native window never outlives
        // the transient parent it was given.
        std::unique_ptr<DialogWindow> window;
        std::vector<QWidget*> widgets; // by control index, owned by the window
        std::vector<bool> buddied;     // labels whose mnemonic leads to a control
        // Control indices waiting for Sync; a negative index stands for the dialog itself. As a
        // set, it holds a control once however often it changes.
        std::set<int> dirty;
        bool flushQueued = false;
    };
    std::map<HWND, std::unique_ptr<Shown>> shown;

    // Null for a dialog that was not opened or is already closed. Callbacks keep the handle and
    // look it up here, not a Shown pointer.
    Shown* Find(HWND dialog) {
        auto it = shown.find(dialog);
        return it == shown.end() ? nullptr : it->second.get();
    }

    // Runs a user's action on the dialog and shows what it changed.
    void Act(HWND dialog, const std::function<void()>& action) {
        action();
        // The dialog is looked up again by its handle, because the action runs the dialog
        // procedure, which may have closed it.
        Flush(dialog);
    }

    void Flush(HWND dialog) {
        Shown* s = Find(dialog);
        if (!s) return;
        s->flushQueued = false;
        // The set is taken out before the loop, so an index queued during Sync lands in a fresh
        // set and does not disturb the iteration. The flag is cleared first for the same reason:
        // such an index can then queue its own flush.
        const std::set<int> dirty = std::exchange(s->dirty, {});
        for (int index : dirty)
            Sync(*s, index);
    }

    void Queue(HWND dialog, int index) {
        Shown* s = Find(dialog);
        if (!s) return;
        s->dirty.insert(index);
        // The index has already joined the set, so the flush that is pending will show it too.
        if (s->flushQueued) return;
        s->flushQueued = true;
        // The window is the context object, so Qt drops the queued call if the window is destroyed
        // first. If Act flushes in the meantime, the queued call finds an empty set and does
        // nothing.
        QMetaObject::invokeMethod(
            s->window.get(), [this, dialog] { Flush(dialog); }, Qt::QueuedConnection);
    }

    void Sync(Shown& s, int index) {
        // A negative index carries the enabled state of the whole dialog, not of a control.
        if (index < 0) {
            s.window->setEnabled(dlg::DialogEnabled(s.handle));
            return;
        }
        const dlg::Control* c = dlg::ControlAt(s.handle, index);
        if (!c || std::size_t(index) >= s.widgets.size()) return;
        QWidget* w = s.widgets[std::size_t(index)];
        const QSignalBlocker block(w);
        w->setEnabled(c->enabled);
        const QString text = FromBytes(c->text);
        switch (c->tpl->kind) {
        case Kind::PushButton:
        case Kind::DefPushButton:
            static_cast<QPushButton*>(w)->setText(text);
            break;
        case Kind::CheckBox:
            static_cast<QCheckBox*>(w)->setText(text);
            static_cast<QCheckBox*>(w)->setChecked(c->checked);
            break;
        case Kind::GroupBox:
            static_cast<QGroupBox*>(w)->setTitle(WithoutMnemonics(text));
            break;
        case Kind::Label: {
            // QLabel interprets ampersands only when it has a buddy, so a buddied label gets the
            // text as it is and underlines the mnemonic. SS_NOPREFIX labels never get a buddy and
            // show their ampersands literally. Any other label has the marks removed: "&Name"
            // shows as "Name".
            const bool raw = s.buddied[std::size_t(index)] || (c->tpl->style & SS_NOPREFIX);
            static_cast<QLabel*>(w)->setText(raw ? text : WithoutMnemonics(text));
            break;
        }
        case Kind::Edit:
            // setText moves the cursor to the end and clears the undo history. While the user
            // types, the model usually holds the same text already, and the comparison leaves the
            // cursor where it is.
            if (static_cast<QLineEdit*>(w)->text() != text)
                static_cast<QLineEdit*>(w)->setText(text);
            break;
        case Kind::ComboBox:
            SyncCombo(static_cast<QComboBox*>(w), *c, text);
            break;
        case Kind::ListBox:
            SyncList(static_cast<QListWidget*>(w), *c);
            break;
        }
    }

    static bool SameItems(const QStringList& shownItems, const dlg::Control& c) {
        // Equal sizes are checked first, which keeps the indexing below in range. Only texts are
        // compared, so a change of selection alone does not rebuild the widget.
        if (shownItems.size() != qsizetype(c.items.size())) return false;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (shownItems[qsizetype(i)] != FromBytes(c.items[i].text)) return false;
        return true;
    }

    static QStringList Texts(const dlg::Control& c) {
        QStringList out;
        for (const dlg::Item& item : c.items)
            out << FromBytes(item.text);
        return out;
    }

    static void SyncCombo(QComboBox* box, const dlg::Control& c, const QString& text) {
        // The edit line is an object with signals of its own, which blocking the box does not
        // silence. It is null for a box that is not editable, which QSignalBlocker accepts.
        const QSignalBlocker blockEdit(box->lineEdit());
        QStringList shownItems;
        for (int i = 0; i < box->count(); ++i)
            shownItems << box->itemText(i);
        if (!SameItems(shownItems, c)) {
            box->clear();
            box->addItems(Texts(c));
        }
        box->setCurrentIndex(c.curSel);
        // Must come after setCurrentIndex, which puts the chosen item's text in the edit line and
        // would overwrite text that matches no item.
        if (box->isEditable() && box->currentText() != text) box->setEditText(text);
        if (c.droppedHeight > 0) {
            const int row = box->fontMetrics().height() + 2;
            // The dropped height includes the closed box, so that is taken off first. With 120
            // dropped, a box of 22 and rows of 16, (120 - 22) / 16 gives 6 rows; at least one
            // always shows.
            box->setMaxVisibleItems(std::max(1, (c.droppedHeight - box->height()) / row));
        }
        if (c.droppedWidth > 0) box->view()->setMinimumWidth(c.droppedWidth);
    }

    // An entry wider than the list shows whole in its tooltip. The width is taken from the
    // list's geometry, as a list that was never shown has not laid out its viewport yet.
    static void ShowWholeWhereCut(QListWidget* list) {
        int room =
            list->contentsRect().width() -
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        // Room for the bar is taken off whenever the policy lets it appear, even if it is not
        // showing now. An entry that just fits may therefore get a tooltip as well.
        if (list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            room -= list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            item->setToolTip(metrics.horizontalAdvance(item->text()) > room ? item->text()
                                                                            : QString());
        }
    }

    static void SyncList(QListWidget* list, const dlg::Control& c) {
        // The selection model emits its own signals, which blocking the list does not stop.
        const QSignalBlocker blockSelection(list->selectionModel());
        QStringList shownItems;
        for (int i = 0; i < list->count(); ++i)
            shownItems << list->item(i)->text();
        if (!SameItems(shownItems, c)) {
            // Read before clear(), which takes the list back to the top, and set again once the
            // new items are in.
            const int scrolled = list->verticalScrollBar()->value();
            list->clear();
            list->addItems(Texts(c));
            ShowWholeWhereCut(list);
            list->verticalScrollBar()->setValue(scrolled);
        }
        // The list now has exactly as many entries as the model, either found equal or just
        // rebuilt, so item() is not null here.
        for (std::size_t i = 0; i < c.items.size(); ++i)
            list->item(int(i))->setSelected(c.items[i].selected);
    }

    // The user changed the highlighted entries: each change goes to the model.
    void ListSelectionChanged(HWND dialog, int id, QListWidget* list) {
        Act(dialog, [&] {
            const dlg::Control* c = dlg::FindControl(dialog, id);
            // The signal does not say which entries changed, so each is compared with the model.
            // If the highlight moves from entry 2 to entry 5, Select goes out for 2 with false and
            // then for 5 with true. `c` is tested first, so the list is not read again once the
            // control is gone.
            for (int i = 0; c && i < list->count() && std::size_t(i) < c->items.size(); ++i) {
                const bool selected = list->item(i)->isSelected();
                if (selected != c->items[std::size_t(i)].selected)
                    dlg::user::Select(dialog, id, i, selected);
                // Select can run the dialog procedure, which may change the items or remove the
                // control, so the pointer is fetched anew before the next comparison.
                c = dlg::FindControl(dialog, id);
            }
        });
    }

    QWidget* Make(HWND dialog, const dlg::ControlTemplate& t, QWidget* parent) {
        // Copied so that the handlers below capture a value and not the template reference.
        const int id = t.id;
        switch (t.kind) {
        case Kind::PushButton:
        case Kind::DefPushButton: {
            auto* b = new QPushButton(parent);
            b->setDefault(t.kind == Kind::DefPushButton);
            QObject::connect(b, &QPushButton::clicked, b, [this, dialog, id] {
                Act(dialog, [&] { dlg::user::Click(dialog, id); });
            });
            return b;
        }
        case Kind::CheckBox: {
            auto* b = new QCheckBox(parent);
            // Uses clicked, which setChecked does not emit. Qt has already flipped the mark by
            // then; the model's state replaces it when Sync next runs for this control.
            QObject::connect(b, &QCheckBox::clicked, b, [this, dialog, id] {
                Act(dialog, [&] { dlg::user::Click(dialog, id); });
            });
            return b;
        }
        case Kind::GroupBox: {
            auto* g = new QGroupBox(parent);
            // The box is a sibling of the controls it frames, not their parent, so it must let the
            // mouse through.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            return g;
        }
        case Kind::Label: {
            auto* l = new QLabel(parent);
            const DWORD align = t.style & 3;
            l->setAlignment(Qt::AlignTop | (align == SS_CENTER  ? Qt::AlignHCenter
                                            : align == SS_RIGHT ? Qt::AlignRight
                                                                : Qt::AlignLeft));
            l->setWordWrap(true);
            return l;
        }
        case Kind::Edit: {
            auto* e = new QLineEdit(parent);
            e->setFrame((t.style & WS_BORDER) != 0);
            // The pattern also matches an empty text, so the field can be cleared. It limits
            // typing only: setText in Sync is not validated.
            if (t.style & ES_NUMBER)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            QObject::connect(e, &QLineEdit::textEdited, e, [this, dialog, id](const QString& s) {
                Act(dialog, [&] { dlg::user::Type(dialog, id, ToBytes(s)); });
            });
            return e;
        }
        case Kind::ComboBox: {
            auto* box = new QComboBox(parent);
            // CBS_DROPDOWNLIST includes the bit of CBS_DROPDOWN, so both type bits are masked and
            // compared; testing the one bit would make plain lists editable too.
            box->setEditable((t.style & CBS_DROPDOWNLIST) == CBS_DROPDOWN);
            // Otherwise Enter would add the typed text to the widget as an item the model does not
            // have.
            box->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(box, &QComboBox::activated, box, [this, dialog, id](int index) {
                Act(dialog, [&] { dlg::user::Select(dialog, id, index); });
            });
            // The edit line exists only once setEditable(true) has run, so this must follow it.
            if (QLineEdit* edit = box->lineEdit()) {
                QObject::connect(edit, &QLineEdit::textEdited, box,
                                 [this, dialog, id](const QString& s) {
                                     Act(dialog, [&] { dlg::user::Type(dialog, id, ToBytes(s)); });
                                 });
            }
            return box;
        }
        case Kind::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode((t.style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                   : (t.style & LBS_EXTENDEDSEL)
                                       ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy(ScrollPolicy(t.style, WS_VSCROLL));
            list->setHorizontalScrollBarPolicy(ScrollPolicy(t.style, WS_HSCROLL));
            list->setFrameShape((t.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setUniformItemSizes(true);
            // Unlike clicked or textEdited, this signal also follows changes made by the program,
            // hence the blockers in Sync and SyncList.
            QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                             [this, dialog, id, list] { ListSelectionChanged(dialog, id, list); });
            return list;
        }
        }
        // A kind without a case still gets a widget, which keeps `widgets` in step with the
        // template's indices.
        return new QWidget(parent);
    }
};

QtDialogView::QtDialogView() : d_(std::make_unique<Impl>()) {}
QtDialogView::~QtDialogView() = default;

void QtDialogView::Open(HWND dialog, HWND owner) {
    const dlg::Template* tpl = dlg::DialogTemplate(dialog);
    if (!tpl) return;
    auto s = std::make_unique<Impl::Shown>();
    s->handle = dialog;
    // The callback holds the plain pointer; Impl owns the window through `shown`, so it outlives
    // the callback.
    Impl* impl = d_.get();
    s->window = std::make_unique<DialogWindow>(
        [impl, dialog] { impl->Act(dialog, [&] { dlg::user::Cancel(dialog); }); });
    QDialog* w = s->window.get();

    QFont font = tpl->font.empty() ? w->font() : QFont(FromBytes(tpl->font));
    font.setPointSize(tpl->pointSize);
    font.setStyleHint(QFont::SansSerif);
    w->setFont(font);
    const BaseUnits units = FontBaseUnits(font);
    // CustomizeWindowHint turns off the default decorations, so the title, system menu and close
    // button appear only when the template's style asks for them.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if (tpl->style & WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (tpl->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    w->setWindowFlags(flags);
    w->setWindowTitle(FromBytes(tpl->caption));
    w->setFixedSize(DialogUnitsToPixels(units, 0, 0, tpl->cx, tpl->cy).size());
    w->setModal(true);

    // In template order, which is the tab order.
    for (const dlg::ControlTemplate& t : tpl->controls) {
        QWidget* widget = d_->Make(dialog, t, w);
        widget->setGeometry(DialogUnitsToPixels(units, t.x, t.y, t.cx, t.cy));
        if (!TakesFocus(t.kind))
            widget->setFocusPolicy(Qt::NoFocus);
        else if (!(t.style & WS_TABSTOP))
            widget->setFocusPolicy(Qt::ClickFocus);
        s->widgets.push_back(widget);
    }
    // A label's mnemonic leads to the next control in tab order, as on Windows.
    s->buddied.assign(tpl->controls.size(), false);
    // A second pass, because a buddy comes later in the template and its widget must already
    // exist.
    for (std::size_t i = 0; i < tpl->controls.size(); ++i) {
        const dlg::ControlTemplate& t = tpl->controls[i];
        if (t.kind == Kind::GroupBox) s->widgets[i]->lower();
        if (t.kind != Kind::Label || (t.style & SS_NOPREFIX) || !HasMnemonic(FromBytes(t.text)))
            continue;
        // Passes over labels, group boxes and controls without WS_TABSTOP. If nothing is left,
        // `buddied` stays false and Sync strips the mark.
        for (std::size_t j = i + 1; j < tpl->controls.size(); ++j) {
            if (TakesFocus(tpl->controls[j].kind) && (tpl->controls[j].style & WS_TABSTOP)) {
                static_cast<QLabel*>(s->widgets[i])->setBuddy(s->widgets[j]);
                s->buddied[i] = true;
                break;
            }
        }
    }
    if (const std::uintptr_t native = win::NativeId(owner)) {
        s->owner.reset(QWindow::fromWinId(WId(native)));
        // Forces the native window into being; before that windowHandle() may be null and there is
        // nothing to give a transient parent.
        w->winId();
        if (QWindow* handle = w->windowHandle()) handle->setTransientParent(s->owner.get());
    }
    // Everything is marked for the first Sync. The entry must be in the map before Flush, which
    // finds it by handle, and the geometry must be set, since the tooltips and drop-down rows are
    // worked out from it.
    for (std::size_t i = 0; i < tpl->controls.size(); ++i)
        s->dirty.insert(int(i));
    d_->shown[dialog] = std::move(s);
    d_->Flush(dialog);
}

void QtDialogView::Run(HWND dialog) {
    Impl::Shown* s = d_->Find(dialog);
    if (!s) return;
    // Shows what changed since Open before the window appears. exec then runs a nested event loop
    // until End calls done, and `s` is not used after it.
    d_->Flush(dialog);
    s->window->exec();
}

void QtDialogView::Changed(HWND dialog, int index) {
    d_->Queue(dialog, index);
}

void QtDialogView::End(HWND dialog) {
    // Ends exec in Run. The widgets stay until Close, and the result 0 is not read.
    if (Impl::Shown* s = d_->Find(dialog)) s->window->done(0);
}

void QtDialogView::Close(HWND dialog) {
    // Destroys the window with its widgets, and with it any flush still queued for it.
    d_->shown.erase(dialog);
}

QDialog* QtDialogView::Window(HWND dialog) const {
    Impl::Shown* s = d_->Find(dialog);
    return s ? s->window.get() : nullptr;
}

QWidget* QtDialogView::Widget(HWND dialog, int id) const {
    Impl::Shown* s = d_->Find(dialog);
    const dlg::Template* tpl = dlg::DialogTemplate(dialog);
    if (!s || !tpl) return nullptr;
    // Where several controls share an id, the first in template order is returned.
    for (std::size_t i = 0; i < tpl->controls.size() && i < s->widgets.size(); ++i)
        if (tpl->controls[i].id == id) return s->widgets[i];
    return nullptr;
}

} // namespace backend
