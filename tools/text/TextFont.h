// TextFont.h - Hershey vector fonts (the .jhf files of Debian's hershey-fonts-data): glyphs as
// pen strokes, and lines of text laid out with them.
//
// A .jhf file has one glyph per record, in character order from the space (32) on: a 5-digit
// number, a 3-digit count of coordinate pairs, then the pairs as two characters each, every
// coordinate the character's code less 'R' (82). The first pair gives the glyph's left and right
// edges; " R" lifts the pen. Long records may go on over several lines.
#pragma once

#include "tools/trace/TraceHatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

struct Glyph {
    int left = 0, right = 0;
    std::vector<Polyline> strokes; // font units, y down
};

struct Font {
    std::vector<Glyph> glyphs; // glyphs[i] is character 32 + i
    const Glyph* Find(unsigned char c) const;
};

// The Hershey faces are some tens of KiB; a font file larger than this is refused unread.
constexpr std::uintmax_t kMaxFontSize = std::uintmax_t(16) << 20;

// Answers "" or what is wrong with the file (a regular file, at most kMaxFontSize bytes).
std::string LoadFont(const std::string& path, Font* out);
std::string ParseFont(const std::string& text, Font* out);

// What a byte of text that is not UTF-8 stands for.
constexpr char32_t kNotUtf8 = 0xFFFD;

// The strokes of the UTF-8 `text` ('\n' starts a new line) in font units: the first line's
// baseline at y = 0, lines `lineHeight` units apart, each line centred on x = 0. A letter of the
// Latin-1 Supplement or Latin Extended-A that the font lacks is written as its base letter
// ("é" as "e", "ß" as "ss") when the font has that; other characters the font lacks are left out
// and added to `missing`, each once, in the order of the text (a byte that is not UTF-8 as
// kNotUtf8). Strokes of neighbouring glyphs that meet (script faces join their letters) are
// joined into one.
std::vector<Polyline> LayOut(const Font& font, const std::string& text, double lineHeight = 40,
                             std::vector<char32_t>* missing = nullptr);

} // namespace trace
