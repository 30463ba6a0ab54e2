#include "tools/text/TextFont.h"

#include "tools/FileIo.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace trace {

namespace {

// The base letters of U+00C0 to U+017F (Latin-1 Supplement and Latin Extended-A): what a pen
// writes for the letter when the face has no accents, or null for a sign that is no letter;
// 16 a row from U+00C0.
constexpr const char* kBaseLetters[] = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C",     "E", "E",  "E", "E", "I", "I", "I",  "I",
    "D", "N", "O",  "O",  "O", "O", "O",  nullptr, "O", "U",  "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a",  "a",  "a", "a", "ae", "c",     "e", "e",  "e", "e", "i", "i", "i",  "i",
    "d", "n", "o",  "o",  "o", "o", "o",  nullptr, "o", "u",  "u", "u", "u", "y", "th", "y",
    "A", "a", "A",  "a",  "A", "a", "C",  "c",     "C", "c",  "C", "c", "C", "c", "D",  "d",
    "D", "d", "E",  "e",  "E", "e", "E",  "e",     "E", "e",  "E", "e", "G", "g", "G",  "g",
    "G", "g", "G",  "g",  "H", "h", "H",  "h",     "I", "i",  "I", "i", "I", "i", "I",  "i",
    "I", "i", "IJ", "ij", "J", "j", "K",  "k",     "k", "L",  "l", "L", "l", "L", "l",  "L",
    "l", "L", "l",  "N",  "n", "N", "n",  "N",     "n", "'n", "N", "n", "O", "o", "O",  "o",
    "O", "o", "OE", "oe", "R", "r", "R",  "r",     "R", "r",  "S", "s", "S", "s", "S",  "s",
    "S", "s", "T",  "t",  "T", "t", "T",  "t",     "U", "u",  "U", "u", "U", "u", "U",  "u",
    "U", "u", "U",  "u",  "W", "w", "Y",  "y",     "Y", "Z",  "z", "Z", "z", "Z", "z",  "s"};
constexpr char32_t kFirstFolded = 0xC0;
static_assert(std::size(kBaseLetters) == 0x180 - kFirstFolded);

