// TextFont.h - Hershey vector fonts (the .jhf files of Debian's hershey-fonts-data): glyphs as
// pen strokes, and lines of text laid out with them.
//
// A .jhf file has one glyph per record, in character order from the space (32) on: a 5-digit
// number, a 3-digit count of coordinate pairs, then the pairs as two characters each, every
// coordinate the character's code less 'R' (82). The first pair gives the glyph's left and right
// edges; " R" lifts the pen. Long records may go on over several lines.
#pragma once

#include "tools/TraceHatch.h"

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

// Answers "" or what is wrong with the file.
std::string LoadFont(const std::string& path, Font* out);
std::string ParseFont(const std::string& text, Font* out);

// The strokes of `text` ('\n' starts a new line) in font units: the first line's baseline at
// y = 0, lines `lineHeight` units apart, each line centred on x = 0. Characters the font lacks
// are left out. Strokes of neighbouring glyphs that meet (script faces join their letters) are
// joined into one.
std::vector<Polyline> LayOut(const Font& font, const std::string& text, double lineHeight = 40);

} // namespace trace
