// TraceSim.h - the paper as the brush engine leaves it, worked out from a drawing's commands
// without running the saver: the same line walk, masks, brush rules and random table, on a
// true-colour screen of 640 x 480 with the drawing centred. So the tracer can look at what it
// has laid so far and put its next strokes where the drawing is still unlike the picture.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceImage.h"

#include <cstddef>

namespace trace {

class SimPaper {
  public:
    explicit SimPaper(const Drawing& drawing, int screenWidth = 640, int screenHeight = 480);

    // Takes in the commands of the drawing that it has not seen yet (the drawing only grows).
    void Update(const Drawing& drawing);

    // The paper at the drawing's size, 0x00RRGGBB row by row (beyond the paper: white).
    const Image& Paper() const { return paper_; }

  private:
    void Segment(int x0, int y0, int x1, int y1);
    void Stamp(int x, int y, int dx, int dy);
    bool OnPaper(int x, int y) const { return x >= 0 && y >= 0 && x < right_ && y < bottom_; }
    int Next();

    bool pressure_;
    Image paper_;
    int right_, bottom_; // the paper's extent in drawing coordinates (exclusive)
    std::size_t fed_ = 0;
    COLORREF colour_[3] = {CLR_INVALID, CLR_INVALID, CLR_INVALID};
    int brush_ = 1, size_ = 3, minSize_ = 0, density_ = 10;
    int random_ = 0;
    int texture_[64] = {};
    bool firstPixel_ = true;
    int prevX_ = 0, prevY_ = 0;
};

} // namespace trace
