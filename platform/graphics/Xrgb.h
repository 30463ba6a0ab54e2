// Xrgb.h - pictures of 32-bit 0x00RRGGBB words, what a screen shows, and the one conversion of
// pixel buffers of every format into them.
//
// An XrgbPicture follows a pixel buffer: each update converts only the rectangle that changed,
// 8-bit pixels through a table of their palette's colours. The table is looked up again only when
// the palette changes (another palette, or new colours in the same one), and then the whole
// picture is converted again, since every colour on it may have changed.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Pixels.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace px {

using XrgbPixels = std::vector<std::uint32_t, PixelAllocator<std::uint32_t>>;

// The 0x00RRGGBB word of a colour.
constexpr std::uint32_t Xrgb(COLORREF c) {
    return SwapRedBlue(c & 0xFFFFFFu);
}

// Rows of 0x00RRGGBB words, `width` words apart, from the top: what a display backend is given.
struct XrgbView {
    const std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    const std::uint32_t* Row(int y) const { return pixels + std::size_t(y) * std::size_t(width); }
};

// The 0x00RRGGBB word of each index of the palette that 8-bit pixels of a buffer mean.
class XrgbPalette {
  public:
    using Table = std::array<std::uint32_t, 256>;
    // Looks the colours up again when src's palette is not the one of the last call, or has
    // changed since; answers whether it did.
    bool Follow(const PixelBuffer& src);
    // The next Follow looks the colours up again.
    void Forget() { valid_ = false; }
    const Table& Colours() const { return table_; }

  private:
    Table table_{};
    std::weak_ptr<Palette> palette_;
    unsigned generation_ = 0;
    bool valid_ = false;
};

// Converts rectangle r of src (within it) into dst, the picture of r alone (`stride` words a
// row, from r's corner); 8-bit pixels through `colours`. For a picture kept elsewhere (the
// shared memory a screen reads).
void ConvertRect(const PixelBuffer& src, const RECT& r, const XrgbPalette::Table& colours,
                 std::uint32_t* dst, std::size_t stride);

class XrgbPicture {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    const XrgbPixels& Pixels() const { return pixels_; }
    XrgbView View() const { return XrgbView{pixels_.data(), width_, height_}; }

    // Black, of that size (a negative side counts as 0), and the palette forgotten.
    void Reset(int width, int height);
    // Converts `changed` of src (clipped to it) into the picture. Everything is converted when
    // src has another size than the picture (which takes it) and when the colours of an 8-bit
    // src's palette changed. Answers what changed in the picture: `changed` clipped, or all of
    // it; empty when nothing did.
    RECT Update(const PixelBuffer& src, const RECT& changed);

  private:
    int width_ = 0, height_ = 0;
    XrgbPixels pixels_;
    XrgbPalette palette_;
};

} // namespace px
