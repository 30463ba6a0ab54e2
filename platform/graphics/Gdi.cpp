#include "platform/graphics/Gdi.h"

#include "platform/backends/Backend.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/LoopAlign.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/RowCompare.h"
#include "platform/system/Faults.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace gdi {
namespace {

// Never destroyed: objects of other subsystems may be deleted during static destruction.
std::unordered_set<const Object*>& Live() {
    static auto* live = new std::unordered_set<const Object*>;
    return *live;
}
std::unordered_set<const DeviceContext*>& MemoryDCs() {
    static auto* dcs = new std::unordered_set<const DeviceContext*>;
    return *dcs;
}

std::size_t g_stockObjects = 0;

bool IsLive(const Object* o) {
    return o && Live().count(o) != 0;
}

Bitmap* StockBitmap() {
    static auto* stock = new Bitmap(nullptr, true);
    return stock;
}
PaletteObject* StockPalette() {
    static auto* stock = new PaletteObject(nullptr, true);
    return stock;
}

Brush* AsBrush(HGDIOBJ o) {
    if (!IsLive(o) || (o->kind != Kind::Brush && o->kind != Kind::StockBrush)) return nullptr;
    return static_cast<Brush*>(o);
}
PaletteObject* AsPalette(HGDIOBJ o) {
    return IsLive(o) && o->kind == Kind::Palette ? static_cast<PaletteObject*>(o) : nullptr;
}
Bitmap* AsBitmap(HGDIOBJ o) {
    return IsLive(o) && o->kind == Kind::Bitmap ? static_cast<Bitmap*>(o) : nullptr;
}

int* SelectionCount(HGDIOBJ o) {
    if (Bitmap* b = AsBitmap(o)) return &b->selectedInto;
    if (PaletteObject* p = AsPalette(o)) return &p->selectedInto;
    return nullptr;
}
void Hold(HGDIOBJ o) {
    if (int* n = SelectionCount(o)) ++*n;
}
void Drop(HGDIOBJ o) {
    // A surface's DC, given back for every pen pixel, holds nothing.
    if (!o) return;
    if (int* n = SelectionCount(o); n && *n > 0) --*n;
}

void Drawn(HDC dc, const RECT& r) {
    if (dc->onDraw) dc->onDraw(dc->owner, r);
}

// What 8-bit pixels of the DC's target mean, looked up only when they are 8-bit.
auto PaletteOf(HDC dc) {
    return [dc]() -> const px::Palette& { return *dc->MatchPalette(); };
}

// Whether raw pixels of one DC mean the same colours in the other.
bool SameMeaning(const DeviceContext& a, const DeviceContext& b) {
    if (a.target->Bits() != b.target->Bits()) return false;
    return a.target->Bits() != 8 || a.MatchPalette()->SameColours(*b.MatchPalette());
}

// Clips a copy of n pixels from s to d on one axis to 0..srcSize and 0..dstSize.
void ClipAxis(long long& d, long long& s, long long& n, int dstSize, int srcSize) {
    const long long skip = std::max({0ll, -d, -s});
    d += skip, s += skip, n -= skip;
    n = std::min({n, dstSize - d, srcSize - s});
}

// Scaling beyond this is refused, so that the nearest-neighbour arithmetic cannot overflow.
constexpr int kMaxExtent = 1 << 28;

// The source pixel that destination pixel i of n takes when `extent` source pixels from `origin`
// are spread over n: the one under its centre.
long long Sample(long long origin, long long extent, long long i, long long n) {
    return origin + (2 * i + 1) * extent / (2 * n);
}

// Nearest-neighbour scaling of the source rectangle (sx, sy, sw, sh) of a srcW x srcH image onto
// (x, y, w, h) of dst. raw(sx, sy) gives the destination's raw value for a source pixel.
// Destination pixels outside the target, or whose source pixel is outside the image, stay.
template <typename RawAt>
void Stretch(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh, int srcW,
             int srcH, RawAt raw) {
    px::PixelBuffer& t = *dst->target;
    // Destination columns and rows inside the target whose source lies inside the image: the
    // mapping is monotonic, so they form one run on each axis.
    auto run = [](long long origin, int n, int dstSize, long long srcOrigin, int extent,
                  int srcSize, long long* first, long long* last) {
        long long i0 = std::max(0ll, -origin), i1 = std::min<long long>(n, dstSize - origin);
        while (i0 < i1 && Sample(srcOrigin, extent, i0, n) < 0)
            ++i0;
        while (i1 > i0 && Sample(srcOrigin, extent, i1 - 1, n) >= srcSize)
            --i1;
        *first = i0, *last = i1;
    };
    long long c0, c1, r0, r1;
    run(x, w, t.Width(), sx, sw, srcW, &c0, &c1);
    run(y, h, t.Height(), sy, sh, srcH, &r0, &r1);
    if (c0 >= c1 || r0 >= r1) return;
    std::vector<int> columns(std::size_t(c1 - c0));
    for (long long i = c0; i < c1; ++i)
        columns[std::size_t(i - c0)] = int(Sample(sx, sw, i, w));
    for (long long j = r0; j < r1; ++j) {
        const int srcY = int(Sample(sy, sh, j, h));
        const int dstY = int(y + j);
        for (long long i = c0; i < c1; ++i) {
            t.PutRaw(int(x + i), dstY, raw(columns[std::size_t(i - c0)], srcY));
        }
    }
    Drawn(dst, RECT{LONG(x + c0), LONG(y + r0), LONG(x + c1), LONG(y + r1)});
}

} // namespace

