#include "platform/graphics/Xrgb.h"

#include "platform/graphics/LoopAlign.h"
#include "platform/graphics/Rect.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace px {
namespace {

// One row of n pixels to 0x00RRGGBB through f. Blocks of a fixed number of pixels between
// pointers known not to overlap are what the compiler turns into vector operations; the rest of
// the row goes singly.
template <class Pixel, class F>
[[gnu::always_inline]] inline void ConvertRow(const BYTE* __restrict in,
                                              std::uint32_t* __restrict out, std::size_t n, F f) {
    constexpr std::size_t kBlock = 16;
    std::size_t x = 0;
    for (; x + kBlock <= n; x += kBlock)
        for (std::size_t i = 0; i < kBlock; ++i) {
            Pixel v;
            std::memcpy(&v, in + (x + i) * sizeof v, sizeof v);
            out[x + i] = f(v);
        }
    for (; x < n; ++x) {
        Pixel v;
        std::memcpy(&v, in + x * sizeof v, sizeof v);
        out[x] = f(v);
    }
}

// 8-bit pixels through the palette's table, eight a word. One flat loop, the eight lookups
// written out: left to the compiler, the 16-pixel blocks of ConvertRow became a loop of one pixel
// a turn inside the block loop, which ran at a pixel a cycle and spent padding of the loops'
// alignment on every block (vector gathers of the table came out twice as slow again).
[[gnu::always_inline]] inline void ConvertRow8(const BYTE* __restrict in,
                                               std::uint32_t* __restrict out, std::size_t n,
                                               const XrgbPalette::Table& colours) {
    static_assert(std::endian::native == std::endian::little, "pixel x is byte x of the word");
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + x, sizeof w);
        out[x] = colours[w & 0xFF];
        out[x + 1] = colours[(w >> 8) & 0xFF];
        out[x + 2] = colours[(w >> 16) & 0xFF];
        out[x + 3] = colours[(w >> 24) & 0xFF];
        out[x + 4] = colours[(w >> 32) & 0xFF];
        out[x + 5] = colours[(w >> 40) & 0xFF];
        out[x + 6] = colours[(w >> 48) & 0xFF];
        out[x + 7] = colours[w >> 56];
    }
    for (; x < n; ++x)
        out[x] = colours[in[x]];
}

// Blue, green, red bytes: the raw value is already 0x00RRGGBB. Each pixel is read as four bytes,
// but for the last of the row, which may end the buffer. Kept out of the vector clones of Convert:
// there it came out slower than these plain loads.
[[gnu::noinline]] void ConvertRow24(const BYTE* in, std::uint32_t* out, std::size_t n) {
    if (n == 0) return;
    for (std::size_t x = 0; x + 1 < n; ++x)
        out[x] = Raw24Word(in + 3 * x);
    out[n - 1] = Raw24(in + 3 * (n - 1));
}

// Each channel of a 5-6-5 pixel widened by repeating its top bits, as From565, but straight to
// 0x00RRGGBB.
std::uint32_t Xrgb565(std::uint16_t v) {
    const std::uint32_t r = (v >> 11) & 0x1Fu, g = (v >> 5) & 0x3Fu, b = v & 0x1Fu;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Calls row(in, out, n) for each row of rectangle r of src and of dst, r's corner in a picture
// of `stride` words a row.
template <class Row>
[[gnu::always_inline]] inline void ForEachRow(const PixelBuffer& src, const RECT& r,
                                              std::uint32_t* dst, std::size_t stride, Row row) {
    const std::size_t pitch = std::size_t(src.Pitch());
    const std::size_t n = std::size_t(r.right - r.left);
    const BYTE* in = src.Row(r.top) + std::size_t(r.left) * std::size_t(src.Bits() / 8);
    std::uint32_t* out = dst;
    for (int y = r.top; y < r.bottom; ++y, in += pitch, out += stride)
        row(in, out, n);
}

// Converts rectangle r of src (already clipped to it) into dst, r's corner in a picture of
// `stride` words a row; an 8-bit src through `colours`, its palette's. Every frame passes
// through here, and where the machine has 256-bit vectors the rows go twice as wide. Its loops
// start on 32-byte boundaries, so that where the rest of the program puts them does not change
// how fast a row goes (a small 8-bit row loop that straddled a 64-byte line once cost a
// whole-screen present 10 %).
[[gnu::target_clones("avx2", "default"), VELLIUM_LOOPS_ALIGNED]] void
Convert(const PixelBuffer& src, const RECT& r, const XrgbPalette::Table& colours,
        std::uint32_t* dst, std::size_t stride) {
    switch (src.Bits()) {
    case 8:
        ForEachRow(src, r, dst, stride,
                   [&colours](const BYTE* in, std::uint32_t* out, std::size_t n) {
                       ConvertRow8(in, out, n, colours);
                   });
        break;
    case 16:
        ForEachRow(src, r, dst, stride, [](const BYTE* in, std::uint32_t* out, std::size_t n) {
            ConvertRow<std::uint16_t>(in, out, n, [](std::uint16_t v) { return Xrgb565(v); });
        });
        break;
    case 24:
        ForEachRow(src, r, dst, stride, ConvertRow24);
        break;
    default:
        ForEachRow(src, r, dst, stride, [](const BYTE* in, std::uint32_t* out, std::size_t n) {
            ConvertRow<std::uint32_t>(in, out, n, [](std::uint32_t v) { return v & 0xFFFFFFu; });
        });
        break;
    }
}

} // namespace

bool XrgbPalette::Follow(const PixelBuffer& src) {
    const std::shared_ptr<Palette>& palette = src.GetPalette();
    const unsigned generation = palette ? palette->Generation() : 0;
    const bool changed = !valid_ || palette_.lock() != palette || generation_ != generation;
    if (changed) {
        for (int i = 0; i < 256; ++i)
            table_[std::size_t(i)] = Xrgb(src.Decode(DWORD(i)));
        valid_ = true;
    }
    palette_ = palette;
    generation_ = generation;
    return changed;
}

void XrgbPicture::Reset(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    palette_.Forget();
}

RECT XrgbPicture::Update(const PixelBuffer& src, const RECT& changed) {
    bool whole = false;
    if (src.Width() != width_ || src.Height() != height_) {
        width_ = src.Width();
        height_ = src.Height();
        pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
        whole = true;
    }
    // Most updates are a few pixels: the palette's colours are looked up again only when it
    // changes.
    if (src.Bits() == 8 && palette_.Follow(src)) whole = true;
    const RECT all{0, 0, width_, height_};
    RECT r;
    if (!IntersectRect(&r, whole ? &all : &changed, &all)) return RECT{};
    const std::size_t stride = std::size_t(width_);
    Convert(src, r, palette_.Colours(),
            pixels_.data() + std::size_t(r.top) * stride + std::size_t(r.left), stride);
    return r;
}

void ConvertRect(const PixelBuffer& src, const RECT& r, const XrgbPalette::Table& colours,
                 std::uint32_t* dst, std::size_t stride) {
    const RECT all{0, 0, src.Width(), src.Height()};
    RECT clipped;
    if (!IntersectRect(&clipped, &r, &all)) return;
    Convert(src, clipped, colours,
            dst + std::size_t(clipped.top - r.top) * stride + std::size_t(clipped.left - r.left),
            stride);
}

} // namespace px
