// DialogTemplate.cpp - the text of dialog templates: its parser and the parsed resources.
#include "platform/windowing/DialogTable.h"

#include "platform/system/Resources.h"
#include "platform/windowing/Window.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <memory>

namespace dlg {
namespace {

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

} // namespace

const Template* detail::FindTemplateNamed(const std::string& name) {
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
    return detail::FindTemplateNamed("dialog" + std::to_string(id) + ".txt");
}

} // namespace dlg