void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count) {
    if (!dc || !dc->target || !colours) return;
    px::PixelBuffer& t = *dc->target;
    if (y < 0 || y >= t.Height()) return;
    const long long skip = std::max(0ll, -(long long)x);
    const long long end = std::min<long long>(count, (long long)t.Width() - x);
    if (skip >= end) return;
    const int left = int(x + skip);
    const std::size_t n = std::size_t(end - skip);
    colours += skip;
    t.PutRowWith(*dc->MatchPalette(), left, y, colours, n);
    Drawn(dc, RECT{left, y, left + LONG(n), y + 1});
}

namespace {

bool Inside(const RECT& r, const px::PixelBuffer& t) {
    return r.left >= 0 && r.top >= 0 && r.right <= t.Width() && r.bottom <= t.Height();
}

// Whether raw pixels of one DC's target mean the same colours in the other's, remembered for the
// last pair of palettes asked about (every stamp asks about the same pair).
bool SameMeaningRemembered(const DeviceContext& a, const DeviceContext& b) {
    if (a.target->Bits() != b.target->Bits()) return false;
    if (a.target->Bits() != 8) return true;
    const px::Palette& pa = *a.MatchPalette();
    const px::Palette& pb = *b.MatchPalette();
    if (pa.Stamp() == pb.Stamp()) return true;
    static std::uint64_t lastA = 0, lastB = 0;
    static bool lastSame = false;
    if (pa.Stamp() != lastA || pb.Stamp() != lastB) {
        lastA = pa.Stamp();
        lastB = pb.Stamp();
        lastSame = pa.SameColours(pb);
    }
    return lastSame;
}

// Tells dc of a write of points inside its target: of what changed when that is known and dc
// wants only that (through onChange when it has one), else of all the points' bounds.
void Written(HDC dc, const px::PixelBuffer::Written& w, const RECT& bounds) {
    if (w.ordered && (dc->onChange || dc->reportChangesOnly)) {
        if (IsRectEmpty(&w.changed)) return;
        if (dc->onChange)
            dc->onChange(dc->owner, w.changed);
        else
            Drawn(dc, w.changed);
    } else if (!IsRectEmpty(&bounds)) {
        Drawn(dc, bounds);
    }
}

void SetPixelsInto(HDC dc, const px::ColourAt* pixels, int count, const RECT& bounds) {
    if (!dc || !dc->target) return;
    px::PixelBuffer& t = *dc->target;
    if (Inside(bounds, t)) {
        Written(dc, t.PutPointsWith(*dc->MatchPalette(), pixels, std::size_t(count)), bounds);
        return;
    }
    RECT box{t.Width(), t.Height(), 0, 0};
    for (const px::ColourAt* p = pixels; p != pixels + count; ++p) {
        if (!t.Contains(p->x, p->y)) continue;
        t.PutWith(PaletteOf(dc), p->x, p->y, p->colour);
        box.left = std::min<LONG>(box.left, p->x);
        box.top = std::min<LONG>(box.top, p->y);
        box.right = std::max<LONG>(box.right, p->x + 1);
        box.bottom = std::max<LONG>(box.bottom, p->y + 1);
    }
    if (!IsRectEmpty(&box)) Drawn(dc, box);
}

} // namespace

