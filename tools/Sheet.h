// Sheet.h - rdr sheet: a contact sheet of every drawing in a folder, for people who would
// rather look than read: each drawing replayed through the saver, its final picture scaled
// down, labelled with its file name and its replay time at the default settings.
#pragma once

#include "tools/Png.h"

#include <string>
#include <vector>

namespace trace {

// Writes `text` in the built-in 5 x 7 pixel font, each font pixel `scale` pixels wide, with its
// top left corner at x, y; characters outside 32..126 show as '?'.
void DrawLabel(rdr::Picture* picture, int x, int y, const std::string& text, std::uint32_t colour,
               int scale = 1);
// The width in pixels that DrawLabel gives the text.
int LabelWidth(const std::string& text, int scale = 1);

} // namespace trace
