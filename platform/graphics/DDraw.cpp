// DDraw.cpp - the software DirectDraw over pixel buffers.
//
// Objects. One Display is shared by a DirectDraw object and everything made through it: the
// cooperative level, the mode, the live surfaces (so that they can all be lost at once), the
// palette of the screen and the presentation state. Objects are counted: a primary holds a
// reference on its back surface, a surface on its attached palette.
//
// Palettes. An 8-bit buffer converts colours through the px::Palette of its surface's attached
// palette, shared, so SetEntries takes effect at once. A surface without a palette of its own
// uses the palette of the screen: the one attached to the primary. That is what GDI matches
// against when bitmaps are drawn into such a surface.
//
// Presentation. The display keeps a shadow: a raw copy, in the surface format, of what the
// backend was last given. Each buffer of the flip chain carries `damage`, the bounding box of its
// writes since it last matched the shadow (a plain copy counts only the pixels it changed);
// outside that box it equals the shadow. A present takes the front buffer's damage as the
// candidate, compares it row by row with the shadow, shrinks it to the rectangle that really
// differs, copies that into the shadow and hands only it to the backend, from the shadow (the
// headless screen keeps it to convert when the picture is looked at). Since the shadow
// changed there, the back buffer's damage grows by the same rectangle:
// after a flip the new front's candidate is its own writes plus what the last present changed.
// So a present costs what was written, never the screen size. A stamp's write that knows which
// pixels it changed (gdi::SetPixels through onChange) into a buffer that matched the shadow
// leaves a damage that needs no compare (damageExact): the present copies it as it is. A palette
// change presents the whole screen (every colour may change); so does the first present after the
// shadow stopped matching the screen (a new primary, a mode change, a lost display).
//
// Front-surface writes on a screen that scans out (backend ScansOut). A real display shows what
// is written to the front surface at its next refresh, so the writes are collected: the first
// after a quiet refresh is shown at once, the rest wait for the next refresh, which the first
// write or look at the queue (ddraw::ShowDueWrites) after it shows; a copy to the front goes out
// at once. Drawing with the hand hidden writes the front surface stamp by stamp, and each stamp
// presented alone would cost a frame.
//
// Flip pacing. Refreshes fall at the platform clock's multiples of 1000/RefreshHz ms, rounded up
// to whole milliseconds. A flip sleeps (clk::SleepUntil) until the first refresh after the
// previous flip, or when it comes later than that, until the first refresh not before now.
// Nothing spins, and on the virtual clock N flips in a row advance time by N periods.
#include "platform/graphics/DDraw.h"

#include "platform/backends/Backend.h"
#include "platform/graphics/LoopAlign.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/RowCompare.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace ddraw {

struct Display {
    bool alive = true; // the DirectDraw object has not been released
    bool exclusive = false;
    HWND hwnd = nullptr;
    bool modeSet = false; // the backend shows an exclusive mode
    int modeWidth = 0, modeHeight = 0, modeBits = 0;
    std::vector<IDirectDrawSurface*> surfaces;
    IDirectDrawSurface* primary = nullptr;
    std::shared_ptr<px::Palette> screenPalette; // the primary's; null: the default palette
    std::shared_ptr<px::PixelBuffer> shadow;    // what the backend was last given
    // The same, as the backend holds it: handing it over per present makes no new reference.
    std::shared_ptr<const px::PixelBuffer> shadowShown;
    bool shadowValid = false;
    bool flipped = false;
    std::uint64_t lastFlipMs = 0;
    // A released surface DC, kept for the next GetDC: drawing takes and gives back a DC for every
    // pen pixel.
    std::unique_ptr<gdi::DeviceContext> spareDC;
    // Front writes wait to be shown until writesDueMs; none are shown before nextWritesMs.
    bool writesWaiting = false;
    std::uint64_t writesDueMs = 0, nextWritesMs = 0;

    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display();
};

namespace {
// The displays whose front writes wait for a refresh. Never destroyed: a display that outlives
// the program's statics still takes itself off.
std::vector<Display*>& Waiting() {
    static auto* waiting = new std::vector<Display*>;
    return *waiting;
}
} // namespace

Display::~Display() {
    if (writesWaiting) std::erase(Waiting(), this);
}

} // namespace ddraw

namespace {

using ddraw::Display;
using faults::Op;

// No surface of the system comes near this; px::PixelBuffer::Create bounds the pixel count.
constexpr int kMaxSide = 16384;

constexpr int kModeSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}};
constexpr int kModeDepths[] = {8, 16, 24, 32};

int CurrentBits(const Display& d) {
    return d.modeSet ? d.modeBits : backend::Desktop().bits;
}
int CurrentWidth(const Display& d) {
    return d.modeSet ? d.modeWidth : backend::Desktop().width;
}
int CurrentHeight(const Display& d) {
    return d.modeSet ? d.modeHeight : backend::Desktop().height;
}

int RefreshHz() {
    const int hz = backend::Get().RefreshHz();
    return hz > 0 ? hz : 60;
}