void SetPixels(HDC dc, HDC twin, const px::ColourAt* pixels, int count, const RECT& bounds) {
    if (!pixels || count <= 0) return;
    if (dc && twin && dc->target && twin->target && dc->target != twin->target &&
        Inside(bounds, *dc->target) && Inside(bounds, *twin->target) &&
        SameMeaningRemembered(*dc, *twin)) {
        const px::PixelBuffer::Written w = dc->target->PutPointsWith(
            *dc->MatchPalette(), pixels, std::size_t(count), twin->target);
        Written(dc, w, bounds);
        // What changed in the twin is not known: all of it may have.
        if (!IsRectEmpty(&bounds)) Drawn(twin, bounds);
        return;
    }
    SetPixelsInto(dc, pixels, count, bounds);
    SetPixelsInto(twin, pixels, count, bounds);
}

Object::Object(Kind k, bool isStock) : kind(k), stock(isStock) {
    Live().insert(this);
    if (stock) ++g_stockObjects;
}

Object::~Object() {
    Live().erase(this);
}

DeviceContext::~DeviceContext() {
    Drop(bitmap);
    Drop(hpalette);
}

HBITMAP CreateBitmapObject(std::shared_ptr<px::PixelBuffer> pixels) {
    return pixels ? new Bitmap(std::move(pixels)) : nullptr;
}

std::size_t LiveObjects() {
    return Live().size() - g_stockObjects;
}

} // namespace gdi

using gdi::Bitmap;
using gdi::Brush;
using gdi::DeviceContext;
using gdi::Kind;
using gdi::PaletteObject;

HDC CreateCompatibleDC(HDC dc) {
    if (faults::Check(faults::Op::CreateCompatibleDC)) return nullptr;
    auto* m = new DeviceContext;
    m->memory = true;
    m->bitsPixel = dc ? dc->bitsPixel : backend::Desktop().bits;
    m->bitmap = gdi::StockBitmap();
    m->hpalette = gdi::StockPalette();
    gdi::MemoryDCs().insert(m);
    return m;
}

BOOL DeleteDC(HDC dc) {
    if (!gdi::MemoryDCs().erase(dc)) return FALSE;
    delete dc;
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (faults::Check(faults::Op::CreateCompatibleBitmap)) return nullptr;
    int bits = backend::Desktop().bits;
    std::shared_ptr<px::Palette> palette;
    if (dc && dc->target) {
        bits = dc->target->Bits();
        palette = dc->palette ? dc->palette : dc->target->GetPalette();
    } else if (dc) {
        bits = dc->bitsPixel;
        palette = dc->palette;
    }
    if (bits != 8) palette = nullptr;
    return gdi::CreateBitmapObject(px::PixelBuffer::Create(width, height, bits, palette));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    if (!dc) return nullptr;
    if (gdi::AsPalette(obj)) return SelectPalette(dc, obj, FALSE);
    Bitmap* b = gdi::AsBitmap(obj);
    if (!b || !dc->memory) return nullptr;
    HGDIOBJ previous = dc->bitmap ? dc->bitmap : gdi::StockBitmap();
    if (previous == obj) return previous;
    if (!b->stock && b->selectedInto > 0) return nullptr;
    gdi::Drop(previous);
    gdi::Hold(b);
    dc->bitmap = b;
    dc->target = b->pixels.get();
    return previous;
}

