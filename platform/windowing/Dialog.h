// Dialog.h - dialog templates, modal dialogs and their controls.
//
// Dialog.cpp runs a dialog and holds the views, DialogTemplate.cpp reads templates,
// DialogControls.cpp answers the controls' messages, DialogUser.cpp does what a user does, and
// DialogTable.* finds the live dialogs and controls by handle.
//
// A template is text (resources/dialog<id>.txt): a caption, a font, a size and the controls in
// tab order, each with an id, a kind, a position in dialog units, a text and style flags.
// DialogBoxParamA makes a dialog from it, sends WM_INITDIALOG to the dialog procedure, runs until
// the procedure calls EndDialogBox, sends WM_DESTROY and answers the result. The procedure works
// on its controls by id, with the messages and helpers of Windows below.
//
// The controls' state lives here, in one model that both implementations of DialogView share:
// the in-memory one (the default: tests drive it through dlg::user) and the Qt widgets of the Qt
// backend, which show the model and turn what the user does into the same dlg::user actions.
//
// Dialog and control handles come from the window table (win::NewObjectHandle) but are no
// windows: IsWindow and the other window functions do not know them. Closing a dialog is
// EndDialogBox, not EndDialog: that name is the saver's dialog bracket (host/Password.h).
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using INT_PTR = std::intptr_t;
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// Window and dialog styles.
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD DS_SETFONT = 0x0040u;
constexpr DWORD DS_MODALFRAME = 0x0080u;
// Control styles; the low bits mean different things for each kind of control.
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD SS_CENTER = 0x0001u;
constexpr DWORD SS_RIGHT = 0x0002u;
constexpr DWORD SS_NOPREFIX = 0x0080u;
constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
constexpr DWORD ES_NUMBER = 0x2000u;
constexpr DWORD CBS_DROPDOWN = 0x0002u;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003u;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040u;
constexpr DWORD CBS_SORT = 0x0100u;
constexpr DWORD LBS_NOTIFY = 0x0001u;
constexpr DWORD LBS_SORT = 0x0002u;
constexpr DWORD LBS_MULTIPLESEL = 0x0008u;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100u;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800u;
constexpr DWORD LBS_DISABLENOSCROLL = 0x1000u;

// Notification codes, the high word of a WM_COMMAND's wParam.
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;

constexpr DWORD BS_PUSHBUTTON = 0x0000u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003u;
constexpr DWORD BS_GROUPBOX = 0x0007u;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// List box messages. Texts are zero-terminated; LB_GETTEXT copies LB_GETTEXTLEN + 1 bytes.
constexpr UINT LB_ADDSTRING = 0x0180;    // lParam text -> index (sorted place with LBS_SORT)
constexpr UINT LB_INSERTSTRING = 0x0181; // wParam index (-1: the end), lParam text -> index
constexpr UINT LB_DELETESTRING = 0x0182; // wParam index -> entries left
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;     // wParam highlight, lParam index (-1: every entry)
constexpr UINT LB_GETSEL = 0x0187;     // wParam index -> highlighted
constexpr UINT LB_GETTEXT = 0x0189;    // wParam index, lParam buffer -> length
constexpr UINT LB_GETTEXTLEN = 0x018A; // wParam index -> length
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_FINDSTRING = 0x018F;  // wParam start (-1: top), lParam prefix -> index
constexpr UINT LB_GETSELCOUNT = 0x0190; // multiple selection only
constexpr UINT LB_GETSELITEMS = 0x0191; // wParam room, lParam int array -> indexes stored
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2; // more than kMaxItems entries

// Combo box messages; the edit field is the control's text (GetDlgItemTextA, SetDlgItemTextA).
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;   // wParam start (-1: top), lParam prefix -> index
constexpr UINT CB_SELECTSTRING = 0x014D; // as CB_FINDSTRING, and selects what it finds
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160; // wParam pixels; 0: the control's width
// Ours: Windows sizes a combo box's window to include its list; here the list's height in
// pixels, edit field included, is a setting of the control (0: the view's choice).
constexpr UINT CB_GETDROPPEDHEIGHT = 0x0170;
constexpr UINT CB_SETDROPPEDHEIGHT = 0x0171;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

// A dialog from the template resource `name` (an integer id finds "dialog<id>.txt") owned by
// `owner` (may be null or a foreign window). Answers the EndDialogBox result, or -1 when the
// template is missing or cannot be read.
INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
namespace dlg {
struct Template;
}
// The same from a template in memory, which must outlive the dialog.
INT_PTR DialogBoxIndirectParamA(HINSTANCE inst, const dlg::Template* tpl, HWND owner, DLGPROC proc,
                                LPARAM param);
// Ends the modal run of `dialog` with `result` once the procedure returns; the dialog is then
// hidden, gets WM_DESTROY and goes. FALSE for a handle that is not a live dialog.
BOOL EndDialogBox(HWND dialog, INT_PTR result);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 characters and a terminator; answers the characters copied.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text as a decimal number: blanks around it, a minus sign only when isSigned.
// Anything else, or a number out of range, answers 0 with *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// For dialogs and their controls; answers whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

