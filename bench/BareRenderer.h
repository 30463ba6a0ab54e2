// BareRenderer.h - the brush rules written straight into one pixel array: no device contexts,
// surfaces, hand, timers or file reads. It paints what the saver's replay with the hand hidden
// shows (desk, shadow, paper and strokes), so the two pictures can be compared byte for byte and
// their times set side by side. It shares the random table and the masks with playback/, nothing
// of its pixel path.
//
// Drawings are taken whole, as the benchmark makes them: every stroke holds the points its count
// announces. Modes of 8 and 32 bits.
#pragma once

#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "tools/RdrFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

namespace bare {

// A render file decoded once, so that rendering reads nothing but this.
struct Drawing {
    struct Op {
        WORD opcode = 0;
        DWORD operand = 0;
        std::uint32_t first = 0, count = 0; // a stroke's points in `points`
    };
    bool pressure = false;
    int width = 0, height = 0;
    COLORREF palette[256] = {};
    int paletteSize = 256;
    std::vector<Op> ops;
    std::vector<rdr::Point> points;
};

inline Drawing Decode(std::string_view bytes) {
    Drawing d;
    for (const rdr::Item& item : rdr::Parse(bytes).items) {
        if (const auto* p = std::get_if<rdr::Preamble>(&item.piece)) {
            d.pressure = p->word == kPressureFormat;
        } else if (const auto* h = std::get_if<rdr::Header>(&item.piece)) {
            d.width = h->width;
            d.height = h->height;
        } else if (const auto* pal = std::get_if<rdr::Palette>(&item.piece)) {
            d.paletteSize = std::clamp(int(pal->entries), 1, 256);
            for (int i = 0; i < 256; ++i) {
                const auto& e = pal->colours[std::size_t(i)];
                d.palette[i] = RGB(e[0], e[1], e[2]);
            }
        } else if (const auto* c = std::get_if<rdr::Command>(&item.piece)) {
            d.ops.push_back(Drawing::Op{c->opcode, c->operand});
        } else if (const auto* s = std::get_if<rdr::Stroke>(&item.piece)) {
            d.ops.push_back(Drawing::Op{OP_STROKE, 0, std::uint32_t(d.points.size()),
                                        std::uint32_t(s->points.size())});
            d.points.insert(d.points.end(), s->points.begin(), s->points.end());
        }
    }
    return d;
}

namespace detail {

// 32 bits: the colour's channels as they are.
struct DeepPixels {
    std::vector<COLORREF> p;
    COLORREF Store(COLORREF c) const { return c & kColourChannels; }
    COLORREF Read(std::size_t i) const { return p[i]; }
    void Write(std::size_t i, COLORREF c) { p[i] = c & kColourChannels; }
    std::uint32_t Screen(std::size_t i) const {
        const COLORREF c = p[i];
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
};

// 8 bits: the index of the nearest palette entry, found once per colour.
struct PalettedPixels {
    std::vector<BYTE> p;
    const COLORREF* palette = nullptr;
    int size = 256;
    struct Slot {
        COLORREF key = CLR_INVALID;
        BYTE index = 0;
    };
    std::vector<Slot> cache = std::vector<Slot>(4096);
    BYTE Nearest(COLORREF c) {
        const COLORREF rgb = c & kColourChannels;
        Slot& s = cache[(rgb * 0x9E3779B1u) >> 20];
        if (s.key == rgb) return s.index;
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < size; ++i) {
            const int dr = GetRValue(palette[i]) - GetRValue(rgb);
            const int dg = GetGValue(palette[i]) - GetGValue(rgb);
            const int db = GetBValue(palette[i]) - GetBValue(rgb);
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) best = i, bestDistance = d;
        }
        s = Slot{rgb, BYTE(best)};
        return BYTE(best);
    }
    COLORREF Store(COLORREF c) { return palette[Nearest(c)]; }
    COLORREF Read(std::size_t i) const { return palette[p[i]]; }
    void Write(std::size_t i, COLORREF c) { p[i] = Nearest(c); }
    std::uint32_t Screen(std::size_t i) const {
        const COLORREF c = palette[p[i]];
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
};

template <class Pixels> class Renderer {
  public:
    Renderer(const Drawing& d, int w, int h, bool paletted) : d_(d), w_(w), h_(h) {
        flag_ = paletted ? PALETTERGB(0, 0, 0) : 0;
    }

    Pixels pixels;

    void Run() {
        const COLORREF desk = RGB(90, 90, 90) | flag_;
        Fill(RECT{0, 0, w_, h_}, desk);
        deskRead_ = pixels.Store(desk);
        left_ = (w_ - d_.width) / 2;
        top_ = (h_ - d_.height) / 2;
        const int right = w_ - left_ - 1, bottom = h_ - top_ - 1;
        // The shadow, then the paper.
        Fill(RECT{right, top_ + 10, right + 10, bottom + 10}, flag_);
        Fill(RECT{left_ + 10, bottom, right + 10, bottom + 10}, flag_);
        paper_ = RECT{left_, top_, right, bottom};
        FillPaper(RGB(255, 255, 255) | flag_);
        c0_ = RGB(191, 191, 191);
        c1_ = c2_ = CLR_INVALID;
        for (const Drawing::Op& op : d_.ops)
            Command(op);
    }

  private:
    bool OnPaper(int x, int y) const {
        return x >= paper_.left && x < paper_.right && y >= paper_.top && y < paper_.bottom;
    }
    bool OnScreen(int x, int y) const {
        return unsigned(x) < unsigned(w_) && unsigned(y) < unsigned(h_);
    }
    std::size_t At(int x, int y) const { return std::size_t(y) * std::size_t(w_) + std::size_t(x); }
    // What the paper copy gives back: the desk off the paper, nothing off the screen.
    COLORREF ReadPaper(int x, int y) const {
        if (!OnScreen(x, y)) return CLR_INVALID;
        return OnPaper(x, y) ? pixels.Read(At(x, y)) : deskRead_;
    }
    void Fill(RECT r, COLORREF c) {
        r.left = std::max(r.left, LONG(0)), r.top = std::max(r.top, LONG(0));
        r.right = std::min(r.right, LONG(w_)), r.bottom = std::min(r.bottom, LONG(h_));
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                pixels.Write(At(x, y), c);
    }
    void FillPaper(COLORREF c) {
        Fill(paper_, c);
        paperColour_ = c;
        const int x = std::max(int(paper_.left), 0), y = std::max(int(paper_.top), 0);
        if (x < std::min(int(paper_.right), w_) && y < std::min(int(paper_.bottom), h_))
            paperColour_ = pixels.Read(At(x, y));
    }
    bool Bare(COLORREF c) const {
        return (c & kColourChannels) == (paperColour_ & kColourChannels);
    }
    int Random() {
        const int v = RandomTable[std::size_t(random_)];
        random_ = random_ == kRandomTableSize - 1 ? 0 : random_ + 1;
        return v;
    }

    void Command(const Drawing::Op& op) {
        switch (op.opcode) {
        case OP_SETCOLOR: {
            const COLORREF c = PaletteRelative(op.operand & kColourChannels);
            const DWORD slot = op.operand >> kColourSlotShift;
            if (slot == 0) c0_ = c;
            if (slot == 1) c1_ = c;
            if (slot == 2) c2_ = c;
            break;
        }
        case OP_SETBRUSH:
            brush_ = int(LONG(op.operand));
            break;
        case OP_SETPENSIZE:
            size_ = ClampPenSize(int(LONG(op.operand)));
            if (d_.pressure) minSize_ = size_;
            break;
        case OP_FILLPAPER: {
            const COLORREF c = c0_;
            FillPaper(PaletteRelative(c));
            break;
        }
        case OP_SETDENSITY:
            density_ = LONG(op.operand) == 0 ? 1 : int(LONG(op.operand));
            break;
        case OP_STROKE:
            Stroke(op);
            break;
        default:
            break;
        }
    }

    void Stroke(const Drawing::Op& op) {
        if (op.count == 0) return;
        first_ = true;
        auto coordinate = [](WORD v) { return v > kMaxCoordinate ? 0 : int(v); };
        const rdr::Point* p = &d_.points[op.first];
        int fromX = coordinate(p[0].x), fromY = coordinate(p[0].y);
        for (std::uint32_t i = 1; i < op.count; ++i) {
            WORD x = p[i].x;
            if (d_.pressure) size_ = std::max(PressureClass(x >> kPressureShift), minSize_);
            x &= kCoordinateMask;
            const int toX = coordinate(x), toY = coordinate(p[i].y);
            Segment(fromX + left_, fromY + top_, toX + left_, toY + top_);
            fromX = toX, fromY = toY;
        }
    }

    // The digital line up to but not including its end, as the saver walks it.
    void Segment(int x0, int y0, int x1, int y1) {
        if (brush_ == BRUSH_TEXTURE && first_)
            for (int& t : texture_)
                t = Random();
        const int dx = x1 - x0, dy = y1 - y0;
        const int n = std::max(std::abs(dx), std::abs(dy));
        if (n == 0) return;
        const bool xMajor = std::abs(dx) == n;
        const int minor = xMajor ? dy : dx, minorLength = std::abs(minor);
        const int majorStep = (xMajor ? dx : dy) / n, minorStep = minor < 0 ? -1 : 1;
        int acc = n - 1, major = xMajor ? x0 : y0, other = xMajor ? y0 : x0;
        for (int i = 0; i < n; ++i) {
            if (xMajor)
                PenPixel(major, other);
            else
                PenPixel(other, major);
            major += majorStep;
            acc += 2 * minorLength;
            if (acc >= 2 * n) acc -= 2 * n, other += minorStep;
        }
    }

    void PenPixel(int x, int y) {
        COLORREF colour = c0_;
        if (brush_ == BRUSH_SMUDGE) {
            if (first_) {
                sampleX_ = x, sampleY_ = y, first_ = false;
                return;
            }
            if (std::abs(sampleX_ - x) <= 2 && std::abs(sampleY_ - y) <= 2) return;
            colour = PaletteRelative(ReadPaper(sampleX_, sampleY_));
            prevX_ = sampleX_, prevY_ = sampleY_;
            sampleX_ = x, sampleY_ = y;
            if (Bare(colour) || colour == CLR_INVALID) return;
        }
        if (d_.pressure)
            StampBytes(x, y, colour);
        else
            StampBits(x, y, colour, first_ ? 0 : x - prevX_, first_ ? 0 : y - prevY_);
        prevX_ = x, prevY_ = y;
        first_ = false;
    }

    void StampBits(int x, int y, COLORREF colour, int dx, int dy) {
        const BitMask& m = bitMasks[size_];
        auto bit = [&m](int c, int r) { return (m.rows[r] >> (kBitMaskSide - 1 - c)) & 1; };
        const bool overlap = !first_ && brush_ != BRUSH_SMUDGE;
        for (int row = 0; row < kBitMaskSide; ++row) {
            if (!m.rows[row]) continue;
            for (int column = 0; column < kBitMaskSide; ++column) {
                if (!bit(column, row)) continue;
                const int pc = column + dx, pr = row + dy;
                if (overlap && unsigned(pc) < unsigned(kBitMaskSide) &&
                    unsigned(pr) < unsigned(kBitMaskSide) && bit(pc, pr))
                    continue;
                Offer(x - m.iAnchorX + column, y - m.iAnchorY + row, column, row, colour, false);
            }
        }
    }

    void StampBytes(int x, int y, COLORREF colour) {
        const auto& m = byteMasks[size_];
        for (int row = 0; row < kByteMaskSide; ++row)
            for (int column = 0; column < kByteMaskSide; ++column)
                if (const BYTE v = m[row][column])
                    Offer(x - kByteMaskAnchor + column, y - kByteMaskAnchor + row, column, row,
                          colour, v == 1);
    }

    static COLORREF Average(COLORREF a, COLORREF b) {
        return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
                   (GetBValue(a) + GetBValue(b)) / 2);
    }

