#include "platform/graphics/Dib.h"

#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"

#include <cstdint>
#include <cstring>

namespace dib {
namespace {

template <typename T> T Field(const BYTE* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// The fifth version of the info header; nothing larger exists.
constexpr DWORD kLargestInfoHeader = 124;
// The second version, the first to hold its bit-field masks itself.
constexpr DWORD kMaskedInfoHeader = 52;
constexpr std::size_t kMasksSize = 12;

// False when the mask is empty, reaches beyond the pixel or is not one run of bits.
bool ReadChannel(DWORD mask, int bits, Channel* out) {
    if (mask == 0 || (bits < 32 && mask >> bits != 0)) return false;
    const int shift = __builtin_ctz(mask);
    const std::uint64_t run = std::uint64_t(mask >> shift);
    if ((run & (run + 1)) != 0) return false;
    *out = Channel{mask, shift, __builtin_popcount(mask)};
    return true;
}

} // namespace

const char* ReadLayout(const void* data, std::size_t size, Layout* out, bool highColour) {
    const BYTE* p = static_cast<const BYTE*>(data);
    if (size < 4) return "truncated header";
    const DWORD headerSize = Field<DWORD>(p, 0);
    Layout l;
    long long width = 0, height = 0;
    DWORD compression = BI_RGB, clrUsed = 0;
    if (headerSize == sizeof(BITMAPCOREHEADER)) {
        if (size < headerSize) return "truncated header";
        width = Field<WORD>(p, 4);
        height = Field<WORD>(p, 6);
        l.bits = Field<WORD>(p, 10);
        l.entrySize = 3;
    } else if (headerSize >= sizeof(BITMAPINFOHEADER) && headerSize <= kLargestInfoHeader) {
        if (size < headerSize) return "truncated header";
        width = Field<LONG>(p, 4);
        height = Field<LONG>(p, 8);
        l.bits = Field<WORD>(p, 14);
        compression = Field<DWORD>(p, 16);
        l.declaredSize = Field<DWORD>(p, 20);
        clrUsed = Field<DWORD>(p, 32);
    } else {
        return "unknown header size";
    }
    // Core headers know nothing deeper than 24 bits.
    const bool wide = (l.bits == 16 || l.bits == 32) && headerSize != sizeof(BITMAPCOREHEADER);
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24 && !(wide && highColour)) {
        return "unsupported bit count";
    }
    std::size_t tableStart = headerSize;
    if (wide) {
        constexpr DWORD kMasks16[3] = {0x7C00, 0x03E0, 0x001F};
        constexpr DWORD kMasks32[3] = {0xFF0000, 0xFF00, 0xFF};
        DWORD masks[3];
        std::memcpy(masks, l.bits == 16 ? kMasks16 : kMasks32, sizeof masks);
        if (compression == kBitFields) {
            // After a 40-byte header the masks follow it; later headers hold them.
            if (headerSize < kMaskedInfoHeader) tableStart += kMasksSize;
            if (size < tableStart) return "truncated header";
            std::memcpy(masks, p + sizeof(BITMAPINFOHEADER), sizeof masks);
            compression = BI_RGB;
        }
        if (!ReadChannel(masks[0], l.bits, &l.red) || !ReadChannel(masks[1], l.bits, &l.green) ||
            !ReadChannel(masks[2], l.bits, &l.blue)) {
            return "bad bit-field masks";
        }
    }
    if (compression != BI_RGB) return "compressed bitmaps are not supported";
    l.topDown = height < 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width * height > px::kMaxPixels) return "impossible size";
    if (clrUsed > 256) return "more than 256 colours";
    l.width = int(width);
    l.height = int(height);
    l.colours = clrUsed ? int(clrUsed) : l.bits <= 8 ? 1 << l.bits : 0;
    l.headerSize = headerSize;
    l.tableStart = tableStart;
    l.tableEnd = l.tableStart + std::size_t(l.colours) * std::size_t(l.entrySize);
    l.stride = (std::size_t(l.width) * std::size_t(l.bits) + 31) / 32 * 4;
    l.imageBytes = l.stride * std::size_t(l.height);
    *out = l;
    return nullptr;
}

void ReadColours(const void* data, const Layout& l, COLORREF out[256]) {
    const BYTE* table = static_cast<const BYTE*>(data) + l.tableStart;
    for (int i = 0; i < 256; ++i) {
        const BYTE* e = table + std::size_t(i) * std::size_t(l.entrySize);
        out[i] = i < l.colours ? RGB(e[2], e[1], e[0]) : 0;
    }
}

} // namespace dib
