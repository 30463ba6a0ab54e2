// Gdi.h - the GDI operations the system draws with, over pixel buffers.
//
// A device context (HDC) draws into a target pixel buffer: a DirectDraw surface (from the
// surface's GetDC), a memory bitmap selected into a memory DC (CreateCompatibleDC), or a window's
// client area (GetDC of a window). Objects (bitmaps, brushes, palettes) are HGDIOBJ pointers
// owned by this layer until DeleteObject. Colours written into an 8-bit target are matched to the
// target's palette: the palette selected into a memory DC, or the surface's own palette.
//
// SetPixel and GetPixel sit on hot paths: no allocation and no virtual call per pixel.
#pragma once

#include "platform/Pixels.h"
#include "platform/Types.h"

#include <memory>

namespace gdi {

enum class Kind { Bitmap, Brush, Palette, StockBrush };

class Object {
  public:
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
};

class Bitmap : public Object {
  public:
    explicit Bitmap(std::shared_ptr<px::PixelBuffer> p) : Object(Kind::Bitmap), pixels(std::move(p)) {}
    std::shared_ptr<px::PixelBuffer> pixels;
    int selectedInto = 0; // number of DCs that hold it
};

class Brush : public Object {
  public:
    explicit Brush(COLORREF c, Kind k = Kind::Brush) : Object(k), colour(c) {}
    COLORREF colour;
};

class PaletteObject : public Object {
  public:
    explicit PaletteObject(std::shared_ptr<px::Palette> p) : Object(Kind::Palette), palette(std::move(p)) {}
    std::shared_ptr<px::Palette> palette;
    WORD version = 0x300;
    WORD count = 256;
};

// A device context. `target` is what it draws into; null for a memory DC with no bitmap (it
// then holds a 1x1 monochrome stand-in, as in Windows: drawing does nothing, reads fail).
class DeviceContext {
  public:
    px::PixelBuffer* target = nullptr;
    // The palette colours are matched against in an 8-bit target; when null, the target's own.
    std::shared_ptr<px::Palette> palette;
    HBITMAP bitmap = nullptr;   // selected bitmap (memory DCs)
    HPALETTE hpalette = nullptr; // selected palette
    int bitsPixel = 32;          // what GetDeviceCaps(BITSPIXEL) answers
    bool memory = false;
    // Called after a drawing operation with the rectangle it touched (surfaces track damage).
    void (*onDraw)(void* owner, const RECT& r) = nullptr;
    void* owner = nullptr;

    const px::Palette* MatchPalette() const {
        return palette ? palette.get() : (target ? target->GetPalette().get() : nullptr);
    }
};

} // namespace gdi

// Stock objects and device capabilities.
constexpr int BLACK_BRUSH = 4;
constexpr int WHITE_BRUSH = 0;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// The header of a packed device-independent bitmap (40 bytes in files).
#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct BITMAPCOREHEADER {
    DWORD bcSize = 12;
    WORD bcWidth = 0;
    WORD bcHeight = 0;
    WORD bcPlanes = 1;
    WORD bcBitCount = 0;
};
struct RGBQUAD {
    BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Device contexts and objects.
HDC CreateCompatibleDC(HDC dc); // dc may be null: compatible with the screen
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height); // null on failure
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj); // answers the object it replaces, null on failure
BOOL DeleteObject(HGDIOBJ obj);            // refuses (FALSE) an object still selected
HGDIOBJ GetStockObject(int which);
int GetObjectA(HGDIOBJ obj, int size, void* out); // BITMAP of a bitmap
int GetDeviceCaps(HDC dc, int index);

// Pixels. SetPixel answers the colour set, or CLR_INVALID when the point is outside.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
// Fills r without its right and bottom edges, clipped to the target.
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
HBRUSH CreateSolidBrush(COLORREF colour);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// Nearest-neighbour scaling copy; colours are converted through the source's and the
// destination's formats and palettes.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
// Copies from a packed DIB (header, colour table, bottom-up or top-down rows). Answers the number
// of scan lines copied, 0 on failure.
int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const void* info, UINT usage, DWORD rop);

// Logical palettes.
HPALETTE CreatePalette(const LOGPALETTE* lp);
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL background);
UINT SetPaletteEntries(HPALETTE pal, UINT first, UINT count, const PALETTEENTRY* entries);
UINT RealizePalette(HDC dc);

// Digital line from (x0, y0) up to but not including (x1, y1): max(|dx|, |dy|) points, one per
// step along the longer axis; a line whose ends coincide gives no point.
using LINEDDAPROC = void (*)(int x, int y, LPARAM data);
BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data);
