// Gdi.h - the GDI operations the system draws with, over pixel buffers.
//
// A device context (HDC) draws into a target pixel buffer: a DirectDraw surface (from the
// surface's GetDC), a memory bitmap selected into a memory DC (CreateCompatibleDC), or a window's
// client area (GetDC of a window). Objects (bitmaps, brushes, palettes) are HGDIOBJ pointers
// owned by this layer until DeleteObject. Colours written into (and read from) an 8-bit target go
// through the DC's palette: the one selected into it, else the target's own (a surface's), else
// px::DefaultPalette().
//
// SetPixel and GetPixel sit on hot paths: no allocation and no virtual call per pixel.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Pixels.h"
#include "platform/system/Faults.h"

#include <algorithm>
#include <memory>

namespace gdi {

enum class Kind { Bitmap, Brush, Palette, StockBrush };

// Every live object is known to this layer, so that a stale or made-up handle given to
// SelectObject, DeleteObject or GetObjectA is refused instead of used.
class Object {
  public:
    explicit Object(Kind k, bool isStock = false);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
    const bool stock; // stock objects are never deleted
};

class Bitmap : public Object {
  public:
    // Null pixels make the 1x1 monochrome stand-in that a memory DC holds before a bitmap.
    explicit Bitmap(std::shared_ptr<px::PixelBuffer> p, bool isStock = false)
        : Object(Kind::Bitmap, isStock), pixels(std::move(p)) {}
    std::shared_ptr<px::PixelBuffer> pixels;
    int selectedInto = 0; // number of DCs that hold it (at most one)
};

class Brush : public Object {
  public:
    explicit Brush(COLORREF c, Kind k = Kind::Brush)
        : Object(k, k == Kind::StockBrush), colour(c) {}
    COLORREF colour;
};

class PaletteObject : public Object {
  public:
    explicit PaletteObject(std::shared_ptr<px::Palette> p, bool isStock = false)
        : Object(Kind::Palette, isStock), palette(std::move(p)) {}
    std::shared_ptr<px::Palette> palette;
    WORD version = 0x300;
    WORD count = 256;     // entries of the logical palette, as palette->Size()
    int selectedInto = 0; // number of DCs that hold it
};

// A device context. `target` is what it draws into; null for a memory DC with no bitmap (it
// then holds a 1x1 monochrome stand-in, as in Windows: drawing does nothing, reads fail).
// Destroying a DC gives back what is selected into it, however the DC was made.
class DeviceContext {
  public:
    ~DeviceContext();

    px::PixelBuffer* target = nullptr;
    // The palette colours are matched against in an 8-bit target; when null, the target's own.
    std::shared_ptr<px::Palette> palette;
    HBITMAP bitmap = nullptr;    // selected bitmap (memory DCs)
    HPALETTE hpalette = nullptr; // selected palette
    int bitsPixel = 32;          // what GetDeviceCaps(BITSPIXEL) answers
    bool memory = false;
    // Called after a drawing operation with the rectangle it touched (surfaces track damage).
    void (*onDraw)(void* owner, const RECT& r) = nullptr;
    void* owner = nullptr;
    // A copy between buffers of the same meaning writes only the pixels that differ; with this
    // set it also reports only those (a surface's present compares what was reported, so what
    // a copy left as it was needs no comparing).
    bool reportChangesOnly = false;
    // When set, a stamp's write (SetPixels inside the target, its pixels in order) tells this
    // instead of onDraw: a box that holds every pixel whose value it changed, and nothing when it
    // changed none. A surface whose pixels matched the screen before knows from it what differs
    // now, without comparing.
    void (*onChange)(void* owner, const RECT& r) = nullptr;

    // What 8-bit pixels of the target mean: the selected palette, else the target's own, else
    // the default palette.
    const px::Palette* MatchPalette() const {
        if (palette) return palette.get();
        if (target && target->GetPalette()) return target->GetPalette().get();
        return &px::DefaultPalette();
    }
};

// Registers a bitmap made around pixels (a loaded image); DeleteObject frees it.
HBITMAP CreateBitmapObject(std::shared_ptr<px::PixelBuffer> pixels);
// Writes `count` colours along row y from x, as that many SetPixel calls would, clipped to the
// target, in one call: restoring a whole canvas pixel by pixel costs a call per pixel.
void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count);
// Writes each colour at its pixel as SetPixel would, in order, into dc and then into `twin`
// (null: none), and tells each DC's hook once of the box of the pixels written (SetPixel tells it
// of each): a brush stamp paints its pixels into the render DC and the paper copy in one call.
// A DC that wants changes only (onChange, else reportChangesOnly) hears, when the pixels come
// row by row and column by column, of a box that holds the pixels that changed, and of nothing
// when none did.
// `bounds` holds every pixel (right and bottom exclusive); where it lies inside a target, no
// pixel is tested on its own, and where the two targets' pixels mean the same colours, each
// colour is encoded once for both.
void SetPixels(HDC dc, HDC twin, const px::ColourAt* pixels, int count, const RECT& bounds);
// GetPixel for many reads from one DC (those of a brush stamp): the target is found once.
class PixelReader {
  public:
    explicit PixelReader(HDC dc)
        : target_(dc ? dc->target : nullptr), palette_(dc ? dc->MatchPalette() : nullptr) {}
    // As GetPixel(dc, x, y).
    [[gnu::always_inline]] COLORREF Get(int x, int y) const {
        if (faults::Check(faults::Op::GetPixel)) return CLR_INVALID;
        if (!target_ || !target_->Contains(x, y)) return CLR_INVALID;
        return target_->GetWith([this]() -> const px::Palette& { return *palette_; }, x, y);
    }

