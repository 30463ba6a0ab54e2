// Preview.cpp - preview.bmp read into memory as a packed bitmap and shown tile by tile.
//
// The file is outside input: its header may claim more colours or rows than the block holds.
// The block is only read where it lies, and a bitmap that cannot be painted from what the block
// holds (a header, colour table or rows that do not fit, a kind that is not read) is a failure to
// load, with its message box: the pane is never black without a word. A 16- or 32-bit bitmap,
// which StretchDIBits does not read, is shown through a 24-bit copy made when it loads.
#include "host/Preview.h"

#include "base/Settings.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Files.h"
#include "platform/windowing/Window.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// The initial values, of the definitions and of ResetPreviewGlobals alike.
constexpr HGLOBAL kInitialPreviewDib = nullptr;
constexpr BYTE* kInitialPreviewBits = nullptr;
constexpr HPALETTE kInitialPreviewPalette = nullptr;
constexpr int kFirstTile = 0;

} // namespace

HGLOBAL hPreviewDib = kInitialPreviewDib;
BYTE* pPreviewDib = kInitialPreviewBits;
HPALETTE hPreviewPalette = kInitialPreviewPalette;
int iPreviewTile = kFirstTile;

namespace {

constexpr const char* kCaption = "Vellium Screen Saver";
constexpr std::size_t kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kCoreHeaderSize = 12;
// Where the fields that give the colour count stand in the two headers.
constexpr std::size_t kInfoBitCountAt = 14, kInfoColoursUsedAt = 32, kCoreBitCountAt = 10;
// The bitmap a 16- or 32-bit one is shown through.
constexpr WORD kWidenedBits = 24;

template <typename T> T Field(const BYTE* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

std::string PreviewPath() {
    std::string folder = settings::ReadText(settings::DataPath);
    // An empty setting means the user's data folder, as the library reads it.
    if (folder.empty()) folder = strDataPath.empty() ? files::UserDataDir() : strDataPath;
    return folder + files::kSeparator + kPreviewFile;
}

// Where the colour table starts and how long each entry is: four bytes after an info header,
// three after anything else, which is read as a core header.
struct Table {
    std::size_t start;
    std::size_t entrySize;
};

Table ColourTable(const BYTE* dib) {
    if (Field<DWORD>(dib, 0) == kInfoHeaderSize) return {kInfoHeaderSize, 4};
    return {kCoreHeaderSize, 3};
}

// The layout of the packed bitmap of `size` bytes at dib; false when it cannot be painted from
// what the block holds.
bool PaintableLayout(const BYTE* dib, std::size_t size, dib::Layout* layout) {
    if (dib::ReadLayout(dib, size, layout, true)) return false;
    // The colour count reads larger info headers as core headers: where its reading and the
    // layout's disagree about the table, the palette and the rows cannot both be right.
    if (DibColorCount(dib, size) != layout->colours) return false;
    return layout->tableEnd <= size && size - layout->tableEnd >= layout->imageBytes;
}

// The pixel rows of the packed bitmap right after its header, masks and colour table, and the
// bytes the block holds from there; false when the bitmap cannot be painted.
bool PixelRows(const BYTE* dib, std::size_t size, const BYTE** rows, std::size_t* rowBytes) {
    dib::Layout layout;
    if (!PaintableLayout(dib, size, &layout)) return false;
    *rows = dib + layout.tableEnd;
    *rowBytes = size - layout.tableEnd;
    return true;
}

// A 16- or 32-bit bitmap widened to the 24-bit one it shows, rows in the same order, with the
// same colour table (the palette it makes on a screen of 8 bits); null without memory.
HGLOBAL WidenTo24(const BYTE* dib, const dib::Layout& l) {
    // Rows of whole 32-bit words.
    const std::size_t stride = (std::size_t(l.width) * kWidenedBits + 31) / 32 * 4;
    const std::size_t table = std::size_t(l.colours) * 4;
    HGLOBAL block = GlobalAlloc(GHND, kInfoHeaderSize + table + stride * std::size_t(l.height));
    BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biPlanes = 1;
    header.biWidth = l.width;
    header.biHeight = l.topDown ? -l.height : l.height;
    header.biBitCount = kWidenedBits;
    header.biClrUsed = DWORD(l.colours);
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + kInfoHeaderSize, dib + l.tableStart, table);
    for (int r = 0; r < l.height; ++r) {
        const BYTE* src = dib + l.tableEnd + std::size_t(r) * l.stride;
        BYTE* dst = out + kInfoHeaderSize + table + std::size_t(r) * stride;
        for (int x = 0; x < l.width; ++x, dst += 3) {
            const COLORREF c = dib::Colour(src, l, x);
            dst[0] = GetBValue(c);
            dst[1] = GetGValue(c);
            dst[2] = GetRValue(c);
        }
    }
    GlobalUnlock(block);
    return block;
}

// The preview picture that the packed bitmap read from the file gives: that block, a 24-bit copy
// of a 16- or 32-bit bitmap, or null when it cannot be painted. The block read is freed when it
// is not the picture.
HGLOBAL PreviewPicture(HGLOBAL dib) {
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
    dib::Layout layout;
    HGLOBAL picture = nullptr;
    if (p && PaintableLayout(p, GlobalSize(dib), &layout)) {
        picture = layout.bits == 16 || layout.bits == 32 ? WidenTo24(p, layout) : dib;
    }
    GlobalUnlock(dib);
    if (picture != dib) GlobalFree(dib);
    return picture;
}

} // namespace

