#include "platform/graphics/Pixels.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace px {

Palette::Palette() {
    for (int i = 0; i < 256; ++i)
        entries_[std::size_t(i)] = CubeEntry(i);
}

Palette::Palette(const PALETTEENTRY* entries, int count) : size_(std::clamp(count, 1, 256)) {
    if (entries) std::copy(entries, entries + size_, entries_.begin());
}

void Palette::SetEntries(int first, int count, const PALETTEENTRY* entries) {
    if (!entries) return;
    const int begin = std::max(first, 0);
    const int end = int(std::min<long long>(256, (long long)first + std::max(count, 0)));
    for (int i = begin; i < end; ++i)
        entries_[i] = entries[i - first];
    cache_.fill(CacheSlot{});
    ++generation_;
    stamp_ = NewStamp();
}

std::uint64_t Palette::NewStamp() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

BYTE Palette::Miss(COLORREF rgb) const {
    const BYTE index = Search(rgb);
    cache_[Slot(rgb)] = CacheSlot{rgb, index};
    return index;
}

BYTE Palette::Search(COLORREF rgb) const {
    const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < size_; ++i) {
        const int dr = entries_[i].peRed - r, dg = entries_[i].peGreen - g,
                  db = entries_[i].peBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0) break;
        }
    }
    return BYTE(best);
}

bool Palette::SameColours(const Palette& other) const {
    if (this == &other) return true;
    for (int i = 0; i < 256; ++i) {
        if (Colour(i) != other.Colour(i)) return false;
    }
    return true;
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLine = 64;
constexpr std::size_t kColours = 64;                     // start offsets, in lines, within a page
constexpr std::size_t kColoured = std::size_t(64) << 10; // arrays from this size on get one

// The offset, in bytes, at which the next large array starts within its page.
std::size_t NextColour() {
    static std::atomic<std::size_t> count{0};
    return (count++ % (kColours - 1) + 1) * kLine;
}

} // namespace

// Every array is preceded by the address of the block it lies in, for FreePixels.
void* AllocatePixels(std::size_t bytes) {
    if (bytes > std::size_t(-1) - 2 * kHugePage) throw std::bad_alloc();
    const bool coloured = bytes >= kColoured;
    const std::size_t total = bytes + (coloured ? kColours : 2) * kLine;
    void* base;
    if (total < kHugePage) {
        base = std::malloc(total);
    } else if (posix_memalign(&base, kHugePage, total) == 0) {
        // The end of the array stays on small pages: a huge page there would mostly lie unused.
        madvise(base, total / kHugePage * kHugePage, MADV_HUGEPAGE);
    } else {
        base = nullptr;
    }
    if (!base) throw std::bad_alloc();
    const std::uintptr_t line = (reinterpret_cast<std::uintptr_t>(base) + kLine - 1) & ~(kLine - 1);
    BYTE* p = reinterpret_cast<BYTE*>(line) + (coloured ? NextColour() : kLine);
    std::memcpy(p - sizeof base, &base, sizeof base);
    return p;
}

void FreePixels(void* p) noexcept {
    if (!p) return;
    void* base;
    std::memcpy(&base, static_cast<BYTE*>(p) - sizeof base, sizeof base);
    std::free(base);
}

[[VELLIUM_HOT_ALIGNED]] const Palette& DefaultPalette() {
    static const Palette palette;
    return palette;
}

PixelBuffer::PixelBuffer(int width, int height, int bits, std::shared_ptr<Palette> palette)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      bits_(IsPixelFormat(bits) ? bits : 32), pitch_(px::Pitch(width_, bits_)),
      data_(std::size_t(pitch_) * std::size_t(height_)), palette_(std::move(palette)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::Create(int width, int height, int bits,
                                                 std::shared_ptr<Palette> palette) {
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxPixels) return nullptr;
    if (!IsPixelFormat(bits)) return nullptr;
    try {
        return std::make_shared<PixelBuffer>(width, height, bits, std::move(palette));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RECT PixelBuffer::Clip(const RECT& r) const {
    const RECT c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, LONG(width_)),
                 std::min(r.bottom, LONG(height_))};
    if (c.right <= c.left || c.bottom <= c.top) return RECT{};
    return c;
}

namespace {

// Raw pixels of the deeper formats for a row of colours through encode. Blocks of a fixed number
// of pixels, held in local arrays, are what the compiler turns into vector operations; the rest
// of the row goes singly.
template <class Pixel, class Encode>
void EncodeRow(BYTE* out, const COLORREF* colours, std::size_t n, Encode encode) {
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        Pixel raw[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k)
            raw[k] = encode(colours[i + k]);
        std::memcpy(out + i * sizeof(Pixel), raw, sizeof raw);
    }
    for (; i < n; ++i) {
        const Pixel raw = encode(colours[i]);
        std::memcpy(out + i * sizeof raw, &raw, sizeof raw);
    }
}

} // namespace

