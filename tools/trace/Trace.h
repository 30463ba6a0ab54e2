// Trace.h - rdr trace: a picture becomes a drawing that replays as if an artist drew it.
//
// The picture is scaled to the drawing's size and split into areas of like colour (k-means in
// L*a*b*, cleaned of specks). The areas are laid from light to dark and large to small with
// zig-zag hatching strokes; busy areas get the texture brush with three of their colours, and
// where the picture is darker than its area, darken-brush cross-hatching shades it. Edges are
// followed into outlines, and neighbouring areas of like colour are smudged into each other.
// The soft style lays the same areas in graphite on a sheet toned to the picture's light end,
// smudged more across their seams; the pencil and line styles hatch graphite greys by tone. The
// drawing keeps to a replay time: the spacing of the hatching and the amount of outline are chosen
// so that the pace model of TracePace.h meets it. The same picture and options always give the same
// bytes.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceImage.h"
#include "tools/trace/TracePace.h"

#include <string>
#include <vector>

namespace trace {

enum class Style {
    Colour, // coloured pencil: areas of colour, shading, outlines
    Pencil, // graphite hatching by tone, outlines
    Soft,   // areas of graphite on a toned sheet, smudged into soft shading
    Line,   // line art: outlines of several weights, a little tone in the darkest parts
};

// "colour", "pencil", "soft", "line"; false for any other name.
bool ParseStyle(const std::string& name, Style* out);
const char* StyleName(Style style);

struct TraceOptions {
    int width = 0, height = 0; // 0: the picture's proportions within 600 x 450
    int detail = 3;            // 1 (broad) to 5 (fine)
    Style style = Style::Colour;
    double seconds = 120; // replay time at `pace`
    bool pressure = true; // the pressure format; false: the plain format
    bool texture = false; // the broadest layer laid with the texture brush
    PaceSettings pace;
};

// The largest size that the default fits a picture into: the paper with its shadow on a
// 640 x 480 screen.
constexpr int kDefaultWidth = 600, kDefaultHeight = 450;

// The drawing's size for a picture of w x h under the options.
void TraceSize(int w, int h, const TraceOptions& options, int* outW, int* outH);

Drawing Trace(const Image& picture, const TraceOptions& options);

} // namespace trace