  private:
    const px::PixelBuffer* target_;
    const px::Palette* palette_;
};
// The objects alive now, stock objects left out (for leak checks in tests).
std::size_t LiveObjects();

} // namespace gdi

// Stock objects and device capabilities.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int DEFAULT_PALETTE = 15;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int SIZEPALETTE = 104;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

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
//
// A memory DC starts with a stand-in bitmap and the stock DEFAULT_PALETTE (which means: match
// against the target's own palette); SelectObject and SelectPalette answer those the first time,
// and selecting them back empties the DC again. A bitmap is held by one DC at a time.
HDC CreateCompatibleDC(HDC dc); // dc may be null: compatible with the screen
BOOL DeleteDC(HDC dc);          // memory DCs only
// A bitmap in the format of the DC's target (8-bit ones share its palette), else of the DC's
// depth, else of the screen's. Null when the size is not positive or too large.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Bitmaps into memory DCs, palettes into any DC. Answers the object it replaces, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj); // refuses (FALSE) an object still selected; stock objects stay
HGDIOBJ GetStockObject(int which);
// A bitmap gives a BITMAP (bmBits null), a palette its entry count as a WORD. Answers the bytes
// written, or the bytes needed when out is null; 0 for anything else.
int GetObjectA(HGDIOBJ obj, int size, void* out);
// HORZRES and VERTRES: the screen's size (the backend's), whatever the DC. BITSPIXEL: the DC's
// depth. NUMCOLORS: 256 at 8 bits, else -1.
int GetDeviceCaps(HDC dc, int index);

// Pixels. SetPixel answers the colour set (as the target holds it), or CLR_INVALID when the
// point is outside or the DC has no target. GetPixel answers CLR_INVALID outside, without a
// target, and when a fault is injected.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
// Fills r without its right and bottom edges, clipped to the target.
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
HBRUSH CreateSolidBrush(COLORREF colour);
// Only SRCCOPY. Copies the part that lies inside both the source and the destination; pixels of
// the same meaning (same format, for 8 bits also the same palette colours) are copied as they
// are, others through their colours.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// Nearest-neighbour scaling copy (only SRCCOPY, positive sizes): destination pixel i of a row
// takes source pixel sx + (2i + 1) * sw / (2w), its centre's. Colours are converted through the
// source's and the destination's formats and palettes; destination pixels whose source pixel
// lies outside the source are left alone.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
// Copies from a packed DIB (a 40-byte or larger info header or a 12-byte core header, its colour
// table, then 1-, 4-, 8- or 24-bit rows, bottom-up or top-down), scaling as StretchBlt. The source
// rectangle counts rows from the first row in memory: for a bottom-up DIB sy = 0 is the bottom
// row. Only DIB_RGB_COLORS and SRCCOPY. Answers the number of source rows inside the image that
// were used, 0 on failure. Without bitsSize, the rows are assumed to be all there (biSizeImage,
// when not zero, bounds them); with it, a DIB whose rows need more bytes is refused.
int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const void* info, UINT usage, DWORD rop);
int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const void* info, UINT usage, DWORD rop, std::size_t bitsSize);

// Logical palettes. CreatePalette takes 1 to 256 entries (the version is kept, not checked);
// SetPaletteEntries answers the number of entries changed, within the palette's count.
// RealizePalette answers the number of entries of the DC's palette, 0 for the default one.
HPALETTE CreatePalette(const LOGPALETTE* lp);
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL background);
UINT SetPaletteEntries(HPALETTE pal, UINT first, UINT count, const PALETTEENTRY* entries);
UINT RealizePalette(HDC dc);

// Digital line from (x0, y0) up to but not including (x1, y1): n = max(|dx|, |dy|) points, one
// per step along the longer axis; a line whose ends coincide gives no point. Point i (0 to n - 1)
// lies i steps along the longer axis; on the other axis it takes i * d / n rounded to the
// nearest, halves away from the start point (so a line and its mirror image are mirrored).
using LINEDDAPROC = void (*)(int x, int y, LPARAM data);
BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data);

namespace gdi {
// LineDDA's points, f(x, y) for each in order, called directly: the brush walks every segment
// pixel by pixel, and a call through a pointer per pixel costs more than the walk.
template <class F> void WalkLine(int x0, int y0, int x1, int y1, F&& f) {
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    const long long n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) == n;
    const long long minor = xMajor ? dy : dx;
    const int majorStep = int((xMajor ? dx : dy) / n);
    const int minorStep = minor < 0 ? -1 : 1;
    const long long minorLength = minor < 0 ? -minor : minor;
    // Offset i on the minor axis is floor((2 * i * |minor| + n - 1) / (2 * n)): i * minor / n
    // rounded, halves towards the start, as Windows draws it. acc holds the numerator less what
    // has been stepped already.
    long long acc = n - 1;
    int major = xMajor ? x0 : y0;
    int other = xMajor ? y0 : x0;
    for (long long i = 0; i < n; ++i) {
        if (xMajor) {
            f(major, other);
        } else {
            f(other, major);
        }
        major += majorStep;
        acc += 2 * minorLength;
        if (acc >= 2 * n) {
            acc -= 2 * n;
            other += minorStep;
        }
    }
}
} // namespace gdi