BOOL DeleteObject(HGDIOBJ obj) {
    if (!gdi::IsLive(obj)) return FALSE;
    if (obj->stock) return TRUE;
    if (const int* n = gdi::SelectionCount(obj); n && *n > 0) return FALSE;
    delete obj;
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    static Brush* const white = new Brush(RGB(255, 255, 255), Kind::StockBrush);
    static Brush* const ltgray = new Brush(RGB(192, 192, 192), Kind::StockBrush);
    static Brush* const gray = new Brush(RGB(128, 128, 128), Kind::StockBrush);
    static Brush* const dkgray = new Brush(RGB(64, 64, 64), Kind::StockBrush);
    static Brush* const black = new Brush(RGB(0, 0, 0), Kind::StockBrush);
    switch (which) {
    case WHITE_BRUSH:
        return white;
    case LTGRAY_BRUSH:
        return ltgray;
    case GRAY_BRUSH:
        return gray;
    case DKGRAY_BRUSH:
        return dkgray;
    case BLACK_BRUSH:
        return black;
    case DEFAULT_PALETTE:
        return gdi::StockPalette();
    default:
        return nullptr;
    }
}

int GetObjectA(HGDIOBJ obj, int size, void* out) {
    if (const Bitmap* b = gdi::AsBitmap(obj)) {
        BITMAP bm;
        if (b->pixels) {
            bm.bmWidth = b->pixels->Width();
            bm.bmHeight = b->pixels->Height();
            bm.bmWidthBytes = b->pixels->Pitch();
            bm.bmBitsPixel = WORD(b->pixels->Bits());
        } else {
            bm.bmWidth = bm.bmHeight = 1;
            bm.bmWidthBytes = 2;
            bm.bmBitsPixel = 1;
        }
        if (!out) return int(sizeof bm);
        const int n = std::min(size, int(sizeof bm));
        if (n <= 0) return 0;
        std::memcpy(out, &bm, std::size_t(n));
        return n;
    }
    if (const PaletteObject* p = gdi::AsPalette(obj)) {
        const WORD count = p->stock ? WORD(256) : p->count;
        if (!out) return int(sizeof count);
        if (size < int(sizeof count)) return 0;
        std::memcpy(out, &count, sizeof count);
        return int(sizeof count);
    }
    return 0;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!dc) return 0;
    const bool palettised = dc->bitsPixel <= 8;
    switch (index) {
    case HORZRES:
        return backend::Desktop().width;
    case VERTRES:
        return backend::Desktop().height;
    case BITSPIXEL:
        return dc->bitsPixel;
    case PLANES:
        return 1;
    case RASTERCAPS:
        return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB |
               (palettised ? RC_PALETTE : 0);
    case SIZEPALETTE:
        return palettised ? 256 : 0;
    case NUMCOLORS:
        return palettised ? 256 : -1;
    default:
        return 0;
    }
}

