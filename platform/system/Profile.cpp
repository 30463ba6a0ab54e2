// Profile.cpp - the private profile functions over a settings file read whole into memory.
//
// Every call reads the file afresh, as the Windows functions do for a file of their own: a run
// of the saver and a run of the dialog share nothing but the file. Only the reads of a batch
// (profile::ReadBatch) share one reading, indexed by section and key, so that a selection of
// thousands of keys is not read thousands of times. Writes splice the new bytes into the text,
// so that every line a write does not change is kept byte for byte.
#include "platform/system/Profile.h"

#include "platform/system/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// A larger file is not a settings file: reads see its first part, writes leave it alone.
constexpr std::size_t kMaxFileSize = std::size_t(4) << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}

using files::EqualNoCase;

// One line: its text is [begin, end), its line end (LF, CRLF, CR or none) [end, next).
struct Line {
    std::size_t begin = 0, end = 0, next = 0;
};

class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(Line& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::size_t next = end;
        if (next < text_.size() && text_[next] == '\r') ++next;
        if (next < text_.size() && text_[next] == '\n') ++next;
        line = Line{pos_, end, next};
        pos_ = next;
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

enum class Kind { Other, Blank, Section, Key };

struct Entry {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key, trimmed
    std::string_view value;  // trimmed, quotes kept
    std::size_t valueAt = 0; // offset in the line of the byte after '='
};

Entry Classify(std::string_view line) {
    // An editor's byte order mark must not hide the first section.
    std::size_t bom = line.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string_view t = TrimLeft(line.substr(bom));
    std::size_t lead = line.size() - t.size();
    if (t.empty()) return {Kind::Blank};
    if (t[0] == ';') return {};
    if (t[0] == '[') {
        std::size_t close = t.find(']');
        if (close != std::string_view::npos) return {Kind::Section, Trim(t.substr(1, close - 1))};
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    return {Kind::Key, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), lead + eq + 1};
}

// Where a section and a key stand in the text.
struct Place {
    bool section = false;       // the first section of that name
    std::size_t sectionAt = 0;  // its header line
    std::size_t sectionEnd = 0; // the end of its last line
    Line last;                  // its last line that is not blank (the header at least)
    bool key = false;           // the key's first line in that section
    Line keyLine;
    std::size_t valueAt = 0; // offset in the text of the byte after '='
    std::string_view value;
};

// With a null key only the section is looked for.
Place Locate(std::string_view text, std::string_view section, const char* key) {
    Place place;
    Lines lines(text);
    Line line;
    while (lines.Next(line)) {
        Entry e = Classify(text.substr(line.begin, line.end - line.begin));
        if (e.kind == Kind::Section) {
            if (place.section) break;
            if (!EqualNoCase(e.name, section)) continue;
            place.section = true;
            place.sectionAt = line.begin;
        }
        if (!place.section) continue;
        place.sectionEnd = line.next;
        if (e.kind != Kind::Blank) place.last = line;
        if (e.kind == Kind::Key && key && !place.key && EqualNoCase(e.name, key)) {
            place.key = true;
            place.keyLine = line;
            place.valueAt = line.begin + e.valueAt;
            place.value = e.value;
        }
    }
    return place;
}

// The file's bytes, at most kMaxFileSize + 1 of them; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& text) {
    std::FILE* f = files::Open(path, "rb");
    if (!f) return false;
    text.clear();
    char chunk[65536];
    while (text.size() <= kMaxFileSize) {
        std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        text.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// One pair of enclosing quotes, double or single, is not part of the value.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A settings file as one read found it: for the first section of each name, the value of the
// first line of each key (names folded, values trimmed with their quotes), viewing `text`.
struct Parsed {
    std::string path;
    bool read = false;
    std::string text;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> sections;
};

std::size_t g_parses = 0;
int g_batchDepth = 0;
std::unique_ptr<Parsed> g_batch; // the batch's reading of its file

std::unique_ptr<Parsed> Parse(const std::string& path) {
    ++g_parses;
    auto parsed = std::make_unique<Parsed>();
    parsed->path = path;
    parsed->read = ReadFile(path, parsed->text);
    if (!parsed->read) return parsed;
    std::string_view view(parsed->text.data(), std::min(parsed->text.size(), kMaxFileSize));
    std::unordered_map<std::string, std::string_view>* section = nullptr;
    Lines lines(view);
    Line line;
    while (lines.Next(line)) {
        Entry e = Classify(view.substr(line.begin, line.end - line.begin));
        if (e.kind == Kind::Section) {
            // A later section of the same name is never looked at.
            auto [at, added] = parsed->sections.try_emplace(Folded(e.name));
            section = added ? &at->second : nullptr;
        } else if (e.kind == Kind::Key && section) {
            section->try_emplace(Folded(e.name), e.value);
        }
    }
    return parsed;
}

// The reading that a read uses: the batch's when it is of the same file, else a new one.
const Parsed& Reading(const std::string& path, std::unique_ptr<Parsed>& own) {
    if (g_batchDepth > 0) {
        if (!g_batch || g_batch->path != path) g_batch = Parse(path);
        return *g_batch;
    }
    own = Parse(path);
    return *own;
}

// The value of a key, if the file, the section and the key are there.
bool Lookup(LPCSTR section, LPCSTR key, LPCSTR file, std::unique_ptr<Parsed>& own,
            std::string_view& value) {
    if (!section || !key || !file) return false;
    const Parsed& parsed = Reading(profile::ResolvePath(file), own);
    if (!parsed.read) return false;
    const auto s = parsed.sections.find(Folded(section));
    if (s == parsed.sections.end()) return false;
    const auto k = s->second.find(Folded(key));
    if (k == s->second.end()) return false;
    value = Unquote(k->second);
    return true;
}

// The first line end of the text, so that added lines look like the rest; LF for a new file.
std::string_view LineEndOf(std::string_view text) {
    std::size_t i = text.find_first_of("\r\n");
    if (i == std::string_view::npos || text[i] == '\n') return "\n";
    return text.substr(i + 1, 1) == "\n" ? "\r\n" : "\r";
}

bool EndsWithLineEnd(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// True for an empty text too: a new file needs no separating line.
bool EndsWithBlankLine(std::string_view text) {
    Lines lines(text);
    Line line, last;
    while (lines.Next(line))
        last = line;
    return Trim(text.substr(last.begin, last.end - last.begin)).empty();
}

bool HasLineBreak(LPCSTR s) {
    return s && std::strpbrk(s, "\r\n");
}

// The new text of the file, or false when nothing changes.
bool Edit(std::string_view text, LPCSTR section, LPCSTR key, LPCSTR value, std::string& out) {
    Place place = Locate(text, section, key);
    std::string_view eol = LineEndOf(text);
    if (!key) { // delete the section
        if (!place.section) return false;
        out.assign(text.substr(0, place.sectionAt));
        out.append(text.substr(place.sectionEnd));
        return true;
    }
    if (!value) { // delete the key
        if (!place.key) return false;
        out.assign(text.substr(0, place.keyLine.begin));
        out.append(text.substr(place.keyLine.next));
        return true;
    }
    if (place.key) {
        out.assign(text.substr(0, place.valueAt));
        out.append(value);
        out.append(text.substr(place.keyLine.end));
    } else if (place.section) {
        // After the section's last line that is not blank, so that blank lines keep
        // separating it from the next section.
        out.assign(text.substr(0, place.last.next));
        if (place.last.next == place.last.end) out.append(eol);
        out.append(key).append("=").append(value).append(eol);
        out.append(text.substr(place.last.next));
    } else {
        // A new section goes at the end, after a blank line.
        out.assign(text);
        if (!EndsWithLineEnd(text) && !text.empty()) out.append(eol);
        if (!EndsWithBlankLine(text)) out.append(eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    return out != text;
}

// Writes of values to keys of one section, in one pass over the text: the text that as many
// Edits in their order would make. A key's first line in the section takes the last value
// written to it; keys the section lacks follow its last line that is not blank, in the order
// of their first writes, spelled as first written; a missing section goes at the end.
struct KeyValue {
    std::string_view key, value;
};
bool SetKeys(std::string_view text, std::string_view section, const std::vector<KeyValue>& writes,
             std::string& out) {
    struct Key {
        std::string_view spelled, value;
        bool found = false;
        std::size_t valueAt = 0, end = 0;
    };
    std::vector<Key> keys;
    std::unordered_map<std::string, std::size_t> index;
    for (const KeyValue& w : writes) {
        auto [at, added] = index.try_emplace(Folded(w.key), keys.size());
        if (added) keys.push_back({w.key, w.value});
        keys[at->second].value = w.value;
    }
    bool inSection = false, sectionFound = false;
    Line last;
    Lines lines(text);
    Line line;
    while (lines.Next(line)) {
        Entry e = Classify(text.substr(line.begin, line.end - line.begin));
        if (e.kind == Kind::Section) {
            if (sectionFound) break;
            if (!EqualNoCase(e.name, section)) continue;
            inSection = sectionFound = true;
        }
        if (!inSection) continue;
        if (e.kind != Kind::Blank) last = line;
        if (e.kind != Kind::Key) continue;
        const auto at = index.find(Folded(e.name));
        if (at == index.end() || keys[at->second].found) continue;
        Key& k = keys[at->second];
        k.found = true;
        k.valueAt = line.begin + e.valueAt;
        k.end = line.end;
    }
    const std::string_view eol = LineEndOf(text);
    std::string added;
    for (const Key& k : keys) {
        if (k.found) continue;
        added.append(k.spelled).append("=").append(k.value).append(eol);
    }
    std::vector<const Key*> replaced;
    for (const Key& k : keys)
        if (k.found) replaced.push_back(&k);
    std::sort(replaced.begin(), replaced.end(),
              [](const Key* a, const Key* b) { return a->valueAt < b->valueAt; });
    out.clear();
    std::size_t copied = 0;
    for (const Key* k : replaced) {
        out.append(text.substr(copied, k->valueAt - copied)).append(k->value);
        copied = k->end;
    }
    if (sectionFound) {
        out.append(text.substr(copied, last.next - copied));
        if (!added.empty() && last.next == last.end) out.append(eol);
        out.append(added);
        out.append(text.substr(last.next));
    } else {
        out.append(text.substr(copied));
        if (!added.empty()) {
            if (!EndsWithLineEnd(text) && !text.empty()) out.append(eol);
            if (!EndsWithBlankLine(text)) out.append(eol);
            out.append("[").append(section).append("]").append(eol).append(added);
        }
    }
    return out != text;
}

// A symbolic link at the name is followed only to a settings file of the user's own: a regular
// file that the user owns and whose name ends in ".ini", as a linked settings file is.
bool IsOwnSettingsFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    constexpr std::string_view kExtension = ".ini";
    return path.size() > kExtension.size() &&
           EqualNoCase(std::string_view(path).substr(path.size() - kExtension.size()), kExtension);
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file that a write replaces: the name, or the target of a link there to a settings file of
// the user's own. Any other link is replaced by the new file, its target left alone.
std::string WriteTarget(const std::string& path, bool* replacesLink) {
    *replacesLink = false;
    if (!IsLink(path)) return path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string target = real;
        std::free(real);
        if (IsOwnSettingsFile(target)) return target;
    }
    *replacesLink = true;
    return path;
}

// Makes the edits in order, as that many writes would, and replaces the file once: all of them
// or none.
bool WriteEdits(const std::string& file, const std::vector<profile::KeyWrite>& edits) {
    // Whatever happens, the next read sees the file as it is now.
    g_batch.reset();
    for (const profile::KeyWrite& e : edits) {
        // A line break would make lines of its own: such a write could not be read back.
        if (!e.section || HasLineBreak(e.section) || HasLineBreak(e.key) || HasLineBreak(e.value)) {
            errno = EINVAL;
            return false;
        }
    }
    bool replacesLink = false;
    const std::string path = WriteTarget(files::Resolve(file), &replacesLink);
    std::string text;
    if (files::Exists(path) && (!ReadFile(path, text) || text.size() > kMaxFileSize)) {
        // A file that cannot be read whole cannot be rewritten without losing lines; what a link
        // that is not followed leads to is not ours to keep.
        if (!replacesLink) {
            if (text.size() > kMaxFileSize) errno = EFBIG;
            return false;
        }
        text.clear();
    }
    bool changed = false;
    std::string edited;
    // Values written to one section one after another, as a dialog writes a selection, go in in
    // one pass: an Edit each would take the square of a long selection's length.
    for (std::size_t i = 0; i < edits.size();) {
        std::vector<KeyValue> run;
        std::size_t j = i;
        for (; j < edits.size() && edits[j].key && edits[j].value &&
               EqualNoCase(edits[j].section, edits[i].section);
             ++j)
            run.push_back({edits[j].key, edits[j].value});
        const bool edit = run.empty()
                              ? Edit(text, edits[i].section, edits[i].key, edits[i].value, edited)
                              : SetKeys(text, edits[i].section, run, edited);
        i = run.empty() ? i + 1 : j;
        if (!edit) continue;
        text.swap(edited);
        changed = true;
    }
    if (!changed) return true;
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) files::MakeDirectories(path.substr(0, slash));
    return files::WriteAtomically(path, text.data(), text.size());
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file) {
    if (!out || size == 0) return 0;
    std::unique_ptr<Parsed> own;
    std::string_view value;
    if (!Lookup(section, key, file, own, value)) {
        // Windows drops a default's trailing blanks.
        value = def ? std::string_view(def) : std::string_view();
        while (!value.empty() && IsBlank(value.back()))
            value.remove_suffix(1);
    }
    // The caller sees a C string: an embedded NUL ends the value.
    value = value.substr(0, value.find('\0'));
    std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    // A null default gives an empty view without data, which memcpy must not see.
    if (n > 0) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return DWORD(n);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
    std::unique_ptr<Parsed> own;
    std::string_view value;
    if (!Lookup(section, key, file, own, value)) return UINT(def);
    value = TrimLeft(value);
    bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) value.remove_prefix(1);
    UINT n = 0; // wraps modulo 2^32, as the Windows function does
    for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n * 10 + UINT(c - '0');
    }
    return negative ? 0u - n : n;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!file) return FALSE;
    return WriteEdits(profile::ResolvePath(file), {{section, key, value}}) ? TRUE : FALSE;
}

namespace profile {

std::string ResolvePath(const std::string& file) {
    if (file.find_first_of("/\\") != std::string::npos) return files::Normalise(file);
    return files::ConfigDir() + files::kSeparator + file;
}

ReadBatch::ReadBatch() {
    ++g_batchDepth;
}

ReadBatch::~ReadBatch() {
    if (--g_batchDepth == 0) g_batch.reset();
}

std::size_t Parses() {
    return g_parses;
}

bool WriteAll(LPCSTR file, const std::vector<KeyWrite>& writes) {
    return file && WriteEdits(ResolvePath(file), writes);
}

void RemoveStaleTemporaries(LPCSTR file) {
    const std::string path = files::Resolve(ResolvePath(file));
    bool replacesLink = false;
    for (const std::string& name : {path, WriteTarget(path, &replacesLink)}) {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        files::RemoveStaleTemporaries(folder, {std::string_view(name).substr(slash + 1)});
    }
}

void Reset() {
    g_batchDepth = 0;
    g_batch.reset();
}

} // namespace profile
