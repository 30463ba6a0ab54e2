// DialogControls.cpp - the controls' messages and the functions that work on controls by id.
#include "platform/windowing/DialogTable.h"

#include "platform/windowing/Window.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>

namespace dlg {

using namespace detail;

namespace {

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

} // namespace

bool detail::MultipleSelection(const Control& c) {
    return (c.tpl->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

void detail::ChooseItem(Control& c, std::intptr_t index) {
    c.curSel = int(index);
    c.text = index >= 0 ? c.items[std::size_t(index)].text : std::string();
}

} // namespace dlg

using namespace dlg;

HWND GetDlgItem(HWND dialog, int id) {
    int index = 0;
    if (!FindIn(dialog, id, &index)) return nullptr;
    return Find(dialog)->handles[std::size_t(index)];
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
    d->view->Changed(d->handle, index);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    if (const Dialog* d = Find(hwnd)) return d->enabled;
    int index = 0;
    const Dialog* d = FindOwnerOf(hwnd, &index);
    return d && d->controls[std::size_t(index)].enabled;
}
