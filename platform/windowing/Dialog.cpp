// Dialog.cpp - template parser, the table of live dialogs, control messages and the modal run.
//
// Handles: dialog n is kFirstDialog + n * kStride and its control i that plus i + 1, so a
// control's handle leads to its dialog and index without a second table. Nothing keeps a pointer
// into a dialog across a call of the procedure or the view, which may change or end it.
#include "platform/windowing/Dialog.h"

#include "platform/system/Resources.h"
#include "platform/windowing/Window.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace dlg {
namespace {

constexpr std::uintptr_t kFirstDialog = 0x40000000;
constexpr std::uintptr_t kStride = 0x10000;
static_assert(kMaxControls < kStride - 1);

struct Dialog {
    const Template* tpl = nullptr;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    DialogView* view = nullptr;
    std::vector<Control> controls;
    bool enabled = true;
    bool ended = false;
    INT_PTR result = 0;
};

std::map<std::uintptr_t, std::unique_ptr<Dialog>> g_dialogs;
std::uintptr_t g_nextDialog = kFirstDialog;
DialogView* g_view = nullptr;

HWND ToHwnd(std::uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}
std::uintptr_t FromHwnd(HWND h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

Dialog* Find(HWND dialog) {
    auto it = g_dialogs.find(FromHwnd(dialog));
    return it == g_dialogs.end() ? nullptr : it->second.get();
}

// The dialog and control index of a control handle.
Dialog* FindOwnerOf(HWND control, int* index) {
    const std::uintptr_t v = FromHwnd(control);
    if (v < kFirstDialog) return nullptr;
    const std::uintptr_t base = v - (v - kFirstDialog) % kStride;
    const std::uintptr_t slot = v - base;
    Dialog* d = Find(ToHwnd(base));
    if (!d || slot == 0 || slot > d->controls.size()) return nullptr;
    *index = int(slot - 1);
    return d;
}

int IndexOf(const Dialog& d, int id) {
    for (std::size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i].tpl->id == id) return int(i);
    return -1;
}

Control* FindIn(HWND dialog, int id, int* index = nullptr) {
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
    Send(dialog, WM_COMMAND, MAKEWPARAM(id, code), LPARAM(FromHwnd(GetDlgItem(dialog, id))));
}

// ASCII without case; other bytes as they are.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool BeginsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::string FromLParam(LPARAM lp) {
    const char* s = reinterpret_cast<const char*>(lp);
    return s ? std::string(s) : std::string();
}

// Searches from the entry after `start` to the end, then from the top up to `start`.
LRESULT FindItem(const std::vector<Item>& items, WPARAM start, LPARAM lp, bool exact) {
    const std::string text = FromLParam(lp);
    const std::size_t n = items.size();
    const std::intptr_t s = std::intptr_t(start);
    const std::size_t first = (s < 0 || std::size_t(s) >= n) ? 0 : std::size_t(s) + 1;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (first + k) % n;
        const bool match =
            exact ? CompareNoCase(items[i].text, text) == 0 : BeginsNoCase(items[i].text, text);
        if (match) return LRESULT(i);
    }
    return LB_ERR;
}

LRESULT AddItem(Control& c, std::string text, bool sorted) {
    if (c.items.size() >= kMaxItems) return LB_ERRSPACE;
    auto at = c.items.end();
    if (sorted) {
        at = std::upper_bound(
            c.items.begin(), c.items.end(), text,
            [](const std::string& t, const Item& item) { return CompareNoCase(t, item.text) < 0; });
    }
    at = c.items.insert(at, Item{std::move(text), false});
    return LRESULT(at - c.items.begin());
}

bool InRange(const Control& c, WPARAM index) {
    return std::intptr_t(index) >= 0 && std::size_t(index) < c.items.size();
}

LRESULT CopyText(const std::string& text, LPARAM lp) {
    char* out = reinterpret_cast<char*>(lp);
    if (!out) return LB_ERR;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return LRESULT(text.size());
}

