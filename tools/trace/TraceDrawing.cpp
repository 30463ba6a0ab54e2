#include "tools/trace/TraceDrawing.h"

#include <algorithm>

namespace trace {

namespace {

void PutWord(std::string& out, unsigned v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void PutDword(std::string& out, DWORD v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

} // namespace

Drawing::Drawing(bool pressure, int width, int height)
    : pressure_(pressure), width_(std::clamp(width, 1, 1024)),
      height_(std::clamp(height, 1, 1024)) {
    palette_.fill(Rgb{0, 0, 0});
}

void Drawing::SetPalette(const std::vector<Rgb>& colours) {
    palette_.fill(Rgb{0, 0, 0});
    for (std::size_t i = 0; i < colours.size() && i < palette_.size(); ++i)
        palette_[i] = colours[i];
}

void Drawing::SetColor(int slot, Rgb colour) {
    slot = std::clamp(slot, 0, 2);
    const DWORD value = ToColorRef(colour);
    if (colour_[slot] == value) return;
    colour_[slot] = value;
    commands_.push_back({0, (DWORD(slot) << 28) | value, {}});
}

void Drawing::SetBrush(int type) {
    if (brush_ == type) return;
    brush_ = type;
    commands_.push_back({1, DWORD(type), {}});
}

void Drawing::SetPenSize(int size) {
    size = std::clamp(size, 0, 4);
    if (size_ == size) return;
    size_ = size;
    commands_.push_back({3, DWORD(size), {}});
}

void Drawing::SetDensity(int density) {
    if (density == 0) density = 1;
    if (density_ == density) return;
    density_ = density;
    commands_.push_back({5, DWORD(density), {}});
}

void Drawing::Append(const Drawing& other, int dx, int dy) {
    for (const Command& c : other.commands_) {
        switch (c.opcode) {
        case 0:
            SetColor(int(c.value >> 28), {int(c.value & 0xFF), int((c.value >> 8) & 0xFF),
                                          int((c.value >> 16) & 0xFF)});
            break;
        case 1:
            SetBrush(int(c.value));
            break;
        case 2: {
            std::vector<PenPoint> moved = c.points;
            for (PenPoint& p : moved)
                p.x += dx, p.y += dy;
            Stroke(std::move(moved));
            break;
        }
        case 3:
            SetPenSize(int(c.value));
            break;
        case 4:
            FillPaper();
            break;
        case 5:
            SetDensity(int(c.value));
            break;
        }
    }
}

void Drawing::MapColours(const std::function<Rgb(Rgb)>& map) {
    for (Command& c : commands_) {
        if (c.opcode != 0) continue;
        const Rgb in{int(c.value & 0xFF), int((c.value >> 8) & 0xFF), int((c.value >> 16) & 0xFF)};
        c.value = (c.value & 0xFF000000u) | ToColorRef(map(in));
    }
}

void Drawing::FillPaper() {
    commands_.push_back({4, 0, {}});
}

void Drawing::Stroke(std::vector<PenPoint> points) {
    if (points.size() < 2) return;
    // The pen size and density outlive a drawing in the player, so the first stroke states them.
    if (brush_ < 0) SetBrush(BRUSH_SOFT);
    if (size_ < 0) SetPenSize(pressure_ ? 0 : 2);
    if (density_ < 0) SetDensity(10);
    for (PenPoint& p : points) {
        p.x = std::clamp(p.x, 0, width_ - 1);
        p.y = std::clamp(p.y, 0, height_ - 1);
        p.pressure = std::clamp(p.pressure, 0, 15);
    }
    points_ += static_cast<long long>(points.size());
    ++strokes_;
    commands_.push_back({2, DWORD(points.size()), std::move(points)});
}

std::string Drawing::Bytes() const {
    std::string out;
    PutWord(out, pressure_ ? 0x0030 : 0x0031);
    PutWord(out, 0);
    if (pressure_) PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, unsigned(width_));
    PutWord(out, unsigned(height_));
    for (int i = 0; i < 4; ++i)
        PutWord(out, 0);
    PutWord(out, 0x300);
    PutWord(out, 256);
    for (const Rgb& c : palette_) {
        out.push_back(char(c.r));
        out.push_back(char(c.g));
        out.push_back(char(c.b));
        out.push_back(0);
    }
    PutDword(out, 0);
    for (const Command& c : commands_) {
        PutWord(out, c.opcode);
        PutDword(out, c.value);
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const PenPoint& p = c.points[i];
            const unsigned pressure = pressure_ && i > 0 ? unsigned(p.pressure) << 12 : 0;
            PutWord(out, pressure | unsigned(p.x));
            PutWord(out, unsigned(p.y));
        }
    }
    return out;
}

} // namespace trace