// One switch per pixel on the target's format (PutWith); nothing else between the call and the
// store.
[[VELLIUM_HOT_ALIGNED]] COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    if (!dc || !dc->target) return CLR_INVALID;
    px::PixelBuffer& t = *dc->target;
    if (!t.Contains(x, y)) return CLR_INVALID;
    const COLORREF set = t.PutWith(gdi::PaletteOf(dc), x, y, colour);
    gdi::Drawn(dc, RECT{x, y, x + 1, y + 1});
    return set;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (faults::Check(faults::Op::GetPixel)) return CLR_INVALID;
    if (!dc || !dc->target) return CLR_INVALID;
    const px::PixelBuffer& t = *dc->target;
    if (!t.Contains(x, y)) return CLR_INVALID;
    return t.GetWith(gdi::PaletteOf(dc), x, y);
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
    const Brush* b = gdi::AsBrush(brush);
    if (!dc || !r || !b || !dc->target) return 0;
    const RECT c = dc->target->Clip(*r);
    if (c.right <= c.left) return 1;
    dc->target->FillRaw(c, dc->target->EncodeWith(*dc->MatchPalette(), b->colour));
    gdi::Drawn(dc, c);
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return new Brush(colour);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    if (rop != SRCCOPY || !dst || !src || !dst->target || !src->target || w < 0 || h < 0) {
        return FALSE;
    }
    px::PixelBuffer& d = *dst->target;
    const px::PixelBuffer& s = *src->target;
    long long dx = x, dy = y, srcX = sx, srcY = sy, cw = w, ch = h;
    gdi::ClipAxis(dx, srcX, cw, d.Width(), s.Width());
    gdi::ClipAxis(dy, srcY, ch, d.Height(), s.Height());
    if (cw <= 0 || ch <= 0) return TRUE;
    RECT touched{LONG(dx), LONG(dy), LONG(dx + cw), LONG(dy + ch)};
    const std::size_t bytes = std::size_t(d.Bits() / 8);
    if (&d == &s) {
        const std::size_t n = std::size_t(cw) * bytes;
        // Rows of one buffer that overlap are copied from the far end first.
        const bool upwards = dy > srcY;
        for (long long k = 0; k < ch; ++k) {
            const long long j = upwards ? ch - 1 - k : k;
            std::memmove(d.Row(int(dy + j)) + std::size_t(dx) * bytes,
                         s.Row(int(srcY + j)) + std::size_t(srcX) * bytes, n);
        }
    } else if (gdi::SameMeaning(*dst, *src)) {
        // A canvas copied onto the screen mostly puts back what is there.
        RECT changed =
            rows::CopyChanges(d.Row(int(dy)) + std::size_t(dx) * bytes, std::size_t(d.Pitch()),
                              s.Row(int(srcY)) + std::size_t(srcX) * bytes, std::size_t(s.Pitch()),
                              int(cw), int(ch), d.Bits() / 8);
        if (dst->reportChangesOnly) {
            if (IsRectEmpty(&changed)) return TRUE;
            OffsetRect(&changed, int(dx), int(dy));
            touched = changed;
        }
    } else {
        const px::Palette& from = *src->MatchPalette();
        const px::Palette& to = *dst->MatchPalette();
        for (long long j = 0; j < ch; ++j) {
            for (long long i = 0; i < cw; ++i) {
                const COLORREF c = s.DecodeWith(from, s.GetRaw(int(srcX + i), int(srcY + j)));
                d.PutRaw(int(dx + i), int(dy + j), d.EncodeWith(to, c));
            }
        }
    }
    gdi::Drawn(dst, touched);
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    if (rop != SRCCOPY || !dst || !src || !dst->target || !src->target) return FALSE;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    if (w > gdi::kMaxExtent || h > gdi::kMaxExtent || sw > gdi::kMaxExtent ||
        sh > gdi::kMaxExtent) {
        return FALSE;
    }
    if (w == sw && h == sh) return BitBlt(dst, x, y, w, h, src, sx, sy, rop);
    px::PixelBuffer& d = *dst->target;
    const px::PixelBuffer& s = *src->target;
    if (gdi::SameMeaning(*dst, *src)) {
        gdi::Stretch(dst, x, y, w, h, sx, sy, sw, sh, s.Width(), s.Height(),
                     [&](int u, int v) { return s.GetRaw(u, v); });
    } else {
        const px::Palette& from = *src->MatchPalette();
        const px::Palette& to = *dst->MatchPalette();
        gdi::Stretch(dst, x, y, w, h, sx, sy, sw, sh, s.Width(), s.Height(), [&](int u, int v) {
            return d.EncodeWith(to, s.DecodeWith(from, s.GetRaw(u, v)));
        });
    }
    return TRUE;
}

