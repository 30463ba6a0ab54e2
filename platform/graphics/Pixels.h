// Pixels.h - pixel buffers in the four formats of the display modes, and 256-entry palettes.
//
// A PixelBuffer is rows of pixels in one format: 8 bits (an index into a Palette), 16 bits
// (RGB 5-6-5 words), 24 bits (blue, green, red bytes) or 32 bits (0x00RRGGBB words). Rows run from
// the top; `pitch` is the number of bytes from one row to the next (a multiple of 4).
//
// Colours go in as COLORREF (0x00BBGGRR); the top byte (the palette-relative flag) is ignored.
// Into an 8-bit buffer a colour becomes the nearest entry of the buffer's palette (squared RGB
// distance, the lowest index on a tie), through a cache held by the palette, because drawings
// write the same few colours millions of times. Out of a 16-bit buffer each channel is widened by
// repeating its top bits, so white reads back as 0xFFFFFF.
//
// An 8-bit buffer without a palette uses DefaultPalette(): the 3-3-2 colour cube the saver starts
// with (CubeEntry).
//
// Every fact of the formats lives here: what the raw values are, which bits hold colour, how a
// colour goes in and comes out. The GDI and DirectDraw layers and the conversion for the screen
// (Xrgb.h) use them and spell out none of their own.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/LoopAlign.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace px {

// No buffer of the system comes near this; bitmaps from outside are refused beyond it.
constexpr long long kMaxPixels = 64ll * 1024 * 1024;

// The bits per pixel of the four formats.
constexpr bool IsPixelFormat(int bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes from one row to the next: rows are padded to 4 bytes.
constexpr int Pitch(int width, int bits) {
    return (width * (bits / 8) + 3) & ~3;
}

// Where red, green and blue lie in a raw value of the deeper formats (none at 8 bits).
struct ChannelMasks {
    DWORD red = 0, green = 0, blue = 0;
};
constexpr ChannelMasks Masks(int bits) {
    if (bits == 8) return ChannelMasks{};
    if (bits == 16) return ChannelMasks{0xF800u, 0x07E0u, 0x001Fu};
    return ChannelMasks{0xFF0000u, 0x00FF00u, 0x0000FFu};
}
// The bits of a raw value that hold colour: 32-bit pixels leave their top byte unused.
constexpr DWORD ColourBits(int bits) {
    if (bits == 8) return 0xFFu;
    const ChannelMasks m = Masks(bits);
    return m.red | m.green | m.blue;
}

// Entry i of the 3-3-2 colour cube: three bits of red, three of green, two of blue.
constexpr PALETTEENTRY CubeEntry(int i) {
    return PALETTEENTRY{BYTE(((i >> 5) & 7) * 255 / 7), BYTE(((i >> 2) & 7) * 255 / 7),
                        BYTE((i & 3) * 85), 0};
}

class Palette {
  public:
    Palette(); // the default 3-3-2 colour cube, 256 entries
    // The first `count` entries (1 to 256) take part in matching; the rest stay black.
    explicit Palette(const PALETTEENTRY* entries, int count = 256);

    const PALETTEENTRY& Entry(int i) const { return entries_[i & 255]; }
    int Size() const { return size_; }
    // Replaces entries first..first+count-1 (clipped to 0..255) and forgets cached matches.
    void SetEntries(int first, int count, const PALETTEENTRY* entries);
    // The index of the entry nearest to the colour's red, green and blue (the top byte is
    // ignored), cached.
    BYTE Nearest(COLORREF c) const {
        const COLORREF rgb = c & 0xFFFFFFu;
        const CacheSlot& slot = cache_[Slot(rgb)];
        if (slot.key == rgb) return slot.index;
        return Miss(rgb);
    }
    // The colour of entry i as 0x00BBGGRR.
    COLORREF Colour(int i) const {
        const PALETTEENTRY& e = entries_[i & 255];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    // Bumped by every change, so that conversions done through the palette can be redone.
    unsigned Generation() const { return generation_; }
    // Unique to these colours: no other palette, nor this one before or after a change, has it
    // (a copy shares it until either changes). Equal stamps mean equal colours.
    std::uint64_t Stamp() const { return stamp_; }
    bool SameColours(const Palette& other) const;

  private:
    std::array<PALETTEENTRY, 256> entries_{};
    int size_ = 256;
    unsigned generation_ = 0;
    std::uint64_t stamp_ = NewStamp();
    static std::uint64_t NewStamp();
    // Small direct-mapped cache keyed on the 24-bit colour; CLR_INVALID marks an empty slot.
    struct CacheSlot {
        COLORREF key = CLR_INVALID;
        BYTE index = 0;
    };
    static constexpr int kCacheBits = 12;
    mutable std::array<CacheSlot, 1 << kCacheBits> cache_{};
    static unsigned Slot(COLORREF rgb) { return (rgb * 0x9E3779B1u) >> (32 - kCacheBits); }
    BYTE Miss(COLORREF rgb) const;
    BYTE Search(COLORREF rgb) const;
};

const Palette& DefaultPalette();

// A colour to write at a pixel.
struct ColourAt {
    int x, y;
    COLORREF colour;
};

// Raw pixel values of the deeper formats.
constexpr WORD To565(COLORREF c) {
    return WORD(((c & 0xF8u) << 8) | ((c >> 5) & 0x7E0u) | ((c >> 19) & 0x1Fu));
}
constexpr COLORREF From565(DWORD v) {
    const DWORD r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return RGB(int((r << 3) | (r >> 2)), int((g << 2) | (g >> 4)), int((b << 3) | (b >> 2)));
}
// 0x00BBGGRR and 0x00RRGGBB are each other's mirror (the top byte is dropped). Loops over rows
// vectorise this form.
constexpr DWORD SwapRedBlue(DWORD c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
// The same for one pixel at a time: the bytes reversed and moved down by one, two instructions
// where a brush writes and reads pixel by pixel (a vectorised row does worse with it).
constexpr DWORD SwapRedBlueOne(DWORD c) {
    return __builtin_bswap32(c) >> 8;
}

// The raw value of a 24-bit pixel, 0x00RRGGBB, from its blue, green and red bytes.
inline DWORD Raw24(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16;
}
// The same read as one word, which takes in the byte after the pixel: for any pixel but the last
// of a row, which may end the buffer.
inline DWORD Raw24Word(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v & 0xFFFFFFu;
}

// Where pixel arrays live. A frame touches a few hundred bytes of each of a few hundred rows of
// several screen-sized buffers: arrays of 2 MiB and more ask for huge pages, or every such row
// would cost a page-table walk. Copies and comparisons walk two or three buffers at the same
// pixel together, so large arrays start at offsets within their pages that differ from one array
// to the next; at the same offset their loads and stores would contend for the same cache sets
// and alias in the store buffer.
template <class T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n) noexcept;
    template <class U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* p) noexcept;
template <class T> T* PixelAllocator<T>::allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePixels(n * sizeof(T)));
}
template <class T> void PixelAllocator<T>::deallocate(T* p, std::size_t) noexcept {
    FreePixels(p);
}