// Calls f(width, height, bits) for every mode the driver offers on this screen, in order of width
// and then height, until f answers false: the classic sizes that fit and the screen's own size.
// When no classic size has the screen's shape (a wide screen), that shape comes also at the whole
// fractions of the screen no smaller than the smallest classic size: enlarged by a whole factor,
// each of them fills the screen.
template <class F> void ForEachMode(F f) {
    struct Size {
        int w, h;
    };
    const backend::DesktopMode desktop = backend::Desktop();
    const int sw = desktop.width, sh = desktop.height;
    constexpr int kMinW = kModeSizes[0][0], kMinH = kModeSizes[0][1];
    Size sizes[std::size(kModeSizes) + kMaxSide / kMinW + 1];
    std::size_t n = 0;
    auto add = [&](int w, int h) {
        for (std::size_t i = 0; i < n; ++i)
            if (sizes[i].w == w && sizes[i].h == h) return;
        sizes[n++] = Size{w, h};
    };
    bool shapeListed = false;
    for (const auto& s : kModeSizes) {
        if (s[0] > sw || s[1] > sh) continue;
        shapeListed = shapeListed || std::int64_t(s[0]) * sh == std::int64_t(s[1]) * sw;
        add(s[0], s[1]);
    }
    if (sw > 0 && sh > 0 && sw <= kMaxSide && sh <= kMaxSide) {
        add(sw, sh);
        for (int k = 2; !shapeListed && sw / k >= kMinW && sh / k >= kMinH; ++k)
            if (sw % k == 0 && sh % k == 0) add(sw / k, sh / k);
    }
    std::sort(sizes, sizes + n,
              [](const Size& a, const Size& b) { return a.w != b.w ? a.w < b.w : a.h < b.h; });
    for (std::size_t i = 0; i < n; ++i)
        for (int bits : kModeDepths)
            if (!f(sizes[i].w, sizes[i].h, bits)) return;
}

bool IsListed(DWORD width, DWORD height, DWORD bits) {
    bool found = false;
    ForEachMode([&](int w, int h, int b) {
        found = DWORD(w) == width && DWORD(h) == height && DWORD(b) == bits;
        return !found;
    });
    return found;
}

DDPIXELFORMAT Format(int bits) {
    DDPIXELFORMAT f;
    f.dwRGBBitCount = DWORD(bits);
    f.dwFlags = bits == 8 ? DDPF_RGB | DDPF_PALETTEINDEXED8 : DDPF_RGB;
    const px::ChannelMasks masks = px::Masks(bits);
    f.dwRBitMask = masks.red, f.dwGBitMask = masks.green, f.dwBBitMask = masks.blue;
    return f;
}

std::shared_ptr<px::PixelBuffer> NewPixels(int width, int height, int bits,
                                           std::shared_ptr<px::Palette> palette) {
    if (faults::Check(Op::Alloc)) return nullptr;
    return px::PixelBuffer::Create(width, height, bits, std::move(palette));
}

RECT Bounds(const px::PixelBuffer& p) {
    return RECT{0, 0, p.Width(), p.Height()};
}

[[VELLIUM_HOT_ALIGNED]] void AddDamage(IDirectDrawSurface& s, const RECT& r) {
    s.damageExact = false;
    // A stroke's pixels mostly fall inside the box already damaged, which then stays as it is.
    const RECT& d = s.damage;
    if (r.left >= d.left && r.top >= d.top && r.right <= d.right && r.bottom <= d.bottom) return;
    RECT clipped;
    const RECT all = Bounds(*s.pixels);
    if (IntersectRect(&clipped, &r, &all)) UnionRect(&s.damage, &s.damage, &clipped);
}

[[VELLIUM_HOT_ALIGNED]] void DamageHook(void* owner, const RECT& r) {
    AddDamage(*static_cast<IDirectDrawSurface*>(owner), r);
}

// A box that holds all that a write changed (inside the surface, never empty): on a buffer that
// matched the screen, it holds all that differs now, and the present needs no comparing.
void ChangeHook(void* owner, const RECT& r) {
    IDirectDrawSurface& s = *static_cast<IDirectDrawSurface*>(owner);
    if (!IsRectEmpty(&s.damage)) {
        AddDamage(s, r);
        return;
    }
    s.damage = r;
    s.damageExact = true;
}

bool Busy(const IDirectDrawSurface& s) {
    return s.locked || s.dc != nullptr;
}

// Points the surface's buffer at the palette it converts through.
void Retarget(IDirectDrawSurface& s) {
    s.pixels->SetPalette(s.attachedPalette ? s.attachedPalette->palette : s.display->screenPalette);
}

void LoseAll(Display& d) {
    for (IDirectDrawSurface* s : d.surfaces)
        s->lost = true;
    d.shadowValid = false;
}

// Brings the shadow up to date with the front buffer within r, in one pass that writes only the
// rows that differ; answers the bounding box of what differed, empty when nothing did.
RECT UpdateShadow(px::PixelBuffer& shadow, const px::PixelBuffer& front, const RECT& r) {
    if (IsRectEmpty(&r)) return RECT{};
    const std::size_t bpp = std::size_t(front.Bits() / 8);
    const std::size_t offset = std::size_t(r.left) * bpp;
    RECT box = rows::CopyChanges(shadow.Row(r.top) + offset, std::size_t(shadow.Pitch()),
                                 front.Row(r.top) + offset, std::size_t(front.Pitch()),
                                 r.right - r.left, r.bottom - r.top, int(bpp));
    if (!IsRectEmpty(&box)) OffsetRect(&box, r.left, r.top);
    return box;
}

