// TraceDrawing.h - a render file being made: palette, pen commands and strokes, written out in
// the plain or the pressure format. Shared by the tools that make drawings (trace, text).
//
// Commands that would not change the pen (the same colour, brush, size or density again) are
// left out, so callers can state what every stroke needs without counting bytes.
#pragma once

#include "platform/Types.h"
#include "playback/Brushes.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace trace {

// A pen position in picture coordinates; `pressure` (0..15) counts in the pressure format for
// every point after the first of a stroke.
struct PenPoint {
    int x = 0, y = 0;
    int pressure = 0;
};

struct Rgb {
    int r = 255, g = 255, b = 255;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline COLORREF ToColorRef(Rgb c) {
    return RGB(c.r, c.g, c.b);
}

class Drawing {
  public:
    Drawing(bool pressure, int width, int height);

    bool Pressure() const { return pressure_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The 256 palette entries (the rest stay black when fewer are given).
    void SetPalette(const std::vector<Rgb>& colours);
    const std::array<Rgb, 256>& Palette() const { return palette_; }

    void SetColor(int slot, Rgb colour);
    void SetBrush(int type);
    void SetPenSize(int size);
    void SetDensity(int density);
    void FillPaper(); // with the colour of slot 0
    // Points are clamped into the picture; a stroke of fewer than two points is left out.
    void Stroke(std::vector<PenPoint> points);

    // The commands of `other` after these, its points moved by dx, dy.
    void Append(const Drawing& other, int dx, int dy);
    // Replaces the colour of every SetColor command.
    void MapColours(const std::function<Rgb(Rgb)>& map);

    // What the strokes have been drawn with so far.
    int Strokes() const { return strokes_; }
    long long Points() const { return points_; }

    // The render file: preamble, picture header, palette block, commands.
    std::string Bytes() const;

    // The command stream as it was given, for the pace model and the tests.
    struct Command {
        WORD opcode = 0;
        DWORD value = 0;
        std::vector<PenPoint> points;
    };
    const std::vector<Command>& Commands() const { return commands_; }

  private:
    bool pressure_;
    int width_, height_;
    std::array<Rgb, 256> palette_{};
    std::vector<Command> commands_;
    // The pen as the commands so far leave it; -1: not set yet.
    long long colour_[3] = {-1, -1, -1};
    long long brush_ = -1, size_ = -1, density_ = -1;
    int strokes_ = 0;
    long long points_ = 0;
};

} // namespace trace
