// Text.h - rdr text: handwriting in the pressure format from a Hershey script face.
//
// The text is laid out with the font (TextFont.h), scaled to fit the picture inside a margin and
// written stroke by stroke; the pressure rises on the downstrokes and eases at the start and end
// of every stroke, as a pen's does. A sketch (a picture traced, as line art unless told
// otherwise) may go under the text. The font is read when the drawing is made; the saver never
// needs it.
#pragma once

#include "tools/trace/Trace.h"
#include "tools/trace/TraceDrawing.h"

#include <string>
#include <vector>

namespace trace {

constexpr const char* kDefaultFont = "/usr/share/hershey-fonts/scripts.jhf";

struct TextOptions {
    std::string font = kDefaultFont;
    int width = 600, height = 450;
    double letterHeight = 0; // pixels from the baseline to the top of a capital; 0: fit
    int margin = 30;
    Rgb ink{30, 36, 84};
    std::string sketch;              // a picture drawn below the text, or ""
    Style sketchStyle = Style::Line; // how it is traced
    double sketchSeconds = 40;       // its replay time at the default settings
    double sketchShare = 0.55;       // of the picture's height, below the text
};

// Answers "" and fills `out`, or a message that names what is wrong. TEXT is UTF-8; each
// character the font cannot write, even as its base letter, adds one line to `warnings`.
std::string MakeText(const std::string& text, const TextOptions& options, Drawing* out,
                     std::vector<std::string>* warnings = nullptr);

} // namespace trace