class PixelBuffer {
  public:
    // Bits must be 8, 16, 24 or 32 (anything else makes a 32-bit buffer); a negative width or
    // height counts as 0. The pixels start zero. An 8-bit buffer uses `palette` (shared, may
    // change later), or DefaultPalette() when it has none. Allocates without limit: buffers
    // whose size comes from outside are made with Create.
    PixelBuffer(int width, int height, int bits, std::shared_ptr<Palette> palette = nullptr);
    // Null for a size of 0 or beyond kMaxPixels, other bit counts, or memory exhausted.
    static std::shared_ptr<PixelBuffer> Create(int width, int height, int bits,
                                               std::shared_ptr<Palette> palette = nullptr);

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
    // The palette 8-bit pixels mean: the buffer's own, else the default one.
    const Palette& MatchPalette() const { return palette_ ? *palette_ : DefaultPalette(); }

    bool Contains(int x, int y) const {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }
    // The raw pixel value in this buffer's format for a colour (palette index in 8 bits).
    DWORD Encode(COLORREF c) const { return EncodeWith(MatchPalette(), c); }
    // The colour of a raw pixel value, 0x00BBGGRR.
    COLORREF Decode(DWORD raw) const { return DecodeWith(MatchPalette(), raw); }
    // The same through another palette (a device context's selected one) for 8-bit pixels.
    DWORD EncodeWith(const Palette& p, COLORREF c) const {
        switch (bits_) {
        case 8:
            return p.Nearest(c);
        case 16:
            return To565(c);
        default:
            return SwapRedBlue(c);
        }
    }
    COLORREF DecodeWith(const Palette& p, DWORD raw) const {
        switch (bits_) {
        case 8:
            return p.Colour(int(raw));
        case 16:
            return From565(raw);
        default:
            return SwapRedBlue(raw & 0xFFFFFFu);
        }
    }
    // Raw values are what the pixel's bytes read as a little-endian number: 24-bit pixels, kept
    // as the bytes blue, green, red, are 0x00RRGGBB like 32-bit ones.
    DWORD GetRaw(int x, int y) const { // no bounds check
        const BYTE* p = Row(y);
        switch (bits_) {
        case 8:
            return p[x];
        case 16: {
            WORD v;
            std::memcpy(&v, p + 2 * std::size_t(x), 2);
            return v;
        }
        case 24:
            return Raw24(p + 3 * std::size_t(x));
        default: {
            DWORD v;
            std::memcpy(&v, p + 4 * std::size_t(x), 4);
            return v;
        }
        }
    }
    void PutRaw(int x, int y, DWORD v) { // no bounds check
        BYTE* p = Row(y);
        switch (bits_) {
        case 8:
            p[x] = BYTE(v);
            break;
        case 16: {
            const WORD w = WORD(v);
            std::memcpy(p + 2 * std::size_t(x), &w, 2);
            break;
        }
        case 24:
            Put24(p + 3 * std::size_t(x), SwapRedBlue(v));
            break;
        default:
            std::memcpy(p + 4 * std::size_t(x), &v, 4);
            break;
        }
    }
    // Writes a colour at x, y (no bounds check), into 8 bits through the palette that
    // paletteOf() answers (asked for 8-bit pixels only); answers the colour the pixel holds now.
    // One switch on the format and nothing else: SetPixel runs it per pixel.
    template <class PaletteOf>
    [[VELLIUM_HOT_ALIGNED]] COLORREF PutWith(PaletteOf paletteOf, int x, int y, COLORREF c) {
        BYTE* row = Row(y);
        switch (bits_) {
        case 8: {
            const Palette& p = paletteOf();
            const BYTE index = p.Nearest(c);
            row[x] = index;
            return p.Colour(index);
        }
        case 16: {
            const WORD v = To565(c);
            std::memcpy(row + 2 * std::size_t(x), &v, 2);
            return From565(v);
        }
        case 24:
            Put24(row + 3 * std::size_t(x), c);
            return c & 0xFFFFFFu;
        default: {
            const DWORD v = SwapRedBlueOne(c);
            std::memcpy(row + 4 * std::size_t(x), &v, 4);
            return c & 0xFFFFFFu;
        }
        }
    }
    // The colour at x, y (no bounds check), of 8 bits through the palette paletteOf() answers.
    template <class PaletteOf> COLORREF GetWith(PaletteOf paletteOf, int x, int y) const {
        const BYTE* row = Row(y);
        switch (bits_) {
        case 8:
            return paletteOf().Colour(row[x]);
        case 16: {
            WORD v;
            std::memcpy(&v, row + 2 * std::size_t(x), 2);
            return From565(v);
        }
        case 24: {
            const BYTE* p = row + 3 * std::size_t(x);
            return RGB(p[2], p[1], p[0]);
        }
        default: {
            DWORD v;
            std::memcpy(&v, row + 4 * std::size_t(x), 4);
            return SwapRedBlueOne(v);
        }
        }
    }
    // Writes n colours along row y from x, as n calls of PutWith would (no bounds check).
    void PutRowWith(const Palette& p, int x, int y, const COLORREF* colours, std::size_t n);
    // What PutPointsWith changed in this buffer. When `ordered` (the points came row by row and,
    // within a row, column by column, so none was written twice), `changed` holds every pixel
    // that now has another raw value, and is empty exactly when none has: it spans each row with
    // such a pixel from the row's first point to its last. Out of order it is empty and means
    // nothing (a pixel written twice may have got its value back).
    struct Written {
        RECT changed;
        bool ordered;
    };
    // Writes n colours at their pixels in order, as n calls of PutWith would (no bounds check),
    // and the same raw values into `twin` when given (a buffer of the same format and size whose
    // pixels mean the same colours): each colour is encoded once for both.
    Written PutPointsWith(const Palette& p, const ColourAt* points, std::size_t n,
                          PixelBuffer* twin = nullptr);
    // Bounds-checked colour access: Get answers CLR_INVALID outside; Put ignores outside.
    COLORREF Get(int x, int y) const { return Contains(x, y) ? Decode(GetRaw(x, y)) : CLR_INVALID; }
    void Put(int x, int y, COLORREF c) {
        if (Contains(x, y)) PutRaw(x, y, Encode(c));
    }
    // Fills the rectangle (clipped; right and bottom excluded) with a raw value.
    void FillRaw(const RECT& r, DWORD v);
    // The rectangle clipped to the buffer (empty rectangles become all zero).
    RECT Clip(const RECT& r) const;

  private:
    // A colour as the blue, green and red bytes of a 24-bit pixel.
    static void Put24(BYTE* p, COLORREF c) {
        p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }

    int width_, height_, bits_, pitch_;
    std::vector<BYTE, PixelAllocator<BYTE>> data_;
    std::shared_ptr<Palette> palette_;
};

} // namespace px