void LoadPreview(HWND hwnd) {
    std::FILE* file = files::Open(PreviewPath(), "rb");
    if (!file) {
        MessageBoxA(hwnd, "Failure opening preview!", kCaption, MB_OK);
        return;
    }
    hPreviewDib = LoadPackedDib(file);
    std::fclose(file);
    if (hPreviewDib) hPreviewDib = PreviewPicture(hPreviewDib);
    if (!hPreviewDib) {
        MessageBoxA(hwnd, "Failure loading preview!", kCaption, MB_OK);
        return;
    }
    int bits = 0;
    if (HDC dc = GetDC(hwnd)) {
        bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
        ReleaseDC(hwnd, dc);
    }
    if (bits <= 8) hPreviewPalette = CreateDibPalette(hPreviewDib);
    pPreviewDib = static_cast<BYTE*>(GlobalLock(hPreviewDib));
}

HGLOBAL LoadPackedDib(std::FILE* file) {
    if (!file) return nullptr;
    const long length = files::Length(file);
    BYTE header[kFileHeaderSize];
    if (std::fread(header, 1, kFileHeaderSize, file) != kFileHeaderSize) return nullptr;
    if (header[0] != 'B' || header[1] != 'M') return nullptr;
    if (length < long(kFileHeaderSize)) return nullptr;
    // As long as the whole file, so that its last 14 bytes stay zero.
    HGLOBAL block = GlobalAlloc(GHND, std::size_t(length));
    if (!block) return nullptr;
    const std::size_t rest = std::size_t(length) - kFileHeaderSize;
    void* p = GlobalLock(block);
    const std::size_t got = rest ? std::fread(p, 1, rest, file) : 0;
    GlobalUnlock(block);
    if (got != rest) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

HPALETTE CreateDibPalette(HGLOBAL dib) {
    if (!dib) return nullptr;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
    const std::size_t size = GlobalSize(dib);
    const WORD count = p ? DibColorCount(p, size) : 0;
    // A colour table that runs past the block, or beyond what a palette holds, makes none.
    const Table table = count ? ColourTable(p) : Table{0, 0};
    LOGPALETTE palette;
    if (count == 0 || std::size_t(count) > std::size(palette.palPalEntry) ||
        table.start + count * table.entrySize > size) {
        GlobalUnlock(dib);
        return nullptr;
    }
    palette.palNumEntries = count;
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* entry = p + table.start + i * table.entrySize;
        palette.palPalEntry[i] = PALETTEENTRY{entry[2], entry[1], entry[0], PC_NOCOLLAPSE};
    }
    HPALETTE result = CreatePalette(&palette);
    GlobalUnlock(dib);
    return result;
}

WORD DibColorCount(const BYTE* dib, std::size_t size) {
    if (!dib || size < 4) return 0;
    WORD bits;
    if (Field<DWORD>(dib, 0) == kInfoHeaderSize) {
        if (size < kInfoHeaderSize) return 0;
        const DWORD used = Field<DWORD>(dib, kInfoColoursUsedAt);
        if (used != 0) return WORD(used);
        bits = Field<WORD>(dib, kInfoBitCountAt);
    } else {
        if (size < kCoreHeaderSize) return 0;
        bits = Field<WORD>(dib, kCoreBitCountAt);
    }
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

void PaintPreview(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const BYTE* rows = nullptr;
    std::size_t rowBytes = 0;
    if (dc && pPreviewDib && PixelRows(pPreviewDib, GlobalSize(hPreviewDib), &rows, &rowBytes)) {
        if (hPreviewPalette) {
            SelectPalette(dc, hPreviewPalette, FALSE);
            RealizePalette(dc);
        }
        RECT client;
        GetClientRect(hwnd, &client);
        StretchDIBits(dc, 0, 0, client.right, client.bottom, kPreviewTileWidth * iPreviewTile, 0,
                      kPreviewTileWidth, kPreviewTileHeight, rows, pPreviewDib, DIB_RGB_COLORS,
                      SRCCOPY, rowBytes);
    }
    EndPaint(hwnd, &ps);
}

void ErasePreviewBackground(HWND hwnd, HDC dc) {
    RECT client;
    if (!dc || !GetClientRect(hwnd, &client)) return;
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void StepPreview(HWND hwnd) {
    if (++iPreviewTile == kPreviewTileCount) iPreviewTile = kFirstTile;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

void ReleasePreview(HWND hwnd) {
    if (hPreviewDib) {
        GlobalUnlock(hPreviewDib);
        GlobalFree(hPreviewDib);
    }
    hPreviewDib = nullptr;
    pPreviewDib = nullptr;
    KillTimer(hwnd, kPreviewTimer);
    // The process ends right after; the palette goes all the same, so that nothing leaks.
    DeletePreviewPalette();
}

void DeletePreviewPalette() {
    if (hPreviewPalette) DeleteObject(hPreviewPalette);
    hPreviewPalette = nullptr;
}

void ResetPreviewGlobals() {
    if (hPreviewDib) GlobalFree(hPreviewDib);
    DeletePreviewPalette();
    hPreviewDib = kInitialPreviewDib;
    pPreviewDib = kInitialPreviewBits;
    hPreviewPalette = kInitialPreviewPalette;
    iPreviewTile = kFirstTile;
}
