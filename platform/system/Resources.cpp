#include "platform/system/Resources.h"

#include "platform/graphics/Dib.h"
#include "platform/system/Files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace res {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
// The largest file the largest readable image can make: 24-bit rows of kMaxPixels, padded, with
// a file header, the largest info header and a full colour table. Anything longer is refused
// before it is read.
constexpr long kMaxFileSize = long(4 * px::kMaxPixels + 2048);

bool SameNoCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return !a[i] && i == b.size();
}

template <typename T> T Field(const BYTE* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

template <typename T> void Append(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Nearest-neighbour resampling: pixel i takes the source pixel under its centre.
std::shared_ptr<px::PixelBuffer> Scale(const px::PixelBuffer& from, int width, int height) {
    auto to = px::PixelBuffer::Create(width, height, from.Bits(), from.GetPalette());
    if (!to) return nullptr;
    for (int y = 0; y < height; ++y) {
        const int sy = int((2ll * y + 1) * from.Height() / (2ll * height));
        for (int x = 0; x < width; ++x) {
            const int sx = int((2ll * x + 1) * from.Width() / (2ll * width));
            to->PutRaw(x, y, from.GetRaw(sx, sy));
        }
    }
    return to;
}

std::shared_ptr<px::PixelBuffer> ReadBitmapFile(const char* path) {
    std::FILE* f = files::Open(path, "rb");
    if (!f) return nullptr;
    const long length = files::Length(f);
    std::vector<BYTE> data;
    bool ok = length >= 0 && length <= kMaxFileSize;
    if (ok) {
        try {
            data.resize(std::size_t(length));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = ok && std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    return ok ? ReadBitmap(data.data(), data.size(), false) : nullptr;
}

} // namespace

const EmbeddedResource* Find(const std::string& name) {
    for (const EmbeddedResource* r = kEmbeddedResources; r->name; ++r) {
        if (SameNoCase(r->name, name)) return r;
    }
    return nullptr;
}

std::shared_ptr<px::PixelBuffer> ReadBitmap(const void* data, std::size_t size, bool packed,
                                            std::string* error) {
    auto fail = [error](const char* why) -> std::shared_ptr<px::PixelBuffer> {
        if (error) *error = why;
        return nullptr;
    };
    const BYTE* p = static_cast<const BYTE*>(data);
    if (!p) return fail("no data");
    std::size_t pixelOffset = 0; // from the file header; 0 when not given
    if (!packed) {
        if (size < kFileHeaderSize) return fail("truncated file header");
        if (p[0] != 'B' || p[1] != 'M') return fail("not a bitmap");
        pixelOffset = Field<DWORD>(p, 10);
        p += kFileHeaderSize;
        size -= kFileHeaderSize;
    }
    dib::Layout l;
    if (const char* why = dib::ReadLayout(p, size, &l)) return fail(why);
    if (size < l.tableEnd) return fail("truncated colour table");
    // The file header's pixel offset is taken when it points past the colour table and into the
    // file; otherwise the rows follow the table.
    std::size_t rows = l.tableEnd;
    if (pixelOffset >= kFileHeaderSize + l.tableEnd && pixelOffset - kFileHeaderSize <= size) {
        rows = pixelOffset - kFileHeaderSize;
    }
    if (size - rows < l.imageBytes) return fail("truncated pixel data");

    std::shared_ptr<px::Palette> palette;
    if (l.bits <= 8) {
        COLORREF colours[256];
        dib::ReadColours(p, l, colours);
        PALETTEENTRY entries[256];
        for (int i = 0; i < 256; ++i) {
            entries[i] = PALETTEENTRY{GetRValue(colours[i]), GetGValue(colours[i]),
                                      GetBValue(colours[i]), 0};
        }
        palette = std::make_shared<px::Palette>(entries, l.colours);
    }
    auto image = px::PixelBuffer::Create(l.width, l.height, l.bits <= 8 ? 8 : 24, palette);
    if (!image) return fail("out of memory");
    for (int r = 0; r < l.height; ++r) {
        const BYTE* src = p + rows + std::size_t(r) * l.stride;
        BYTE* dst = image->Row(dib::ImageRow(l, r));
        if (l.bits == 24 || l.bits == 8) {
            // Same bytes: indices, or blue, green, red.
            std::memcpy(dst, src, std::size_t(l.width) * std::size_t(l.bits / 8));
        } else {
            for (int x = 0; x < l.width; ++x)
                dst[x] = BYTE(dib::Pixel(src, l.bits, x));
        }
    }
    return image;
}

std::string WriteBitmap(const px::PixelBuffer& image) {
    const int width = image.Width(), height = image.Height();
    if (width <= 0 || height <= 0) return {};
    const bool indexed = image.Bits() == 8;
    const WORD bits = indexed ? 8 : 24;
    const DWORD colours = indexed ? 256 : 0;
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const DWORD offset = DWORD(kFileHeaderSize + sizeof(BITMAPINFOHEADER) + 4 * colours);
    const DWORD imageSize = DWORD(stride * std::size_t(height));

    std::string out;
    out.reserve(offset + imageSize);
    out += "BM";
    Append<DWORD>(out, offset + imageSize);
    Append<DWORD>(out, 0);
    Append<DWORD>(out, offset);
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bits;
    h.biSizeImage = imageSize;
    h.biClrUsed = colours;
    Append(out, h);
    const px::Palette& palette = image.MatchPalette();
    for (DWORD i = 0; i < colours; ++i) {
        const PALETTEENTRY& e = palette.Entry(int(i));
        Append(out, RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    }
    std::string row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            if (indexed) {
                row[std::size_t(x)] = char(image.GetRaw(x, y));
            } else {
                const COLORREF c = image.Decode(image.GetRaw(x, y));
                char* p = &row[3 * std::size_t(x)];
                p[0] = char(GetBValue(c)), p[1] = char(GetGValue(c)), p[2] = char(GetRValue(c));
            }
        }
        out += row;
    }
    return out;
}

} // namespace res

HGDIOBJ LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    (void)inst; // the resources are the program's own
    if (type != IMAGE_BITMAP || !name || cx < 0 || cy < 0) return nullptr;
    std::shared_ptr<px::PixelBuffer> image;
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name)) return nullptr;
        image = res::ReadBitmapFile(name);
    } else {
        const std::string resource =
            IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name)) + ".bmp"
                                 : std::string(name);
        const EmbeddedResource* r = res::Find(resource);
        if (!r) return nullptr;
        const bool file = r->size >= 2 && r->data[0] == 'B' && r->data[1] == 'M';
        image = res::ReadBitmap(r->data, r->size, !file);
    }
    if (!image) return nullptr;
    const int width = cx ? cx : image->Width(), height = cy ? cy : image->Height();
    if (width != image->Width() || height != image->Height()) {
        image = res::Scale(*image, width, height);
    }
    return gdi::CreateBitmapObject(std::move(image));
}

int LoadStringA(HINSTANCE inst, UINT id, LPSTR out, int size) {
    (void)inst;
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    const EmbeddedResource* table = res::Find("strings.txt");
    if (!table) return 0;
    const std::string text(reinterpret_cast<const char*>(table->data), table->size);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t open = line.find('"'), close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        if (std::strtoul(line.c_str(), nullptr, 10) != id) continue;
        const std::string value = line.substr(open + 1, close - open - 1);
        const std::size_t n = std::min(value.size(), std::size_t(size - 1));
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return int(n);
    }
    return 0;
}