bool MultipleSelection(const Control& c) {
    return (c.tpl->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// A list box message; *changed when the control's state changed.
LRESULT ListMessage(Control& c, UINT msg, WPARAM wp, LPARAM lp, bool* changed) {
    switch (msg) {
    case LB_ADDSTRING: {
        const LRESULT r = AddItem(c, FromLParam(lp), (c.tpl->style & LBS_SORT) != 0);
        *changed = r >= 0;
        return r;
    }
    case LB_INSERTSTRING: {
        const std::intptr_t at = std::intptr_t(wp);
        if (at > std::intptr_t(c.items.size())) return LB_ERR;
        if (c.items.size() >= kMaxItems) return LB_ERRSPACE;
        const std::size_t i = at < 0 ? c.items.size() : std::size_t(at);
        c.items.insert(c.items.begin() + std::ptrdiff_t(i), Item{FromLParam(lp), false});
        *changed = true;
        return LRESULT(i);
    }
    case LB_DELETESTRING:
        if (!InRange(c, wp)) return LB_ERR;
        c.items.erase(c.items.begin() + std::ptrdiff_t(wp));
        *changed = true;
        return LRESULT(c.items.size());
    case LB_RESETCONTENT:
        c.items.clear();
        *changed = true;
        return 0;
    case LB_SETSEL: {
        if (!MultipleSelection(c)) return LB_ERR;
        if (std::intptr_t(lp) == -1) {
            for (Item& item : c.items)
                item.selected = wp != 0;
        } else if (lp >= 0 && std::size_t(lp) < c.items.size()) {
            c.items[std::size_t(lp)].selected = wp != 0;
        } else {
            return LB_ERR;
        }
        *changed = true;
        return 0;
    }
    case LB_GETSEL:
        return InRange(c, wp) ? LRESULT(c.items[wp].selected) : LB_ERR;
    case LB_GETTEXT:
        return InRange(c, wp) ? CopyText(c.items[wp].text, lp) : LB_ERR;
    case LB_GETTEXTLEN:
        return InRange(c, wp) ? LRESULT(c.items[wp].text.size()) : LB_ERR;
    case LB_GETCOUNT:
        return LRESULT(c.items.size());
    case LB_FINDSTRING:
        return FindItem(c.items, wp, lp, false);
    case LB_FINDSTRINGEXACT:
        return FindItem(c.items, wp, lp, true);
    case LB_GETSELCOUNT:
        if (!MultipleSelection(c)) return LB_ERR;
        return LRESULT(std::count_if(c.items.begin(), c.items.end(),
                                     [](const Item& item) { return item.selected; }));
    case LB_GETSELITEMS: {
        if (!MultipleSelection(c)) return LB_ERR;
        int* out = reinterpret_cast<int*>(lp);
        if (!out && wp > 0) return LB_ERR;
        LRESULT n = 0;
        for (std::size_t i = 0; i < c.items.size() && std::size_t(n) < wp; ++i)
            if (c.items[i].selected) out[n++] = int(i);
        return n;
    }
    default:
        return 0;
    }
}

void ChooseItem(Control& c, std::intptr_t index) {
    c.curSel = int(index);
    c.text = index >= 0 ? c.items[std::size_t(index)].text : std::string();
}

LRESULT ComboMessage(Control& c, UINT msg, WPARAM wp, LPARAM lp, bool* changed) {
    switch (msg) {
    case CB_ADDSTRING: {
        const LRESULT r = AddItem(c, FromLParam(lp), (c.tpl->style & CBS_SORT) != 0);
        if (r >= 0 && c.curSel >= r) ++c.curSel;
        *changed = r >= 0;
        return r;
    }
    case CB_DELETESTRING:
        if (!InRange(c, wp)) return CB_ERR;
        c.items.erase(c.items.begin() + std::ptrdiff_t(wp));
        if (c.curSel == int(wp))
            c.curSel = -1;
        else if (c.curSel > int(wp))
            --c.curSel;
        *changed = true;
        return LRESULT(c.items.size());
    case CB_RESETCONTENT:
        c.items.clear();
        ChooseItem(c, -1);
        *changed = true;
        return 0;
    case CB_GETCOUNT:
        return LRESULT(c.items.size());
    case CB_GETCURSEL:
        return c.curSel;
    case CB_SETCURSEL:
        if (std::intptr_t(wp) == -1) {
            ChooseItem(c, -1);
            *changed = true;
            return CB_ERR;
        }
        if (!InRange(c, wp)) return CB_ERR;
        ChooseItem(c, std::intptr_t(wp));
        *changed = true;
        return LRESULT(wp);
    case CB_GETLBTEXT:
        return InRange(c, wp) ? CopyText(c.items[wp].text, lp) : CB_ERR;
    case CB_GETLBTEXTLEN:
        return InRange(c, wp) ? LRESULT(c.items[wp].text.size()) : CB_ERR;
    case CB_FINDSTRING:
        return FindItem(c.items, wp, lp, false);
    case CB_SELECTSTRING: {
        const LRESULT i = FindItem(c.items, wp, lp, false);
        if (i == CB_ERR) return CB_ERR;
        ChooseItem(c, i);
        *changed = true;
        return i;
    }
    case CB_GETDROPPEDWIDTH:
        return c.droppedWidth;
    case CB_SETDROPPEDWIDTH:
        c.droppedWidth = int(std::clamp<std::intptr_t>(std::intptr_t(wp), 0, SHRT_MAX));
        *changed = true;
        return c.droppedWidth;
    case CB_GETDROPPEDHEIGHT:
        return c.droppedHeight;
    case CB_SETDROPPEDHEIGHT:
        c.droppedHeight = int(std::clamp<std::intptr_t>(std::intptr_t(wp), 0, SHRT_MAX));
        *changed = true;
        return c.droppedHeight;
    default:
        return 0;
    }
}

// ---- Template text ----

struct Tokens {
    std::vector<std::string> words; // a quoted text keeps its leading quote as a mark
    std::string error;
};

Tokens Split(std::string_view line) {
    Tokens t;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            std::string text = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += line[i++];
            }
            if (!closed) {
                t.error = "a text without its closing quote";
                return t;
            }
            if (text.size() - 1 > kMaxText) {
                t.error = "a text longer than " + std::to_string(kMaxText) + " characters";
                return t;
            }
            t.words.push_back(std::move(text));
        } else {
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"')
                ++i;
            t.words.emplace_back(line.substr(start, i - start));
        }
    }
    return t;
}