// n bytes from src to dst, which do not overlap. A stamp's rows are a few dozen bytes, which two
// copies of a fixed size (overlapping in the middle) move faster than a call of memcpy.
void CopyBytes(BYTE* dst, const BYTE* src, std::size_t n) {
    auto two = [&]<std::size_t k>() {
        std::memcpy(dst, src, k);
        std::memcpy(dst + n - k, src + n - k, k);
    };
    if (n > 64) {
        std::memcpy(dst, src, n);
    } else if (n >= 32) {
        two.template operator()<32>();
    } else if (n >= 16) {
        two.template operator()<16>();
    } else if (n >= 8) {
        two.template operator()<8>();
    } else if (n >= 4) {
        two.template operator()<4>();
    } else {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

void CopyArea(px::PixelBuffer& dst, const px::PixelBuffer& src, const RECT& r) {
    if (IsRectEmpty(&r)) return;
    const std::size_t bpp = std::size_t(src.Bits() / 8);
    const std::size_t offset = std::size_t(r.left) * bpp;
    const std::size_t n = std::size_t(r.right - r.left) * bpp;
    for (LONG y = r.top; y < r.bottom; ++y)
        CopyBytes(dst.Row(y) + offset, src.Row(y) + offset, n);
}

// Hands the front buffer's changes to the backend (see the top of the file). `whole`: the
// palette changed, so everything is shown again. `always`: a frame was flipped, and the
// backend hears of it even when nothing changed.
// Out of line: every frame's present passes the test, few find writes waiting.
[[gnu::noinline, gnu::cold]] void StopWaiting(Display& d) {
    d.writesWaiting = false;
    std::erase(ddraw::Waiting(), &d);
}

bool Show(Display& d, bool whole, bool always) {
    if (d.writesWaiting) StopWaiting(d);
    IDirectDrawSurface* f = d.primary;
    if (!f || f->lost || !d.alive || !d.exclusive || !d.modeSet || !d.shadow) return false;
    px::PixelBuffer& front = *f->pixels;
    const RECT all = Bounds(front);
    IDirectDrawSurface* b = f->back;
    RECT changed;
    if (!d.shadowValid) {
        CopyArea(*d.shadow, front, all);
        d.shadowValid = true;
        if (b) {
            b->damage = all;
            b->damageExact = false;
        }
        changed = all;
    } else {
        if (f->damageExact) {
            CopyArea(*d.shadow, front, f->damage);
            changed = f->damage;
        } else {
            changed = UpdateShadow(*d.shadow, front, f->damage);
        }
        if (b) {
            UnionRect(&b->damage, &b->damage, &changed);
            b->damageExact = false;
        }
        if (whole) {
            CopyArea(*d.shadow, front, all);
            changed = all;
        }
    }
    f->damage = RECT{};
    f->damageExact = false;
    if (!always && IsRectEmpty(&changed)) return false;
    // The shadow is what is shown: the front itself goes on being written after the present.
    px::PixelBuffer& shown = *d.shadow;
    if (shown.GetPalette() != front.GetPalette()) shown.SetPalette(front.GetPalette());
    backend::DisplayBackend& screen = backend::Get();
    if (screen.Collect(shown, changed)) return true;
    screen.PresentingFrom(d.shadowShown);
    screen.Present(shown, changed);
    return true;
}

// The first refresh strictly after t.
std::uint64_t RefreshAfter(std::uint64_t t, std::uint64_t hz) {
    auto refresh = [hz](std::uint64_t k) { return (k * 1000 + hz - 1) / hz; };
    std::uint64_t k = t * hz / 1000; // refresh(k) <= t
    while (refresh(k) <= t)
        ++k;
    return refresh(k);
}

void WaitForRefresh(Display& d) {
    const std::uint64_t hz = std::uint64_t(RefreshHz());
    const std::uint64_t now = clk::NowMs();
    std::uint64_t deadline = RefreshAfter(d.flipped ? d.lastFlipMs : now, hz);
    if (deadline < now) deadline = RefreshAfter(now - 1, hz);
    clk::SleepUntil(deadline);
    d.flipped = true;
    d.lastFlipMs = deadline;
}

// Show for a front whose damage is exact, on a screen that collects presents: the present a
// stamp makes when nothing hears of it, without the calls. False: Show must take it.
bool CollectExact(Display& d, IDirectDrawSurface& f, backend::DisplayBackend& screen) {
    if (d.writesWaiting || f.lost || !d.alive || !d.exclusive || !d.modeSet || !d.shadow)
        return false;
    px::PixelBuffer& shown = *d.shadow;
    if (shown.GetPalette() != f.pixels->GetPalette()) return false;
    const RECT changed = f.damage;
    if (!screen.Collect(shown, changed)) return false;
    CopyArea(shown, *f.pixels, changed);
    if (IDirectDrawSurface* b = f.back) {
        UnionRect(&b->damage, &b->damage, &changed);
        b->damageExact = false;
    }
    f.damage = RECT{};
    f.damageExact = false;
    return true;
}

// `atOnce`: a copy to the front puts a whole picture up (the banner before a save that holds
// the loop up), so it goes out now with whatever waits, on any screen.
[[VELLIUM_HOT_ALIGNED]] void ShowIfFront(IDirectDrawSurface& s, bool atOnce = false) {
    Display& d = *s.display;
    if (d.primary != &s) return;
    backend::DisplayBackend& screen = backend::Get();
    // A screen that collects presents shows every write at once (it never scans out).
    if (s.damageExact && d.shadowValid && screen.Collecting() && CollectExact(d, s, screen)) return;
    const bool scansOut = screen.ScansOut();
    const std::uint64_t now = scansOut ? clk::NowMs() : 0;
    if (scansOut && !atOnce && now < d.nextWritesMs) {
        if (d.writesWaiting) return;
        try {
            ddraw::Waiting().push_back(&d);
            d.writesWaiting = true;
            d.writesDueMs = d.nextWritesMs;
            return;
        } catch (const std::bad_alloc&) {
            // Shown now, then.
        }
    }
    if (Show(d, false, false) && scansOut)
        d.nextWritesMs = RefreshAfter(now, std::uint64_t(RefreshHz()));
}

bool FitsMode(const Display& d, const IDirectDrawSurface& s) {
    if (s.pixels->Bits() != CurrentBits(d)) return false;
    if (!(s.caps & DDSCAPS_PRIMARYSURFACE)) return true;
    return s.pixels->Width() == CurrentWidth(d) && s.pixels->Height() == CurrentHeight(d);
}

IDirectDrawSurface* NewSurface(const std::shared_ptr<Display>& d,
                               std::shared_ptr<px::PixelBuffer> pixels, DWORD caps) {
    auto* s = new (std::nothrow) IDirectDrawSurface;
    if (!s) return nullptr;
    try {
        d->surfaces.push_back(s);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    s->pixels = std::move(pixels);
    s->display = d;
    s->caps = caps;
    Retarget(*s);
    return s;
}

// A keyed copy reads each source pixel whole: a byte, a word or a double word, masked to its
// colour bits (32-bit pixels leave their top byte out of the comparison). Pixels that equal the
// key keep the destination's value. Rows go in blocks of a fixed number of pixels, held in local
// arrays, which the compiler turns into vector compares and selects: a block without the key is
// copied whole, one of nothing but the key is passed over; the rest of a row goes singly.
template <class Pixel, DWORD ColourMask>
[[gnu::always_inline]] inline void CopyKeyed(BYTE* dst, std::size_t dstPitch, const BYTE* src,
                                             std::size_t srcPitch, int w, int h, DWORD key) {
    constexpr std::size_t kBlock = 16;
    const Pixel k = Pixel(key);
    auto isKey = [k](Pixel s) { return Pixel(s & ColourMask) == k; };
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        std::size_t x = 0;
        for (; x + kBlock <= std::size_t(w); x += kBlock) {
            Pixel s[kBlock];
            std::memcpy(s, src + x * sizeof(Pixel), sizeof s);
            Pixel keys = 0; // at most kBlock, whatever the pixel's size
            for (std::size_t i = 0; i < kBlock; ++i)
                keys = Pixel(keys + isKey(s[i]));
            if (keys == kBlock) continue;
            if (keys > 0) {
                Pixel d[kBlock];
                std::memcpy(d, dst + x * sizeof(Pixel), sizeof d);
                for (std::size_t i = 0; i < kBlock; ++i)
                    s[i] = isKey(s[i]) ? d[i] : s[i];
            }
            std::memcpy(dst + x * sizeof(Pixel), s, sizeof s);
        }
        for (; x < std::size_t(w); ++x) {
            Pixel s;
            std::memcpy(&s, src + x * sizeof s, sizeof s);
            if (!isKey(s)) std::memcpy(dst + x * sizeof s, &s, sizeof s);
        }
    }
}

// 24-bit pixels are read four bytes at a time, the fourth belonging to the next pixel, except for
// the last of a row, which may end the buffer. A sprite's key and its image come in long runs: a
// row is walked run by run, the key passed over sixteen pixels at a time where it can, and each
// run of the image goes over in one copy. Out of line: inlined, it slowed the copies of the other
// depths beside it.
[[gnu::noinline, VELLIUM_LOOPS_ALIGNED]] void CopyKeyed24(BYTE* dst, std::size_t dstPitch,
                                                          const BYTE* src, std::size_t srcPitch,
                                                          int w, int h, DWORD key) {
    constexpr std::size_t kSpan = 16;
    BYTE keys[3 * kSpan];
    for (std::size_t i = 0; i < 3 * kSpan; ++i)
        keys[i] = BYTE(key >> (8 * (i % 3)));
    const std::size_t last = std::size_t(w) - 1;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        auto isKey = [src, key](std::size_t x) { return px::Raw24Word(src + 3 * x) == key; };
        for (std::size_t x = 0; x < last;) {
            while (x + kSpan <= last && std::memcmp(src + 3 * x, keys, sizeof keys) == 0)
                x += kSpan;
            while (x < last && isKey(x))
                ++x;
            const std::size_t start = x;
            while (x < last && !isKey(x))
                ++x;
            if (x > start) std::memcpy(dst + 3 * start, src + 3 * start, 3 * (x - start));
        }
        if (px::Raw24(src + 3 * last) != key) std::memcpy(dst + 3 * last, src + 3 * last, 3);
    }
}

// Copies w x h pixels; answers the box (relative to dst) that may have changed. A plain copy
// writes only what differs: the frame's copies from the canvas mostly put back what is already
// there, and what they do not change needs no comparing when the frame is presented. Out of
// line with its loops aligned (LoopAlign.h): inlined into BltFast, the keyed copy's loops fell
// wherever BltFast's other code left them.
[[gnu::noinline, VELLIUM_LOOPS_ALIGNED]] RECT CopyPixels(BYTE* dst, std::size_t dstPitch,
                                                         const BYTE* src, std::size_t srcPitch,
                                                         int w, int h, int bpp, bool keyed,
                                                         DWORD key) {
    if (!keyed) return rows::CopyChanges(dst, dstPitch, src, srcPitch, w, h, bpp);
    switch (bpp) {
    case 1:
        CopyKeyed<BYTE, px::ColourBits(8)>(dst, dstPitch, src, srcPitch, w, h, key);
        break;
    case 2:
        CopyKeyed<WORD, px::ColourBits(16)>(dst, dstPitch, src, srcPitch, w, h, key);
        break;
    case 3:
        CopyKeyed24(dst, dstPitch, src, srcPitch, w, h, key);
        break;
    default:
        CopyKeyed<DWORD, px::ColourBits(32)>(dst, dstPitch, src, srcPitch, w, h, key);
        break;
    }
    return RECT{0, 0, w, h};
}

} // namespace

