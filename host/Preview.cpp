// Preview.cpp - preview.bmp read into memory as a packed bitmap and shown tile by tile.
//
// The file is outside input: its header may claim more colours or rows than the block holds.
// The block is only read where it lies, and a bitmap whose header, colour table or rows do not
// fit is loaded but never painted (the preview then shows the black of its background).
#include "host/Preview.h"

#include "config/Settings.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/Dib.h"
#include "platform/Files.h"
#include "platform/Gdi.h"
#include "platform/Window.h"

#include <cstring>
#include <string>

HGLOBAL hPreviewDib = nullptr;
BYTE* pPreviewDib = nullptr;
HPALETTE hPreviewPalette = nullptr;
int iPreviewTile = 0;

namespace {

constexpr const char* kCaption = "Vellium Screen Saver";
constexpr std::size_t kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kCoreHeaderSize = 12;

template <typename T> T Field(const BYTE* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

std::string PreviewPath() {
    std::string folder = settings::ReadText(settings::DataPath);
    // An empty setting means the user's data folder, as the library reads it.
    if (folder.empty()) folder = strDataPath.empty() ? files::UserDataDir() : strDataPath;
    return folder + files::kSeparator + "preview.bmp";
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

// The pixel rows of the packed bitmap right after its header and colour table, and the bytes the
// block holds from there; false when the bitmap cannot be painted from what the block holds.
bool PixelRows(const BYTE* dib, std::size_t size, const BYTE** rows, std::size_t* rowBytes) {
    dib::Layout layout;
    if (dib::ReadLayout(dib, size, &layout)) return false;
    // Larger info headers are read by the colour count as core headers: the two readings of
    // such a bitmap disagree, so it is not painted.
    if (layout.headerSize != kInfoHeaderSize && layout.headerSize != kCoreHeaderSize) return false;
    const WORD colours = DibColorCount(dib, size);
    if (colours != layout.colours) return false;
    const std::size_t offset = layout.headerSize + std::size_t(colours) * layout.entrySize;
    if (offset > size) return false;
    *rows = dib + offset;
    *rowBytes = size - offset;
    return true;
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
    if (count == 0 || count > 256 || table.start + count * table.entrySize > size) {
        GlobalUnlock(dib);
        return nullptr;
    }
    LOGPALETTE palette;
    palette.palVersion = 0x300;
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
        const DWORD used = Field<DWORD>(dib, 32);
        if (used != 0) return WORD(used);
        bits = Field<WORD>(dib, 14);
    } else {
        if (size < kCoreHeaderSize) return 0;
        bits = Field<WORD>(dib, 10);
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
    FillRect(dc, &client, GetStockObject(BLACK_BRUSH));
}

void StepPreview(HWND hwnd) {
    if (++iPreviewTile == kPreviewTileCount) iPreviewTile = 0;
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
    hPreviewDib = nullptr;
    pPreviewDib = nullptr;
    iPreviewTile = 0;
}