bool IsText(const std::string& w) {
    return !w.empty() && w[0] == '"';
}

bool Number(const std::string& w, int low, int high, int* out) {
    int v = 0;
    const char* end = w.data() + w.size();
    const auto [p, ec] = std::from_chars(w.data(), end, v);
    if (ec != std::errc() || p != end || v < low || v > high) return false;
    *out = v;
    return true;
}

enum Scope : unsigned {
    kDialogScope = 1,
    kAnyControl = 2,
    kLabelScope = 4,
    kEditScope = 8,
    kComboScope = 16,
    kListScope = 32
};

struct Flag {
    const char* name;
    DWORD value;
    unsigned scope;
};

const Flag kFlags[] = {
    {"WS_POPUP", WS_POPUP, kDialogScope},
    {"WS_VISIBLE", WS_VISIBLE, kDialogScope},
    {"WS_CAPTION", WS_CAPTION, kDialogScope},
    {"WS_SYSMENU", WS_SYSMENU, kDialogScope},
    {"DS_MODALFRAME", DS_MODALFRAME, kDialogScope},
    {"DS_SETFONT", DS_SETFONT, kDialogScope},
    {"WS_DISABLED", WS_DISABLED, kAnyControl},
    {"WS_BORDER", WS_BORDER, kAnyControl},
    {"WS_VSCROLL", WS_VSCROLL, kAnyControl},
    {"WS_HSCROLL", WS_HSCROLL, kAnyControl},
    {"WS_GROUP", WS_GROUP, kAnyControl},
    {"WS_TABSTOP", WS_TABSTOP, kAnyControl},
    {"SS_NOPREFIX", SS_NOPREFIX, kLabelScope},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL, kEditScope},
    {"ES_NUMBER", ES_NUMBER, kEditScope},
    {"CBS_DROPDOWN", CBS_DROPDOWN, kComboScope},
    {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST, kComboScope},
    {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL, kComboScope},
    {"CBS_SORT", CBS_SORT, kComboScope},
    {"LBS_NOTIFY", LBS_NOTIFY, kListScope},
    {"LBS_SORT", LBS_SORT, kListScope},
    {"LBS_MULTIPLESEL", LBS_MULTIPLESEL, kListScope},
    {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL, kListScope},
    {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT, kListScope},
    {"LBS_DISABLENOSCROLL", LBS_DISABLENOSCROLL, kListScope},
};

