#include "platform/Dib.h"

#include "platform/Gdi.h"
#include "platform/Pixels.h"

#include <cstring>

namespace dib {
namespace {

// Copied with memcpy because a field of packed data may lie at an unaligned address; the caller
// first checks that the bytes are there.
template <typename T> T Field(const BYTE* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// The fifth version of the info header; nothing larger exists.
constexpr DWORD kLargestInfoHeader = 124;

} // namespace

const char* ReadLayout(const void* data, std::size_t size, Layout* out) {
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
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24) return "unsupported bit count";
    if (compression != BI_RGB) return "compressed bitmaps are not supported";
    l.topDown = height < 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width * height > px::kMaxPixels) return "impossible size";
    if (clrUsed > 256) return "more than 256 colours";
    l.width = int(width);
    l.height = int(height);
    l.colours = clrUsed ? int(clrUsed) : l.bits <= 8 ? 1 << l.bits : 0;
    l.headerSize = headerSize;
    l.tableEnd = l.headerSize + std::size_t(l.colours) * std::size_t(l.entrySize);
    l.stride = (std::size_t(l.width) * std::size_t(l.bits) + 31) / 32 * 4;
    l.imageBytes = l.stride * std::size_t(l.height);
    *out = l;
    return nullptr;
}

void ReadColours(const void* data, const Layout& l, COLORREF out[256]) {
    const BYTE* table = static_cast<const BYTE*>(data) + l.headerSize;
    for (int i = 0; i < 256; ++i) {
        const BYTE* e = table + std::size_t(i) * std::size_t(l.entrySize);
        out[i] = i < l.colours ? RGB(e[2], e[1], e[0]) : 0;
    }
}

} // namespace dib