std::uint64_t ddraw::ShowDueWrites() {
    std::vector<Display*>& waiting = Waiting();
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    if (waiting.empty()) return next;
    const std::uint64_t now = clk::NowMs();
    for (std::size_t i = 0; i < waiting.size();) {
        Display& d = *waiting[i];
        if (d.writesDueMs > now) {
            next = std::min(next, d.writesDueMs);
            ++i;
            continue;
        }
        // Show takes it off the list.
        if (Show(d, false, false)) d.nextWritesMs = RefreshAfter(now, std::uint64_t(RefreshHz()));
    }
    return next;
}

// ---- DirectDraw object -------------------------------------------------------------------

HRESULT DirectDrawCreate(void* guid, LPDIRECTDRAW* out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = faults::Check(Op::DirectDrawCreate)) return hr;
    if (guid || outer) return DDERR_INVALIDPARAMS;
    auto* dd = new (std::nothrow) IDirectDraw;
    if (!dd) return DDERR_OUTOFMEMORY;
    try {
        dd->display = std::make_shared<Display>();
    } catch (const std::bad_alloc&) {
        delete dd;
        return DDERR_OUTOFMEMORY;
    }
    *out = dd;
    return DD_OK;
}

ULONG IDirectDraw::AddRef() {
    return ++refs;
}