struct KindName {
    const char* name;
    Kind kind;
    DWORD style;
    unsigned scope;
};

const KindName kKinds[] = {
    {"PUSHBUTTON", Kind::PushButton, BS_PUSHBUTTON, kAnyControl},
    {"DEFPUSHBUTTON", Kind::DefPushButton, BS_DEFPUSHBUTTON, kAnyControl},
    {"AUTOCHECKBOX", Kind::CheckBox, BS_AUTOCHECKBOX, kAnyControl},
    {"GROUPBOX", Kind::GroupBox, BS_GROUPBOX, kAnyControl},
    {"LTEXT", Kind::Label, SS_LEFT, kLabelScope},
    {"CTEXT", Kind::Label, SS_CENTER, kLabelScope},
    {"RTEXT", Kind::Label, SS_RIGHT, kLabelScope},
    {"EDITTEXT", Kind::Edit, 0, kEditScope},
    {"COMBOBOX", Kind::ComboBox, 0, kComboScope},
    {"LISTBOX", Kind::ListBox, 0, kListScope},
};

// Reads flags from words[from] on into *style; the scope says which flags fit.
bool Flags(const std::vector<std::string>& words, std::size_t from, unsigned scope, DWORD* style,
           std::string* error) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const Flag* f = std::find_if(std::begin(kFlags), std::end(kFlags),
                                     [&](const Flag& x) { return words[i] == x.name; });
        if (f == std::end(kFlags)) {
            *error = "unknown flag " + words[i];
            return false;
        }
        if (!(f->scope & (scope | (scope == kDialogScope ? 0u : unsigned(kAnyControl))))) {
            *error = words[i] + " does not fit this kind";
            return false;
        }
        *style |= f->value;
    }
    return true;
}

bool ParseControl(const std::vector<std::string>& w, ControlTemplate* c, std::string* error) {
    if (w.size() < 8 || !IsText(w[7])) {
        *error = "CONTROL wants id kind x y width height \"text\" flags";
        return false;
    }
    if (!Number(w[1], -1, 65535, &c->id)) {
        *error = "a control id from -1 to 65535";
        return false;
    }
    const KindName* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const KindName& x) { return w[2] == x.name; });
    if (k == std::end(kKinds)) {
        *error = "unknown kind " + w[2];
        return false;
    }
    c->kind = k->kind;
    c->style = k->style;
    int* pos[] = {&c->x, &c->y, &c->cx, &c->cy};
    for (int i = 0; i < 4; ++i) {
        if (!Number(w[3 + std::size_t(i)], 0, SHRT_MAX, pos[i])) {
            *error = "a position or size from 0 to 32767";
            return false;
        }
    }
    c->text = w[7].substr(1);
    if (!Flags(w, 8, k->scope, &c->style, error)) return false;
    if (c->kind == Kind::ComboBox && (c->style & 3) != CBS_DROPDOWN &&
        (c->style & 3) != CBS_DROPDOWNLIST) {
        *error = "a combo box wants CBS_DROPDOWN or CBS_DROPDOWNLIST";
        return false;
    }
    return true;
}

