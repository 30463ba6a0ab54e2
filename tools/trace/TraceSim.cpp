#include "tools/trace/TraceSim.h"

#include "playback/Paper.h"

#include <algorithm>
#include <cstdlib>

namespace trace {

SimPaper::SimPaper(const Drawing& d, int screenWidth, int screenHeight)
    : pressure_(d.Pressure()), paper_(d.Width(), d.Height()) {
    // The paper's rectangle as the driver places it: (left, top) to (W - left - 1, H - top - 1).
    const int left = (screenWidth - d.Width()) / 2, top = (screenHeight - d.Height()) / 2;
    right_ = std::min(d.Width(), screenWidth - 2 * left - 1);
    bottom_ = std::min(d.Height(), screenHeight - 2 * top - 1);
}

int SimPaper::Next() {
    const int v = RandomTable[std::size_t(random_)];
    random_ = (random_ + 1) % kRandomTableSize;
    return v;
}

void SimPaper::Stamp(int x, int y, int dx, int dy) {
    const int threshold = density_ ? 32767 / density_ : 0;
    auto offer = [&](int px, int py, int column, int row, bool edge) {
        if (!OnPaper(px, py)) return;
        std::uint8_t* p = paper_.At(px, py);
        COLORREF c = colour_[0];
        switch (brush_) {
        case BRUSH_SOFT:
            if (Next() <= threshold) return;
            if (edge) {
                c = RGB((GetRValue(c) + p[0]) / 2, (GetGValue(c) + p[1]) / 2,
                        (GetBValue(c) + p[2]) / 2);
            }
            break;
        case BRUSH_DARKEN:
            if (Next() <= threshold) return;
            c = RGB(std::min<int>(GetRValue(c), p[0]), std::min<int>(GetGValue(c), p[1]),
                    std::min<int>(GetBValue(c), p[2]));
            break;
        case BRUSH_TEXTURE: {
            if (Next() <= threshold) return;
            const int t = texture_[column * 8 + row];
            c = t < 10922 ? colour_[0] : t <= 21844 ? colour_[2] : colour_[1];
            break;
        }
        default: // the smudge brush is not laid by the tracer; others paint nothing
            return;
        }
        p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
    };
    const int size = std::clamp(size_, 0, kMaxPenSize);
    if (pressure_) {
        for (int row = 0; row < kByteMaskSide; ++row)
            for (int column = 0; column < kByteMaskSide; ++column) {
                const BYTE v = byteMasks[size][row][column];
                if (v)
                    offer(x - kByteMaskAnchor + column, y - kByteMaskAnchor + row, column, row,
                          v == 1);
            }
        return;
    }
    const BitMask& m = bitMasks[size];
    auto set = [&](int column, int row) { return (m.rows[row] >> (7 - column)) & 1; };
    for (int row = 0; row < kBitMaskSide; ++row)
        for (int column = 0; column < kBitMaskSide; ++column) {
            if (!set(column, row)) continue;
            if (!firstPixel_) {
                const int pc = column + dx, pr = row + dy;
                if (pc >= 0 && pc < kBitMaskSide && pr >= 0 && pr < kBitMaskSide && set(pc, pr))
                    continue;
            }
            offer(x - m.iAnchorX + column, y - m.iAnchorY + row, column, row, false);
        }
}

void SimPaper::Segment(int x0, int y0, int x1, int y1) {
    if (brush_ == BRUSH_TEXTURE && firstPixel_)
        for (int& t : texture_)
            t = Next();
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    for (long long i = 0; i < n; ++i) {
        // Halves round towards the start, as the line walk of the saver's screen does.
        const int x = int(x0 + (2 * i * dx + (dx < 0 ? 1 - n : n - 1)) / (2 * n));
        const int y = int(y0 + (2 * i * dy + (dy < 0 ? 1 - n : n - 1)) / (2 * n));
        Stamp(x, y, firstPixel_ ? 0 : x - prevX_, firstPixel_ ? 0 : y - prevY_);
        prevX_ = x, prevY_ = y;
        firstPixel_ = false;
    }
}

void SimPaper::Update(const Drawing& d) {
    const auto& commands = d.Commands();
    for (; fed_ < commands.size(); ++fed_) {
        const Drawing::Command& c = commands[fed_];
        switch (c.opcode) {
        case 0:
            colour_[std::min<DWORD>(c.value >> 28, 2)] = c.value & 0xFFFFFF;
            break;
        case 1:
            brush_ = int(c.value);
            break;
        case 3:
            size_ = std::clamp(int(c.value), 0, kMaxPenSize);
            if (pressure_) minSize_ = size_;
            break;
        case 4: {
            const COLORREF p = colour_[0];
            for (int y = 0; y < bottom_; ++y)
                for (int x = 0; x < right_; ++x) {
                    std::uint8_t* q = paper_.At(x, y);
                    q[0] = GetRValue(p), q[1] = GetGValue(p), q[2] = GetBValue(p);
                }
            break;
        }
        case 5:
            density_ = int(c.value);
            break;
        case 2:
            firstPixel_ = true;
            for (std::size_t i = 1; i < c.points.size(); ++i) {
                if (pressure_) size_ = std::max(PressureClass(c.points[i].pressure), minSize_);
                Segment(c.points[i - 1].x, c.points[i - 1].y, c.points[i].x, c.points[i].y);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace trace
