/*
 * Turns a DibSpec into DIB bytes, asking the spec's pixel function for one pixel at a time.
 * PackedDib writes header, colour table and rows in that order, and BitmapFile puts a file header
 * in front. The size helpers serve both the writing and the reported offsets, so a layout change
 * has to reach them and PackedDib together.
 */
#include "tests/support/DibBuilder.h"

namespace test {
namespace {

template <typename T> void Put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A non-zero clrUsed wins over the depth. With clrUsed 0, 4 bits give 16 entries and 24 bits give
// none.
int TableSize(const DibSpec& s) {
    if (s.clrUsed) return int(s.clrUsed);
    return s.bits <= 8 ? 1 << s.bits : 0;
}

std::size_t Stride(const DibSpec& s) {
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes.
    return (std::size_t(s.width) * s.bits + 31) / 32 * 4;
}

} // namespace

std::size_t DibRowBytes(const DibSpec& s) {
    return Stride(s) * std::size_t(s.height);
}

std::size_t DibRowsOffset(const DibSpec& s) {
    // Core headers are followed by 3-byte table entries, others by 4-byte ones: a full 8-bit table
    // puts the rows at 12 + 768 = 780 or 40 + 1024 = 1064.
    return std::size_t(s.header) + std::size_t(TableSize(s)) * (s.header == 12 ? 3 : 4);
}

std::string PackedDib(const DibSpec& s) {
    std::string out;
    if (s.header == 12) {
        Put<DWORD>(out, 12);
        Put<WORD>(out, WORD(s.width));
        Put<WORD>(out, WORD(s.height));
        Put<WORD>(out, 1);
        Put<WORD>(out, WORD(s.bits));
    } else {
        Put<DWORD>(out, DWORD(s.header));
        Put<LONG>(out, s.width);
        Put<LONG>(out, s.topDown ? -s.height : s.height);
        Put<WORD>(out, 1);
        Put<WORD>(out, WORD(s.bits));
        Put<DWORD>(out, s.compression);
        Put<DWORD>(out, 0); // biSizeImage
        Put<LONG>(out, 2835);
        Put<LONG>(out, 2835);
        Put<DWORD>(out, s.clrUsed);
        Put<DWORD>(out, 0);
        // An info header larger than 40 bytes gets zeros in its extra fields.
        out.resize(std::size_t(s.header), '\0');
    }
    for (int i = 0; i < TableSize(s); ++i) {
        const COLORREF c = i < int(s.colours.size()) ? s.colours[std::size_t(i)] : 0;
        out += char(GetBValue(c));
        out += char(GetGValue(c));
        out += char(GetRValue(c));
        if (s.header != 12) out += '\0';
    }
    const std::size_t stride = Stride(s);
    for (int r = 0; r < s.height; ++r) {
        // Core DIBs are always bottom-up.
        const int imageY = s.topDown && s.header != 12 ? r : s.height - 1 - r;
        std::string row(stride, '\0');
        for (int x = 0; x < s.width; ++x) {
            const DWORD v = s.pixel(x, imageY);
            switch (s.bits) {
            case 1:
                // The leftmost pixel takes the highest bit: x = 9 goes into byte 1, shifted left
                // by 6.
                row[std::size_t(x / 8)] |= char((v & 1) << (7 - x % 8));
                break;
            case 4:
                // Even x fills the high half of the byte, odd x the low half.
                row[std::size_t(x / 2)] |= char((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[std::size_t(x)] = char(v);
                break;
            case 24:
                row[3 * std::size_t(x)] = char(GetBValue(v));
                row[3 * std::size_t(x) + 1] = char(GetGValue(v));
                row[3 * std::size_t(x) + 2] = char(GetRValue(v));
                break;
            // Any other depth leaves the row zeroed, at the stride its bit count gives.
            default:
                break;
            }
        }
        out += row;
    }
    return out;
}

std::string BitmapFile(const DibSpec& s) {
    const std::string dib = PackedDib(s);
    std::string out = "BM";
    Put<DWORD>(out, DWORD(14 + dib.size()));
    Put<DWORD>(out, 0);
    Put<DWORD>(out, DWORD(14 + DibRowsOffset(s)));
    return out + dib;
}

} // namespace test