std::map<std::string, std::unique_ptr<Template>>& Cache() {
    static std::map<std::string, std::unique_ptr<Template>> cache;
    return cache;
}

const Template* FindTemplateNamed(const std::string& name) {
    auto& cache = Cache();
    auto it = cache.find(name);
    if (it != cache.end()) return it->second.get();
    std::unique_ptr<Template> t;
    if (const EmbeddedResource* r = res::Find(name)) {
        t = std::make_unique<Template>();
        if (!ParseTemplate(std::string_view(reinterpret_cast<const char*>(r->data), r->size),
                           t.get()))
            t.reset();
    }
    return cache.emplace(name, std::move(t)).first->second.get();
}

} // namespace

bool ParseTemplate(std::string_view text, Template* out, std::string* error) {
    std::string reason;
    Template t;
    bool seen[5] = {}; // DIALOG, SIZE, STYLE, CAPTION, FONT
    std::size_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    auto once = [&](int which, const std::string& word) {
        if (seen[which]) return fail(word + " twice");
        seen[which] = true;
        return true;
    };
    while (!text.empty()) {
        ++lineNo;
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        Tokens tok = Split(line);
        if (!tok.error.empty()) return fail(tok.error);
        const std::vector<std::string>& w = tok.words;
        const std::string& key = w[0];
        if (key == "DIALOG") {
            if (!once(0, key)) return false;
            if (w.size() != 2 || !Number(w[1], 1, 65535, &t.id))
                return fail("DIALOG wants an id from 1 to 65535");
        } else if (key == "SIZE") {
            if (!once(1, key)) return false;
            if (w.size() != 3 || !Number(w[1], 1, SHRT_MAX, &t.cx) ||
                !Number(w[2], 1, SHRT_MAX, &t.cy))
                return fail("SIZE wants a width and a height from 1 to 32767");
        } else if (key == "STYLE") {
            if (!once(2, key)) return false;
            if (!Flags(w, 1, kDialogScope, &t.style, &reason)) return fail(reason);
        } else if (key == "CAPTION") {
            if (!once(3, key)) return false;
            if (w.size() != 2 || !IsText(w[1])) return fail("CAPTION wants one \"text\"");
            t.caption = w[1].substr(1);
        } else if (key == "FONT") {
            if (!once(4, key)) return false;
            if (w.size() != 3 || !Number(w[1], 1, 72, &t.pointSize) || !IsText(w[2]))
                return fail("FONT wants a size from 1 to 72 and a \"name\"");
            t.font = w[2].substr(1);
            t.style |= DS_SETFONT;
        } else if (key == "CONTROL") {
            if (t.controls.size() == kMaxControls)
                return fail("more than " + std::to_string(kMaxControls) + " controls");
            ControlTemplate c;
            if (!ParseControl(w, &c, &reason)) return fail(reason);
            t.controls.push_back(std::move(c));
        } else {
            return fail("unknown keyword " + key);
        }
    }
    if (!seen[0] || !seen[1]) return fail("a template wants DIALOG and SIZE");
    *out = std::move(t);
    return true;
}

const Template* FindTemplate(int id) {
    return FindTemplateNamed("dialog" + std::to_string(id) + ".txt");
}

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

void Reset() {
    g_dialogs.clear();
    g_nextDialog = kFirstDialog;
    g_view = nullptr;
    DefaultInMemory().SetScript(nullptr);
}

} // namespace dlg

