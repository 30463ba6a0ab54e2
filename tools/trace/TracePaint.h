// TracePaint.h - strokes that follow the form of a picture, laid layer over layer as a hand
// builds tone.
//
// The direction of the strokes comes from the structure tensor of the picture's luminance: along
// an edge or a gradient the strokes run with it (the edge tangent), in flat parts they keep to
// the hand's own slant. Each layer seeds strokes at an even spacing (Jobard and Lefer's evenly
// spaced streamlines) where the picture is still darker (or, on a toned sheet, of another colour)
// than what is laid so far, and grows each stroke both ways until it would come too close to
// another, turn sharply, leave the picture, run into a colour unlike its own, or cover a part
// that is lighter than itself (so light shapes stay light). Every stroke takes the picture's
// colour along it (graphite: its grey). A model of the paper keeps count of what has been laid,
// so the next layer knows what is still missing.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceHatch.h"
#include "tools/trace/TraceImage.h"

#include <array>
#include <deque>
#include <vector>

namespace trace {

// The edge tangent of a grey picture at every pixel, as a unit vector (tx, ty).
struct Field {
    int width = 0, height = 0;
    std::vector<float> tx, ty;
    // `scale`: the blur of the tensor (larger: smoother directions); `slant`: the direction in
    // degrees that flat parts take.
    static Field Of(const Grey& luma, double scale, double slant);
    void At(double x, double y, double* outX, double* outY) const;
};

// Three channels, 0..255, row by row.
struct Colours {
    int width = 0, height = 0;
    std::array<Grey, 3> c;
    static Colours Of(const Image& im);
    Colours Blurred(double sigma) const;
    Rgb At(int x, int y) const;
    double Luma(int x, int y) const;
};

// One layer of strokes.
struct Layer {
    double spacing = 6;    // between neighbouring strokes, at middle tone
    double toneSpread = 0; // 0: even spacing; up to 1: closer in the darks, wider in the lights
    double sigma = 2;      // the blur of the picture that the layer follows
    double angle = 0;      // degrees turned from the field: crossing layers
    int brush = BRUSH_SOFT;
    double width = 6;              // of the laid line, in pixels
    int lo = 6, hi = 14;           // pressure at the ends and in the middle
    bool pressureFromTone = false; // darker strokes press harder (up to hi)
    double need = 8;               // laid only where the picture is this much darker (luminance)
    double tolerance = 30;         // how far the picture may stray from the stroke's colour
    double minLength = 10, maxLength = 240;
    bool grey = false;      // graphite: the colour is a grey of the tone
    bool broad = false;     // follows the smoother of the two fields
    bool lighten = false;   // only where the picture is lighter than the paper: laid edge to edge
    bool straight = false;  // at the hand's slant, not along the field (where it has no direction)
    double crowd = 0.4;     // how close (in spacings) it may come to another stroke of the layer
    double lightLimit = 28; // a part beside the stroke this much lighter than it stops it
    bool follow = false;    // kept on the seed's tone as it goes (along the isophote), so that
                            // it can run long, round a whole curve if need be
};

struct Stroke {
    Polyline points;
    Rgb colour;
    int lo = 6, hi = 14;
    double benefit = 0; // how much closer to the picture it brings the paper
};

// The picture at the drawing's size and its blurs, made once for all the painters of it.
class References {
  public:
    explicit References(const Image& picture) : picture_(Colours::Of(picture)) {}
    const Colours& Picture() const { return picture_; }
    const Colours& Blurred(double sigma);

  private:
    Colours picture_;
    std::deque<std::pair<double, Colours>> blurred_; // keeps its entries in place as it grows
};

class Painter {
  public:
    // The picture, its fields, and the paper's colour.
    Painter(References& picture, const Field& field, const Field& broad, Rgb paper);

    // The strokes of a layer, in the order they were found. The paper model does not take
    // them in until they are laid.
    std::vector<Stroke> Paint(const Layer& layer);

    void Lay(const Polyline& line, Rgb colour, int brush, double width);
    // The paper as it really is (worked out from the commands laid), in place of the model.
    void SetPaper(const Image& paper) { paper_ = Colours::Of(paper); }

    const Colours& Paper() const { return paper_; }

  private:
    int w_, h_;
    References& picture_;
    const Field &field_, &broad_;
    Colours paper_;
};

} // namespace trace
