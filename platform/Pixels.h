// Pixels.h - pixel buffers in the four formats of the display modes, and 256-entry palettes.
//
// A PixelBuffer is rows of pixels in one format: 8 bits (an index into a Palette), 16 bits
// (RGB 5-6-5), 24 bits (blue, green, red bytes) or 32 bits (0x00RRGGBB words). Rows run from the
// top; `pitch` is the number of bytes from one row to the next.
//
// Colours go in as COLORREF (0x00BBGGRR). Into an 8-bit buffer a colour becomes the nearest entry
// of the buffer's palette (squared RGB distance, the lowest index on a tie), through a cache held by
// the palette, because drawings write the same few colours millions of times. Out of a 16-bit
// buffer each channel is widened by repeating its top bits, so white reads back as 0xFFFFFF.
#pragma once

#include "platform/Types.h"

#include <array>
#include <memory>
#include <vector>

namespace px {

class Palette {
  public:
    Palette();
    explicit Palette(const PALETTEENTRY* entries, int count = 256);

    const PALETTEENTRY& Entry(int i) const { return entries_[i]; }
    // Replaces entries first..first+count-1 (clipped to 0..255) and forgets cached matches.
    void SetEntries(int first, int count, const PALETTEENTRY* entries);
    // The index of the entry nearest to the colour's red, green and blue (the top byte is
    // ignored), cached.
    BYTE Nearest(COLORREF c) const;
    // The colour of entry i as 0x00BBGGRR.
    COLORREF Colour(int i) const {
        const PALETTEENTRY& e = entries_[i & 255];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    // Bumped by every change, so that conversions done through the palette can be redone.
    unsigned Generation() const { return generation_; }

  private:
    std::array<PALETTEENTRY, 256> entries_{};
    unsigned generation_ = 0;
    // Small direct-mapped cache keyed on the 24-bit colour.
    struct CacheSlot {
        COLORREF key = CLR_INVALID;
        BYTE index = 0;
    };
    mutable std::array<CacheSlot, 1024> cache_{};
    BYTE Search(COLORREF rgb) const;
};

class PixelBuffer {
  public:
    // Bits must be 8, 16, 24 or 32; width and height at least 0. The pixels start zero.
    // An 8-bit buffer without a palette of its own uses `palette` (shared, may change later).
    PixelBuffer(int width, int height, int bits, std::shared_ptr<Palette> palette = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Bits() const { return bits_; }
    int Pitch() const { return pitch_; }
    BYTE* Row(int y) { return data_.data() + std::size_t(y) * std::size_t(pitch_); }
    const BYTE* Row(int y) const { return data_.data() + std::size_t(y) * std::size_t(pitch_); }
    BYTE* Data() { return data_.data(); }
    const BYTE* Data() const { return data_.data(); }
    std::size_t ByteSize() const { return data_.size(); }

    const std::shared_ptr<Palette>& GetPalette() const { return palette_; }
    void SetPalette(std::shared_ptr<Palette> p) { palette_ = std::move(p); }

    bool Contains(int x, int y) const {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }
    // The raw pixel value in this buffer's format for a colour (palette index in 8 bits).
    DWORD Encode(COLORREF c) const;
    // The colour of a raw pixel value, 0x00BBGGRR.
    COLORREF Decode(DWORD raw) const;
    DWORD GetRaw(int x, int y) const;   // no bounds check
    void PutRaw(int x, int y, DWORD v); // no bounds check
    // Bounds-checked colour access: Get answers CLR_INVALID outside; Put ignores outside.
    COLORREF Get(int x, int y) const { return Contains(x, y) ? Decode(GetRaw(x, y)) : CLR_INVALID; }
    void Put(int x, int y, COLORREF c) {
        if (Contains(x, y)) PutRaw(x, y, Encode(c));
    }
    // Fills the rectangle (clipped; right and bottom excluded) with a raw value.
    void FillRaw(const RECT& r, DWORD v);

  private:
    int width_, height_, bits_, pitch_;
    std::vector<BYTE> data_;
    std::shared_ptr<Palette> palette_;
};

} // namespace px