    void Offer(int px, int py, int column, int row, COLORREF colour, bool edge) {
        if (!OnPaper(px, py)) return;
        const int threshold = crt::kRandMax / density_;
        switch (brush_) {
        case BRUSH_SOFT:
            if (Random() <= threshold) return;
            if (edge) colour = Average(colour, ReadPaper(px, py)) | flag_;
            break;
        case BRUSH_DARKEN: {
            if (Random() <= threshold) return;
            const COLORREF p = ReadPaper(px, py);
            colour = RGB(std::min(GetRValue(colour), GetRValue(p)),
                         std::min(GetGValue(colour), GetGValue(p)),
                         std::min(GetBValue(colour), GetBValue(p))) |
                     flag_;
            break;
        }
        case BRUSH_SMUDGE:
            if (Bare(colour)) return;
            if (Random() < crt::kRandMax / 3) return;
            if (Random() < crt::kRandMax / 2) break;
            colour = Average(colour, ReadPaper(px, py)) | flag_;
            break;
        case BRUSH_TEXTURE: {
            if (Random() <= threshold) return;
            const int t = texture_[column * kBitMaskSide + row];
            colour = t < crt::kRandMax / 3 ? c0_ : t <= crt::kRandMax * 2 / 3 ? c2_ : c1_;
            break;
        }
        default:
            return;
        }
        if (OnScreen(px, py)) pixels.Write(At(px, py), colour);
    }