namespace dlg {

enum class Kind {
    PushButton,
    DefPushButton,
    CheckBox, // automatic: a click toggles it
    GroupBox,
    Label, // SS_LEFT, SS_CENTER or SS_RIGHT
    Edit,
    ComboBox,
    ListBox,
};

struct ControlTemplate {
    int id = -1;
    Kind kind = Kind::Label;
    DWORD style = 0;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

struct Template {
    int id = 0;
    std::string caption;
    std::string font;
    int pointSize = 8;
    DWORD style = 0;
    int cx = 0, cy = 0; // dialog units
    std::vector<ControlTemplate> controls;
};

// Reads a template's text. False, with the line and the reason in `error`, for anything that is
// not one: an unknown keyword, kind or flag, a flag of another kind of control, a number out of
// range (positions 0 to 32767), an unterminated text, too many controls (kMaxControls), a text
// longer than kMaxText.
constexpr std::size_t kMaxControls = 255;
constexpr std::size_t kMaxText = 1024;
// Entries of one list or combo box, and characters of an edit field that the user types.
constexpr std::size_t kMaxItems = 100000;
constexpr std::size_t kMaxEditText = 32767;
bool ParseTemplate(std::string_view text, Template* out, std::string* error = nullptr);
// The template resource "dialog<id>.txt", parsed once; null when missing or unreadable.
const Template* FindTemplate(int id);

// One control's state, as the program and the user leave it.
struct Item {
    std::string text;
    bool selected = false; // highlighted (list boxes)
};
struct Control {
    const ControlTemplate* tpl = nullptr;
    std::string text;        // caption of a button or label; an edit field's text
    std::vector<Item> items; // list and combo box entries
    int curSel = -1;         // combo box: the chosen entry
    bool checked = false;    // check box
    bool enabled = true;
    int droppedWidth = 0;  // combo box, pixels; 0: the control's width
    int droppedHeight = 0; // combo box, pixels; 0: the view's choice
};

// Where a template shows: the in-memory view (the default) or toolkit widgets. The dialog layer
// calls Open before WM_INITDIALOG, Run for the modal run, Changed whenever the program changes a
// control (its index in the template; -1 for the dialog itself), End from EndDialogBox (Run
// returns after it) and Close after WM_DESTROY. A dialog that Run leaves open is closed as the
// Escape key would (WM_COMMAND IDCANCEL), and ended with IDCANCEL if the procedure does not.
class DialogView {
  public:
    virtual ~DialogView() = default;
    virtual void Open(HWND dialog, HWND owner) = 0;
    virtual void Run(HWND dialog) = 0;
    virtual void Changed(HWND dialog, int index) = 0;
    virtual void End(HWND dialog) = 0;
    virtual void Close(HWND dialog) = 0;
};

// No screen: Run calls the script given for the next dialog (once), if any.
class InMemoryView : public DialogView {
  public:
    void SetScript(std::function<void(HWND)> script) { script_ = std::move(script); }
    void Open(HWND, HWND) override {}
    void Run(HWND dialog) override;
    void Changed(HWND, int) override {}
    void End(HWND) override {}
    void Close(HWND) override {}

  private:
    std::function<void(HWND)> script_;
};

InMemoryView& DefaultInMemory();
DialogView& GetView();
void SetView(DialogView* view); // null: the in-memory view

// The live dialogs' templates and state, for views and tests. Null or empty for a handle that is
// not a live dialog, an index out of range or an id that no control has.
bool IsDialog(HWND hwnd);
const Template* DialogTemplate(HWND dialog);
HWND DialogOwner(HWND dialog);
bool DialogEnabled(HWND dialog);
bool Ended(HWND dialog);
int ControlCount(HWND dialog);
const Control* ControlAt(HWND dialog, int index);
const Control* FindControl(HWND dialog, int id); // the first control with that id
std::vector<std::string> Items(HWND dialog, int id);
std::vector<int> Selection(HWND dialog, int id); // highlighted list entries, ascending
std::string Text(HWND dialog, int id);

// What a user does, with the notifications that the control sends (WM_COMMAND with the code in
// the high word of wParam and the control in lParam). Each answers false, doing nothing, for a
// control that is missing, of another kind, or disabled (of a disabled dialog too).
namespace user {
// A button: BN_CLICKED. A check box toggles first.
bool Click(HWND dialog, int id);
// An edit field or the edit field of a combo box: the new text, then EN_CHANGE or CBN_EDITCHANGE.
bool Type(HWND dialog, int id, const std::string& text);
// A list box entry highlighted or not (LBN_SELCHANGE with LBS_NOTIFY); a combo box entry chosen
// (its text in the edit field, CBN_SELCHANGE). `selected` is ignored for combo boxes.
bool Select(HWND dialog, int id, int index, bool selected = true);
// The Escape key and closing the window: WM_COMMAND IDCANCEL. The Enter key: the default
// button's command.
bool Cancel(HWND dialog);
bool Enter(HWND dialog);
} // namespace user

// Closes every dialog without messages and puts back the in-memory view (tests).
void Reset();

} // namespace dlg