using namespace dlg;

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
    HWND focus = nullptr;
    const std::uintptr_t handle = g_nextDialog;
    g_nextDialog += kStride;
    for (std::size_t i = 0; i < tpl->controls.size() && !focus; ++i)
        if (tpl->controls[i].style & WS_TABSTOP) focus = ToHwnd(handle + i + 1);
    DialogView* view = d->view;
    g_dialogs.emplace(handle, std::move(d));
    HWND dialog = ToHwnd(handle);

    view->Open(dialog, owner);
    Send(dialog, WM_INITDIALOG, WPARAM(FromHwnd(focus)), param);
    if (!Ended(dialog)) view->Run(dialog);
    if (!Ended(dialog)) user::Cancel(dialog);
    if (!Ended(dialog)) EndDialogBox(dialog, IDCANCEL);
    Send(dialog, WM_DESTROY, 0, 0);
    view->Close(dialog);
    const INT_PTR result = Find(dialog) ? Find(dialog)->result : IDCANCEL;
    g_dialogs.erase(handle);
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

HWND GetDlgItem(HWND dialog, int id) {
    int index = 0;
    if (!FindIn(dialog, id, &index)) return nullptr;
    return ToHwnd(FromHwnd(dialog) + std::uintptr_t(index) + 1);
}

int GetDlgCtrlID(HWND control) {
    int index = 0;
    const Dialog* d = FindOwnerOf(control, &index);
    return d ? d->tpl->controls[std::size_t(index)].id : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    int index = 0;
    Control* c = FindIn(dialog, id, &index);
    if (!c) return 0;
    bool changed = false;
    LRESULT r = 0;
    if (c->tpl->kind == Kind::ListBox)
        r = ListMessage(*c, msg, wParam, lParam, &changed);
    else if (c->tpl->kind == Kind::ComboBox)
        r = ComboMessage(*c, msg, wParam, lParam, &changed);
    if (changed) Changed(dialog, index);
    return r;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    int index = 0;
    Control* c = FindIn(dialog, id, &index);
    if (!c) return FALSE;
    c->text = text ? text : "";
    Changed(dialog, index);
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const Control* c = FindIn(dialog, id);
    const std::string text = c ? c->text : std::string();
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return UINT(n);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    const Control* c = FindIn(dialog, id);
    if (!c) return 0;
    std::string_view s = c->text;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (isSigned && !s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() ||
        !std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return 0;
    unsigned long long v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    const unsigned long long limit =
        !isSigned ? UINT_MAX : (negative ? 1ull + unsigned(INT_MAX) : unsigned(INT_MAX));
    if (ec != std::errc() || p != s.data() + s.size() || v > limit) return 0;
    if (translated) *translated = TRUE;
    return negative ? UINT(0u - unsigned(v)) : UINT(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    int index = 0;
    Control* c = FindIn(dialog, id, &index);
    if (!c || c->tpl->kind != Kind::CheckBox) return FALSE;
    c->checked = check == BST_CHECKED;
    Changed(dialog, index);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const Control* c = FindIn(dialog, id);
    return c && c->tpl->kind == Kind::CheckBox && c->checked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (Dialog* d = Find(hwnd)) {
        const BOOL wasDisabled = !d->enabled;
        d->enabled = enable != FALSE;
        d->view->Changed(hwnd, -1);
        return wasDisabled;
    }
    int index = 0;
    Dialog* d = FindOwnerOf(hwnd, &index);
    if (!d) return FALSE;
    Control& c = d->controls[std::size_t(index)];
    const BOOL wasDisabled = !c.enabled;
    c.enabled = enable != FALSE;
    HWND dialog = ToHwnd(FromHwnd(hwnd) - std::uintptr_t(index) - 1);
    d->view->Changed(dialog, index);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    if (const Dialog* d = Find(hwnd)) return d->enabled;
    int index = 0;
    const Dialog* d = FindOwnerOf(hwnd, &index);
    return d && d->controls[std::size_t(index)].enabled;
}