    const Drawing& d_;
    int w_, h_;
    COLORREF flag_ = 0;
    COLORREF deskRead_ = 0, paperColour_ = 0;
    int left_ = 0, top_ = 0;
    RECT paper_{};
    COLORREF c0_ = 0, c1_ = 0, c2_ = 0;
    int brush_ = BRUSH_SOFT, size_ = 3, minSize_ = 0, density_ = 10;
    bool first_ = false;
    int prevX_ = 0, prevY_ = 0, sampleX_ = 0, sampleY_ = 0;
    int texture_[kTextureSize] = {};
    int random_ = 0;
};

} // namespace detail

// The screen after the drawing, 0x00RRGGBB row by row; empty for a depth other than 8 or 32.
inline std::vector<std::uint32_t> Render(const Drawing& d, int width, int height, int bits) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<std::uint32_t> screen;
    auto run = [&](auto& r) {
        r.Run();
        screen.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            screen[i] = r.pixels.Screen(i);
    };
    if (bits == 32) {
        detail::Renderer<detail::DeepPixels> r(d, width, height, false);
        r.pixels.p.resize(n);
        run(r);
    } else if (bits == 8) {
        detail::Renderer<detail::PalettedPixels> r(d, width, height, true);
        r.pixels.p.resize(n);
        r.pixels.palette = d.palette;
        r.pixels.size = d.paletteSize;
        run(r);
    }
    return screen;
}

} // namespace bare