ULONG IDirectDraw::Release() {
    if (refs == 0 || --refs > 0) return refs;
    Display& d = *display;
    if (d.modeSet) backend::Get().LeaveExclusive();
    LoseAll(d);
    d.alive = false;
    d.exclusive = false;
    d.modeSet = false;
    delete this;
    return 0;
}

HRESULT IDirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    if (HRESULT hr = faults::Check(Op::SetCooperativeLevel)) return hr;
    const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    const bool fullScreen = (flags & DDSCL_FULLSCREEN) != 0;
    const bool normal = (flags & DDSCL_NORMAL) != 0;
    if (exclusive == normal || exclusive != fullScreen) return DDERR_INVALIDPARAMS;
    Display& d = *display;
    if (normal && d.exclusive) {
        // The display goes back to the desktop, and with it the mode and every surface.
        if (d.modeSet) backend::Get().LeaveExclusive();
        d.modeSet = false;
        LoseAll(d);
    }
    d.exclusive = exclusive;
    d.hwnd = hwnd;
    return DD_OK;
}

HRESULT IDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
    if (HRESULT hr = faults::Check(Op::SetDisplayMode)) return hr;
    Display& d = *display;
    if (!d.exclusive) return DDERR_NOEXCLUSIVEMODE;
    if (!IsListed(width, height, bits)) return DDERR_INVALIDMODE;
    LoseAll(d);
    d.modeSet = true;
    d.modeWidth = int(width);
    d.modeHeight = int(height);
    d.modeBits = int(bits);
    backend::Get().EnterExclusive(d.hwnd, d.modeWidth, d.modeHeight, d.modeBits);
    return DD_OK;
}

HRESULT IDirectDraw::RestoreDisplayMode() {
    Display& d = *display;
    if (!d.modeSet) return DD_OK;
    backend::Get().LeaveExclusive();
    d.modeSet = false;
    LoseAll(d);
    return DD_OK;
}

