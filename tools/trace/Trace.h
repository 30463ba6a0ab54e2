// Trace.h - rdr trace: a picture becomes a drawing that replays as if an artist drew it.
//
// The picture is scaled to the drawing's size. The sheet is toned (FillPaper) to the colour most
// of the picture is near when the parts lighter than it can be laid back in the time; those
// lights go first, edge to edge; in colour and soft drawings the areas far from the sheet's
// colour follow, covered in their own colour with broad strokes side by side, in the time the
// lights leave. Then layers of strokes follow the picture's structure field
// (TracePaint.h), broad to fine, the later ones crossing the first and going where the picture
// is still unlike the paper; graphite hatches with the darken brush, pressing harder and closer
// in the darks. Outlines of varied weight follow the strongest edges on their darker side. The
// first layer's spacing is chosen so that the pace model of TracePace.h meets the asked time;
// the later layers take the strokes that bring most until their share of it is used. Then
// rounds of strokes go where the paper, as the brush engine really leaves it (TraceSim.h), is
// still unlike the picture, broad to fine, each steered along the picture's tone; specks of the
// sheet left in the lights are closed. The planned layers get all of the time, or less of it and
// the rounds the rest: the tracer keeps the drawing that comes closest to the picture as a viewer
// sees it from a step back. The same picture and options always give the same bytes.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceImage.h"
#include "tools/trace/TracePace.h"

#include <string>
#include <vector>

namespace trace {

enum class Style {
    Colour, // coloured pencil: strokes of the picture's colours, outlines
    Pencil, // graphite hatching by tone on a rubbed ground, lights lifted out, outlines
    Soft,   // broad soft graphite on a toned sheet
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

// What rdr trace --score measures at a quarter of each side, worked out without the saver.
double QuarterLikeness(const Image& picture, const Drawing& drawing);

// The likeness that the drawings of a style are meant to reach at the default detail and time.
double LikenessGoal(Style style);

} // namespace trace