// The next character of UTF-8 text from `i` on; a byte that starts no well-formed sequence (an
// overlong form, a surrogate, a stray continuation byte) is U+FFFD and one byte long.
char32_t NextCharacter(const std::string& text, std::size_t* i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(*i);
    int length = 0;
    char32_t c = 0, least = 0;
    if (b < 0x80) {
        ++*i;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4, c = b & 0x07, least = 0x10000;
    if (length == 0 || *i + std::size_t(length) > text.size()) {
        ++*i;
        return kNotUtf8;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char more = byte(*i + std::size_t(k));
        if ((more & 0xC0) != 0x80) {
            ++*i;
            return kNotUtf8;
        }
        c = (c << 6) | (more & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++*i;
        return kNotUtf8;
    }
    *i += std::size_t(length);
    return c;
}

// A glyph of the face that writes `c`: a blank one stands for a character the face lacks, but
// for the space.
const Glyph* Writable(const Font& font, char c) {
    const Glyph* g = font.Find(static_cast<unsigned char>(c));
    return g && (c == ' ' || !g->strokes.empty()) ? g : nullptr;
}

// The glyphs that write `c`: its own, or those of its base letters; empty when the face has
// neither.
std::vector<const Glyph*> GlyphsOf(const Font& font, char32_t c) {
    if (c < 0x80) {
        if (const Glyph* g = Writable(font, char(c))) return {g};
        return {};
    }
    if (c < kFirstFolded || c - kFirstFolded >= std::size(kBaseLetters)) return {};
    const char* base = kBaseLetters[c - kFirstFolded];
    std::vector<const Glyph*> out;
    for (; base && *base; ++base) {
        const Glyph* g = Writable(font, *base);
        if (!g) return {};
        out.push_back(g);
    }
    return out;
}

} // namespace

const Glyph* Font::Find(unsigned char c) const {
    if (c < 32 || std::size_t(c - 32) >= glyphs.size()) return nullptr;
    return &glyphs[std::size_t(c - 32)];
}

std::string LoadFont(const std::string& path, Font* out) {
    std::string text, problem;
    if (!rdr::ReadLimited(path, kMaxFontSize, &text, &problem)) return problem;
    return ParseFont(text, out);
}

std::string ParseFont(const std::string& text, Font* out) {
    *out = Font();
    std::size_t p = 0;
    const std::size_t n = text.size();
    auto skipLineEnds = [&] {
        while (p < n && (text[p] == '\n' || text[p] == '\r'))
            ++p;
    };
    // The next character of a record, across line breaks.
    auto next = [&](char* c) {
        skipLineEnds();
        if (p >= n) return false;
        *c = text[p++];
        return true;
    };
    skipLineEnds();
    while (p < n) {
        const std::size_t record = out->glyphs.size() + 1;
        std::string head;
        for (int i = 0; i < 8; ++i) {
            char c;
            if (!next(&c)) return "cut off in the header of glyph " + std::to_string(record);
            head.push_back(c);
        }
        int count = 0;
        for (char c : head.substr(5)) {
            if (c == ' ') continue;
            if (c < '0' || c > '9')
                return "glyph " + std::to_string(record) + " has no coordinate count";
            count = count * 10 + (c - '0');
        }
        if (count < 1) return "glyph " + std::to_string(record) + " has no edges";
        Glyph g;
        Polyline stroke;
        for (int i = 0; i < count; ++i) {
            char a, b;
            if (!next(&a) || !next(&b)) return "cut off in glyph " + std::to_string(record);
            if (a < ' ' || a > '~' || b < ' ' || b > '~')
                return "glyph " + std::to_string(record) +
                       " holds a character that is no coordinate";
            if (i == 0) {
                g.left = a - 'R', g.right = b - 'R';
            } else if (a == ' ' && b == 'R') {
                if (stroke.size() >= 2) g.strokes.push_back(stroke);
                stroke.clear();
            } else {
                stroke.push_back({double(a - 'R'), double(b - 'R')});
            }
        }
        if (stroke.size() >= 2) g.strokes.push_back(stroke);
        out->glyphs.push_back(std::move(g));
        // The rest of the record's line (nothing, in a well-formed file).
        while (p < n && text[p] != '\n')
            ++p;
        skipLineEnds();
    }
    if (out->glyphs.empty()) return "holds no glyphs";
    return {};
}

std::vector<Polyline> LayOut(const Font& font, const std::string& text, double lineHeight,
                             std::vector<char32_t>* missing) {
    std::vector<Polyline> out;
    std::size_t start = 0;
    for (int line = 0; start <= text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<Polyline> strokes;
        double x = 0;
        const double baseline = line * lineHeight;
        for (std::size_t i = start; i < end;) {
            const char32_t c = NextCharacter(text, &i);
            const std::vector<const Glyph*> glyphs = GlyphsOf(font, c);
            if (glyphs.empty() && missing &&
                std::find(missing->begin(), missing->end(), c) == missing->end())
                missing->push_back(c);
            for (const Glyph* g : glyphs) {
                for (const Polyline& s : g->strokes) {
                    Polyline moved;
                    for (const Pt& p : s)
                        moved.push_back({p.x - g->left + x, p.y + baseline});
                    if (!strokes.empty()) {
                        const Pt& last = strokes.back().back();
                        if (std::hypot(last.x - moved.front().x, last.y - moved.front().y) <= 1.5) {
                            strokes.back().insert(strokes.back().end(), moved.begin() + 1,
                                                  moved.end());
                            continue;
                        }
                    }
                    strokes.push_back(std::move(moved));
                }
                x += g->right - g->left;
            }
        }
        for (Polyline& s : strokes) {
            for (Pt& p : s)
                p.x -= x / 2;
            out.push_back(std::move(s));
        }
        start = end + 1;
    }
    return out;
}

} // namespace trace