HRESULT IDirectDraw::EnumDisplayModes(DWORD flags, DDSURFACEDESC* match, void* context,
                                      LPDDENUMMODESCALLBACK callback) {
    (void)flags;
    if (!callback) return DDERR_INVALIDPARAMS;
    const DWORD hz = DWORD(RefreshHz());
    ForEachMode([&](int w, int h, int bits) {
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        desc.dwWidth = DWORD(w);
        desc.dwHeight = DWORD(h);
        desc.lPitch = LONG(px::Pitch(w, bits));
        desc.dwRefreshRate = hz;
        desc.ddpfPixelFormat = Format(bits);
        if (match) {
            if ((match->dwFlags & DDSD_WIDTH) && match->dwWidth != desc.dwWidth) return true;
            if ((match->dwFlags & DDSD_HEIGHT) && match->dwHeight != desc.dwHeight) return true;
            if ((match->dwFlags & DDSD_PIXELFORMAT) &&
                match->ddpfPixelFormat.dwRGBBitCount != desc.ddpfPixelFormat.dwRGBBitCount)
                return true;
        }
        return callback(&desc, context) != DDENUMRET_CANCEL;
    });
    return DD_OK;
}

HRESULT IDirectDraw::CreateSurface(DDSURFACEDESC* desc, LPDIRECTDRAWSURFACE* out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = faults::Check(Op::CreateSurface)) return hr;
    if (!desc || outer || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    Display& d = *display;
    const int bits = CurrentBits(d);
    if ((desc->dwFlags & DDSD_PIXELFORMAT) && desc->ddpfPixelFormat.dwRGBBitCount != DWORD(bits))
        return DDERR_INVALIDPIXELFORMAT;
    const DWORD wanted = desc->ddsCaps.dwCaps;
    const std::shared_ptr<px::Palette>& palette = d.screenPalette;

    if (!(wanted & DDSCAPS_PRIMARYSURFACE)) {
        if (wanted & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER))
            return DDERR_INVALIDPARAMS;
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > DWORD(kMaxSide) ||
            desc->dwHeight > DWORD(kMaxSide))
            return DDERR_INVALIDPARAMS;
        auto pixels = NewPixels(int(desc->dwWidth), int(desc->dwHeight), bits, palette);
        if (!pixels) return DDERR_OUTOFMEMORY;
        IDirectDrawSurface* s =
            NewSurface(display, std::move(pixels), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
        if (!s) return DDERR_OUTOFMEMORY;
        *out = s;
        return DD_OK;
    }

    if (d.primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    const bool flip = (wanted & DDSCAPS_FLIP) != 0;
    const DWORD backs = (desc->dwFlags & DDSD_BACKBUFFERCOUNT) ? desc->dwBackBufferCount : 0;
    if (flip != (backs != 0)) return DDERR_INVALIDPARAMS;
    if (flip && (!(wanted & DDSCAPS_COMPLEX) || backs != 1)) return DDERR_INVALIDPARAMS;
    if (flip && !d.exclusive) return DDERR_NOEXCLUSIVEMODE;
    const int w = CurrentWidth(d), h = CurrentHeight(d);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return DDERR_GENERIC;

    auto frontPixels = NewPixels(w, h, bits, palette);
    auto backPixels = flip ? NewPixels(w, h, bits, palette) : nullptr;
    auto shadow = NewPixels(w, h, bits, palette);
    if (!frontPixels || (flip && !backPixels) || !shadow) return DDERR_OUTOFMEMORY;
    const DWORD chainCaps = flip ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0;
    IDirectDrawSurface* front = NewSurface(
        display, std::move(frontPixels), DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | chainCaps);
    if (!front) return DDERR_OUTOFMEMORY;
    if (flip) {
        IDirectDrawSurface* back =
            NewSurface(display, std::move(backPixels), DDSCAPS_BACKBUFFER | chainCaps);
        if (!back) {
            front->Release();
            return DDERR_OUTOFMEMORY;
        }
        front->back = back;
        back->front = front;
    }
    d.primary = front;
    d.shadow = std::move(shadow);
    d.shadowShown = d.shadow;
    d.shadowValid = false;
    *out = front;
    return DD_OK;
}

HRESULT IDirectDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries,
                                   LPDIRECTDRAWPALETTE* out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = faults::Check(Op::CreatePalette)) return hr;
    if (!entries || outer || !(flags & DDPCAPS_8BIT)) return DDERR_INVALIDPARAMS;
    // Every entry is the drawing's to set, 0 and 255 included, with or without DDPCAPS_ALLOW256:
    // no system colours are reserved here.
    auto* p = new (std::nothrow) IDirectDrawPalette;
    if (!p) return DDERR_OUTOFMEMORY;
    try {
        p->palette = std::make_shared<px::Palette>(entries, 256);
    } catch (const std::bad_alloc&) {
        delete p;
        return DDERR_OUTOFMEMORY;
    }
    p->display = display;
    *out = p;
    return DD_OK;
}

// ---- Palettes ------------------------------------------------------------------------------

HRESULT IDirectDrawPalette::SetEntries(DWORD flags, DWORD first, DWORD count,
                                       const PALETTEENTRY* entries) {
    (void)flags;
    if (!entries || first > 255 || count > 256 - first) return DDERR_INVALIDPARAMS;
    palette->SetEntries(int(first), int(count), entries);
    Display& d = *display;
    if (d.primary && d.primary->pixels->GetPalette() == palette) Show(d, true, false);
    return DD_OK;
}