int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const void* info, UINT usage, DWORD rop, std::size_t bitsSize) {
    if (rop != SRCCOPY || usage != DIB_RGB_COLORS || !dst || !dst->target || !bits || !info) {
        return 0;
    }
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
    if (w > gdi::kMaxExtent || h > gdi::kMaxExtent || sw > gdi::kMaxExtent ||
        sh > gdi::kMaxExtent) {
        return 0;
    }
    dib::Layout l;
    // The header and its colour table are the caller's to vouch for; the header size read is
    // bounded by the layout.
    if (dib::ReadLayout(info, SIZE_MAX, &l)) return 0;
    if (bitsSize < l.imageBytes) return 0;
    // The source rectangle counts rows from the first one in memory, the bottom one of a
    // bottom-up DIB: turned into rows from the top of the image.
    const long long top = l.topDown ? sy : (long long)l.height - sy - sh;
    const long long used = std::min<long long>(top + sh, l.height) - std::max(top, 0ll);
    if (used <= 0 || top < -gdi::kMaxExtent || top > gdi::kMaxExtent) return 0;
    COLORREF colours[256];
    dib::ReadColours(info, l, colours);
    px::PixelBuffer& d = *dst->target;
    const px::Palette& to = *dst->MatchPalette();
    const BYTE* rows = static_cast<const BYTE*>(bits);
    auto row = [&](int v) {
        const int stored = l.topDown ? v : l.height - 1 - v;
        return rows + std::size_t(stored) * l.stride;
    };
    if (l.bits <= 8) {
        std::array<DWORD, 256> raw;
        for (int i = 0; i < 256; ++i)
            raw[std::size_t(i)] = d.EncodeWith(to, colours[i]);
        gdi::Stretch(dst, x, y, w, h, sx, int(top), sw, sh, l.width, l.height,
                     [&](int u, int v) { return raw[dib::Pixel(row(v), l.bits, u)]; });
    } else {
        gdi::Stretch(dst, x, y, w, h, sx, int(top), sw, sh, l.width, l.height,
                     [&](int u, int v) { return d.EncodeWith(to, dib::Pixel(row(v), 24, u)); });
    }
    return int(used);
}

int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const void* info, UINT usage, DWORD rop) {
    std::size_t bitsSize = SIZE_MAX;
    dib::Layout l;
    if (info && !dib::ReadLayout(info, SIZE_MAX, &l) && l.declaredSize) {
        bitsSize = l.declaredSize;
    }
    return StretchDIBits(dst, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop, bitsSize);
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (faults::Check(faults::Op::GdiCreatePalette)) return nullptr;
    if (!lp || lp->palNumEntries == 0 || lp->palNumEntries > 256) return nullptr;
    auto* p = new PaletteObject(std::make_shared<px::Palette>(lp->palPalEntry, lp->palNumEntries));
    p->version = lp->palVersion;
    p->count = lp->palNumEntries;
    return p;
}

HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL background) {
    (void)background; // one palette per DC: there is no system palette to share
    PaletteObject* p = gdi::AsPalette(pal);
    if (!dc || !p) return nullptr;
    HPALETTE previous = dc->hpalette ? dc->hpalette : gdi::StockPalette();
    if (previous == pal) return previous;
    gdi::Drop(previous);
    gdi::Hold(p);
    dc->hpalette = p;
    dc->palette = p->stock ? nullptr : p->palette;
    return previous;
}

UINT SetPaletteEntries(HPALETTE pal, UINT first, UINT count, const PALETTEENTRY* entries) {
    PaletteObject* p = gdi::AsPalette(pal);
    if (!p || p->stock || !entries || first >= p->count) return 0;
    const UINT n = std::min(count, UINT(p->count) - first);
    p->palette->SetEntries(int(first), int(n), entries);
    return n;
}

UINT RealizePalette(HDC dc) {
    return dc && dc->palette ? UINT(dc->palette->Size()) : 0;
}

BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data) {
    if (!proc) return FALSE;
    gdi::WalkLine(x0, y0, x1, y1, [&](int x, int y) { proc(x, y, data); });
    return TRUE;
}
