#include "tools/TextFont.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace trace {

const Glyph* Font::Find(unsigned char c) const {
    if (c < 32 || std::size_t(c - 32) >= glyphs.size()) return nullptr;
    return &glyphs[std::size_t(c - 32)];
}

std::string LoadFont(const std::string& path, Font* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be opened";
    std::ostringstream text;
    text << in.rdbuf();
    return ParseFont(text.str(), out);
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

std::vector<Polyline> LayOut(const Font& font, const std::string& text, double lineHeight) {
    std::vector<Polyline> out;
    std::size_t start = 0;
    for (int line = 0; start <= text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<Polyline> strokes;
        double x = 0;
        const double baseline = line * lineHeight;
        for (std::size_t i = start; i < end; ++i) {
            const Glyph* g = font.Find(static_cast<unsigned char>(text[i]));
            if (!g) continue;
            for (const Polyline& s : g->strokes) {
                Polyline moved;
                for (const Pt& p : s)
                    moved.push_back({p.x - g->left + x, p.y + baseline});
                if (!strokes.empty()) {
                    const Pt& last = strokes.back().back();
                    if (std::hypot(last.x - moved.front().x, last.y - moved.front().y) <= 1.5) {
                        strokes.back().insert(strokes.back().end(), moved.begin() + 1, moved.end());
                        continue;
                    }
                }
                strokes.push_back(std::move(moved));
            }
            x += g->right - g->left;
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