HRESULT IDirectDrawPalette::GetEntries(DWORD flags, DWORD first, DWORD count,
                                       PALETTEENTRY* entries) {
    (void)flags;
    if (!entries || first > 255 || count > 256 - first) return DDERR_INVALIDPARAMS;
    for (DWORD i = 0; i < count; ++i)
        entries[i] = palette->Entry(int(first + i));
    return DD_OK;
}

ULONG IDirectDrawPalette::AddRef() {
    return ++refs;
}

ULONG IDirectDrawPalette::Release() {
    if (refs == 0 || --refs > 0) return refs;
    delete this;
    return 0;
}

// ---- Surfaces ------------------------------------------------------------------------------

ULONG IDirectDrawSurface::AddRef() {
    return ++refs;
}

ULONG IDirectDrawSurface::Release() {
    if (refs == 0 || --refs > 0) return refs;
    if (back) {
        IDirectDrawSurface* b = back;
        back = nullptr;
        b->front = nullptr;
        b->Release();
    }
    if (front) front->back = nullptr;
    if (attachedPalette) attachedPalette->Release();
    delete dc;
    Display& d = *display;
    std::erase(d.surfaces, this);
    if (d.primary == this) {
        d.primary = nullptr;
        if (d.shadow) backend::Get().Forget(*d.shadow);
        d.shadow.reset();
        d.shadowShown.reset();
        d.shadowValid = false;
    }
    delete this;
    return 0;
}

HRESULT IDirectDrawSurface::GetAttachedSurface(DDSCAPS* wanted, LPDIRECTDRAWSURFACE* out) {
    if (!wanted || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(wanted->dwCaps & DDSCAPS_BACKBUFFER) || !back) return DDERR_NOTFOUND;
    back->AddRef();
    *out = back;
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetPalette(LPDIRECTDRAWPALETTE palette) {
    if (HRESULT hr = faults::Check(Op::SetPalette)) return hr;
    if (palette && pixels->Bits() != 8) return DDERR_INVALIDPIXELFORMAT;
    if (palette == attachedPalette) return DD_OK;
    if (palette) palette->AddRef();
    if (attachedPalette) attachedPalette->Release();
    attachedPalette = palette;
    Retarget(*this);
    Display& d = *display;
    if (d.primary == this) {
        d.screenPalette = palette ? palette->palette : nullptr;
        for (IDirectDrawSurface* s : d.surfaces)
            if (!s->attachedPalette) Retarget(*s);
        Show(d, true, false);
    }
    return DD_OK;
}

[[VELLIUM_HOT_ALIGNED]] HRESULT IDirectDrawSurface::GetDC(HDC* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = faults::Check(Op::SurfaceGetDC)) return hr;
    if (lost) return DDERR_SURFACELOST;
    if (dc) return DDERR_DCALREADYCREATED;
    if (locked) return DDERR_SURFACEBUSY;
    gdi::DeviceContext* c = display->spareDC.release();
    if (!c) c = new (std::nothrow) gdi::DeviceContext;
    if (!c) return DDERR_OUTOFMEMORY;
    c->target = pixels.get();
    c->bitsPixel = pixels->Bits();
    c->onDraw = &DamageHook;
    c->onChange = &ChangeHook;
    c->owner = this;
    c->reportChangesOnly = true;
    dc = c;
    *out = c;
    return DD_OK;
}

[[VELLIUM_HOT_ALIGNED]] HRESULT IDirectDrawSurface::ReleaseDC(HDC h) {
    if (!h || h != dc) return DDERR_INVALIDPARAMS;
    // Made new in place: what was selected into it is given back, as when it is deleted.
    std::destroy_at(dc);
    std::construct_at(dc);
    if (display->spareDC)
        delete dc;
    else
        display->spareDC.reset(dc);
    dc = nullptr;
    if (!lost) ShowIfFront(*this);
    return DD_OK;
}