void PixelBuffer::PutRowWith(const Palette& p, int x, int y, const COLORREF* colours,
                             std::size_t n) {
    if (n == 0) return;
    BYTE* row = Row(y) + std::size_t(x) * std::size_t(bits_ / 8);
    switch (bits_) {
    case 8: {
        // Neighbours mostly share a colour: the match is looked up again only when it changes.
        COLORREF matched = colours[0];
        BYTE index = p.Nearest(matched);
        for (std::size_t i = 0; i < n; ++i) {
            if (colours[i] != matched) {
                matched = colours[i];
                index = p.Nearest(matched);
            }
            row[i] = index;
        }
        break;
    }
    case 16:
        EncodeRow<WORD>(row, colours, n, [](COLORREF c) { return To565(c); });
        break;
    case 24:
        for (std::size_t i = 0; i < n; ++i)
            Put24(row + 3 * i, colours[i]);
        break;
    default:
        EncodeRow<DWORD>(row, colours, n, [](COLORREF c) { return SwapRedBlue(c); });
        break;
    }
}

namespace {

// put(row, twinRow, point) for each point in order, with the point's row in b and in twin (null
// without a twin), found once for each run of points in one row (a stamp's points come row by
// row); put answers the bits in which it changed the pixel of b (0: not at all). Per point only
// that is gathered, and whether the points come in order: a row that changed counts from its
// first point to its last.
template <class Put>
PixelBuffer::Written PutPoints(PixelBuffer& b, PixelBuffer* twin, const ColourAt* points,
                               std::size_t n, Put put) {
    LONG left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    bool ordered = true;
    int lastY = INT32_MIN;
    const ColourAt* const end = points + n;
    for (const ColourAt* c = points; c != end;) {
        const int y = c->y;
        ordered &= y > lastY;
        lastY = y;
        BYTE* row = b.Row(y);
        BYTE* twinRow = twin ? twin->Row(y) : nullptr;
        const int firstX = c->x;
        int lastX = INT32_MIN;
        DWORD differ = 0;
        for (; c != end && c->y == y; ++c) {
            ordered &= c->x > lastX;
            lastX = c->x;
            differ |= put(row, twinRow, *c);
        }
        if (differ) {
            left = std::min<LONG>(left, firstX);
            right = std::max<LONG>(right, lastX + 1);
            top = std::min<LONG>(top, y);
            bottom = std::max<LONG>(bottom, y + 1);
        }
    }
    // Out of order, a row's first and last points need not bound it.
    if (!ordered || right <= left) return {RECT{}, ordered};
    return {RECT{left, top, right, bottom}, ordered};
}

// Stores a raw pixel at x of the row, and of the twin's row when there is one; answers the bits
// in which the row's pixel held another value.
template <class Raw> DWORD Store(BYTE* row, BYTE* twinRow, int x, Raw v) {
    BYTE* at = row + sizeof v * std::size_t(x);
    Raw old;
    std::memcpy(&old, at, sizeof old);
    std::memcpy(at, &v, sizeof v);
    if (twinRow) std::memcpy(twinRow + sizeof v * std::size_t(x), &v, sizeof v);
    return DWORD(old ^ v);
}

} // namespace

PixelBuffer::Written PixelBuffer::PutPointsWith(const Palette& p, const ColourAt* points,
                                                std::size_t n, PixelBuffer* twin) {
    switch (bits_) {
    case 8: {
        // A brush paints runs of one colour: the match is looked up again only when it changes.
        COLORREF matched = CLR_INVALID;
        BYTE index = 0;
        return PutPoints(*this, twin, points, n, [&](BYTE* row, BYTE* twinRow, const ColourAt& c) {
            const COLORREF rgb = c.colour & 0xFFFFFFu;
            if (rgb != matched) {
                matched = rgb;
                index = p.Nearest(rgb);
            }
            return Store(row, twinRow, c.x, index);
        });
    }
    case 16:
        return PutPoints(*this, twin, points, n, [](BYTE* row, BYTE* twinRow, const ColourAt& c) {
            return Store(row, twinRow, c.x, To565(c.colour));
        });
    case 24:
        return PutPoints(*this, twin, points, n, [](BYTE* row, BYTE* twinRow, const ColourAt& c) {
            BYTE* at = row + 3 * std::size_t(c.x);
            const DWORD differ = Raw24(at) ^ SwapRedBlueOne(c.colour);
            Put24(at, c.colour);
            if (twinRow) Put24(twinRow + 3 * std::size_t(c.x), c.colour);
            return differ;
        });
    default:
        return PutPoints(*this, twin, points, n, [](BYTE* row, BYTE* twinRow, const ColourAt& c) {
            return Store(row, twinRow, c.x, DWORD(SwapRedBlueOne(c.colour)));
        });
    }
}

void PixelBuffer::FillRaw(const RECT& r, DWORD v) {
    const RECT c = Clip(r);
    if (c.right <= c.left) return;
    const std::size_t bpp = std::size_t(bits_ / 8);
    const std::size_t offset = std::size_t(c.left) * bpp;
    const std::size_t n = std::size_t(c.right - c.left) * bpp;
    if (bits_ == 8) {
        for (int y = c.top; y < c.bottom; ++y)
            std::memset(Row(y) + offset, int(BYTE(v)), n);
        return;
    }
    // The first row is one pixel copied onto itself in doubling spans; the other rows copy it.
    BYTE* first = Row(c.top) + offset;
    PutRaw(c.left, c.top, v);
    for (std::size_t done = bpp; done < n;) {
        const std::size_t span = std::min(done, n - done);
        std::memcpy(first + done, first, span);
        done += span;
    }
    for (int y = c.top + 1; y < c.bottom; ++y)
        std::memcpy(Row(y) + offset, first, n);
}

} // namespace px