HRESULT IDirectDrawSurface::BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE src, RECT* srcRect,
                                    DWORD flags) {
    if (HRESULT hr = faults::Check(Op::BltFast)) return hr;
    if (!src) return DDERR_INVALIDPARAMS;
    if (lost || src->lost) return DDERR_SURFACELOST;
    if (Busy(*this) || Busy(*src)) return DDERR_SURFACEBUSY;
    px::PixelBuffer& to = *pixels;
    const px::PixelBuffer& from = *src->pixels;
    if (to.Bits() != from.Bits()) return DDERR_INVALIDPIXELFORMAT;
    const RECT r = srcRect ? *srcRect : Bounds(from);
    if (IsRectEmpty(&r) || r.left < 0 || r.top < 0 || r.right > from.Width() ||
        r.bottom > from.Height())
        return DDERR_INVALIDPARAMS;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (std::uint64_t(x) + std::uint64_t(w) > std::uint64_t(to.Width()) ||
        std::uint64_t(y) + std::uint64_t(h) > std::uint64_t(to.Height()))
        return DDERR_INVALIDPARAMS;
    const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0;
    if (keyed && !src->hasColorKey) return DDERR_NOCOLORKEY;

    const int bpp = to.Bits() / 8;
    const BYTE* from0 = from.Row(r.top) + std::size_t(r.left) * std::size_t(bpp);
    std::size_t fromPitch = std::size_t(from.Pitch());
    const RECT dst{LONG(x), LONG(y), LONG(x) + w, LONG(y) + h};
    std::vector<BYTE> staged;
    RECT overlap;
    if (&to == &from && IntersectRect(&overlap, &r, &dst)) {
        // Within one buffer the rows would overwrite what is still to be read: copy them aside.
        try {
            staged.resize(std::size_t(w) * std::size_t(h) * std::size_t(bpp));
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
        const std::size_t rowBytes = std::size_t(w) * std::size_t(bpp);
        for (int i = 0; i < h; ++i)
            std::memcpy(staged.data() + std::size_t(i) * rowBytes,
                        from0 + std::size_t(i) * fromPitch, rowBytes);
        from0 = staged.data();
        fromPitch = rowBytes;
    }
    RECT changed =
        CopyPixels(to.Row(dst.top) + std::size_t(dst.left) * std::size_t(bpp),
                   std::size_t(to.Pitch()), from0, fromPitch, w, h, bpp, keyed, src->colorKey);
    OffsetRect(&changed, dst.left, dst.top);
    AddDamage(*this, changed);
    ShowIfFront(*this, true);
    return DD_OK;
}

HRESULT IDirectDrawSurface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) {
    (void)flags;
    if (HRESULT hr = faults::Check(Op::Flip)) return hr;
    if (!(caps & DDSCAPS_PRIMARYSURFACE) || !back) return DDERR_NOTFLIPPABLE;
    if (target && target != back) return DDERR_INVALIDPARAMS;
    if (lost || back->lost) return DDERR_SURFACELOST;
    if (Busy(*this) || Busy(*back)) return DDERR_SURFACEBUSY;
    Display& d = *display;
    WaitForRefresh(d);
    std::swap(pixels, back->pixels);
    std::swap(damage, back->damage);
    std::swap(damageExact, back->damageExact);
    Retarget(*this);
    Retarget(*back);
    Show(d, false, true);
    return DD_OK;
}

HRESULT IDirectDrawSurface::Restore() {
    if (HRESULT hr = faults::Check(Op::Restore)) return hr;
    // A flip chain is lost and restored as one.
    IDirectDrawSurface* head = front ? front : this;
    IDirectDrawSurface* chain[] = {head, head->back};
    if (!head->lost && !(head->back && head->back->lost)) return DD_OK;
    Display& d = *display;
    if (!d.alive) return DDERR_GENERIC;
    if (!FitsMode(d, *head)) return DDERR_WRONGMODE;
    if (head->back && !d.exclusive) return DDERR_NOEXCLUSIVEMODE;
    for (IDirectDrawSurface* s : chain) {
        if (!s || !s->lost) continue;
        std::memset(s->pixels->Data(), 0, s->pixels->ByteSize());
        s->lost = false;
        s->damage = Bounds(*s->pixels);
        s->damageExact = false;
    }
    ShowIfFront(*head);
    return DD_OK;
}

HRESULT IDirectDrawSurface::IsLost() {
    return lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT IDirectDrawSurface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) {
    (void)flags, (void)event;
    if (!desc) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = faults::Check(Op::Lock)) return hr;
    if (lost) return DDERR_SURFACELOST;
    if (Busy(*this)) return DDERR_SURFACEBUSY;
    const RECT all = Bounds(*pixels);
    const RECT r = rect ? *rect : all;
    if (IsRectEmpty(&r) || r.left < 0 || r.top < 0 || r.right > all.right || r.bottom > all.bottom)
        return DDERR_INVALIDPARAMS;
    GetSurfaceDesc(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = pixels->Row(r.top) + std::size_t(r.left) * std::size_t(pixels->Bits() / 8);
    locked = true;
    lockRect = r;
    return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock(void* data) {
    (void)data;
    if (!locked) return DDERR_NOTLOCKED;
    locked = false;
    // The caller could have written anywhere it was given.
    AddDamage(*this, lockRect);
    if (!lost) ShowIfFront(*this);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
    if (!desc) return DDERR_INVALIDPARAMS;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(pixels->Width());
    desc->dwHeight = DWORD(pixels->Height());
    desc->lPitch = LONG(pixels->Pitch());
    desc->dwBackBufferCount = back ? 1 : 0;
    if (back) desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc->dwRefreshRate = 0;
    desc->ddckCKSrcBlt = DDCOLORKEY{};
    if (hasColorKey) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = DDCOLORKEY{colorKey, colorKey};
    }
    desc->ddpfPixelFormat = Format(pixels->Bits());
    desc->ddsCaps.dwCaps = caps;
    desc->lpSurface = nullptr;
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (HRESULT hr = faults::Check(Op::SetColorKey)) return hr;
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
    hasColorKey = key != nullptr;
    colorKey = key ? key->dwColorSpaceLowValue & px::ColourBits(pixels->Bits()) : 0;
    return DD_OK;
}
