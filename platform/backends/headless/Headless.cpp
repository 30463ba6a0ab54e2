#include "platform/backends/headless/Headless.h"

#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace backend {
namespace {

using Lut = Headless::Lut;

std::uint32_t ToRgb(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) |
           std::uint32_t(GetBValue(c));
}

// One row of n pixels to 0x00RRGGBB through f. Blocks of a fixed number of pixels between
// pointers known not to overlap are what the compiler turns into vector operations; the rest of
// the row goes singly.
template <class Pixel, class F>
[[gnu::always_inline]] inline void ConvertRow(const BYTE* __restrict in,
                                              std::uint32_t* __restrict out, std::size_t n, F f) {
    constexpr std::size_t kBlock = 16;
    std::size_t x = 0;
    for (; x + kBlock <= n; x += kBlock)
        for (std::size_t i = 0; i < kBlock; ++i) {
            Pixel v;
            std::memcpy(&v, in + (x + i) * sizeof v, sizeof v);
            out[x + i] = f(v);
        }
    for (; x < n; ++x) {
        Pixel v;
        std::memcpy(&v, in + x * sizeof v, sizeof v);
        out[x] = f(v);
    }
}

// Blue, green, red bytes: the raw value is already 0x00RRGGBB. Each pixel is read as four bytes,
// but for the last of the row, which may end the buffer. Kept out of the vector clones of Convert:
// there it came out slower than these plain loads.
[[gnu::noinline]] void ConvertRow24(const BYTE* in, std::uint32_t* out, std::size_t n) {
    if (n == 0) return;
    for (std::size_t x = 0; x + 1 < n; ++x)
        out[x] = px::Raw24Word(in + 3 * x);
    out[n - 1] = px::Raw24(in + 3 * (n - 1));
}

// Each channel of a 5-6-5 pixel widened by repeating its top bits, as px::From565.
std::uint32_t Rgb565(std::uint16_t v) {
    const std::uint32_t r = (v >> 11) & 0x1Fu, g = (v >> 5) & 0x3Fu, b = v & 0x1Fu;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

void BuildLut(const px::PixelBuffer& src, Lut& lut) {
    for (int i = 0; i < 256; ++i)
        lut[std::size_t(i)] = ToRgb(src.Decode(DWORD(i)));
}

// Converts rectangle r of src (already clipped to it) into dst, a picture of src's width; an
// 8-bit src through lut, its palette's colours. Every frame passes through here, and where the
// machine has 256-bit vectors the rows go twice as wide.
[[gnu::target_clones("avx2", "default")]] void Convert(const px::PixelBuffer& src, const RECT& r,
                                                       const Lut& lut, Headless::Pixels& dst) {
    const std::size_t width = std::size_t(src.Width());
    const std::size_t bpp = std::size_t(src.Bits() / 8);
    const std::size_t n = std::size_t(r.right - r.left);
    for (int y = r.top; y < r.bottom; ++y) {
        const BYTE* in = src.Row(y) + std::size_t(r.left) * bpp;
        std::uint32_t* out = dst.data() + std::size_t(y) * width + std::size_t(r.left);
        switch (src.Bits()) {
        case 8:
            ConvertRow<BYTE>(in, out, n, [&lut](BYTE v) { return lut[v]; });
            break;
        case 16:
            ConvertRow<std::uint16_t>(in, out, n, [](std::uint16_t v) { return Rgb565(v); });
            break;
        case 24:
            ConvertRow24(in, out, n);
            break;
        default:
            ConvertRow<std::uint32_t>(in, out, n, [](std::uint32_t v) { return v & 0xFFFFFFu; });
            break;
        }
    }
}

// The part of `changed` inside a buffer of w x h; empty when nothing is left.
RECT Clip(const RECT& changed, int w, int h) {
    RECT whole{0, 0, w, h}, r;
    IntersectRect(&r, &changed, &whole);
    return r;
}

std::uint64_t Area(const RECT& r) {
    return IsRectEmpty(&r) ? 0 : std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top);
}

} // namespace

Headless::Headless(int screenWidth, int screenHeight, int screenBits)
    : width_(screenWidth), height_(screenHeight), bits_(screenBits) {}

void Headless::EnterExclusive(HWND hwnd, int width, int height, int bits) {
    (void)hwnd, (void)bits;
    exclusive_ = true;
    modeWidth_ = std::max(width, 0);
    modeHeight_ = std::max(height, 0);
    screen_.assign(std::size_t(modeWidth_) * std::size_t(modeHeight_), 0);
    lastPalette_.reset();
    lutValid_ = false;
}

// The last picture stays: tests look at what was shown before the display was given back.
void Headless::LeaveExclusive() {
    exclusive_ = false;
}

void Headless::Present(const px::PixelBuffer& front, const RECT& changed) {
    ++frames_;
    bool whole = false;
    if (front.Width() != modeWidth_ || front.Height() != modeHeight_) {
        modeWidth_ = front.Width();
        modeHeight_ = front.Height();
        screen_.assign(std::size_t(modeWidth_) * std::size_t(modeHeight_), 0);
        whole = true;
    }
    if (front.Bits() == 8) {
        // Most presents are a few pixels: the palette's colours are looked up again only when
        // it changes.
        const std::shared_ptr<px::Palette>& palette = front.GetPalette();
        unsigned generation = palette ? palette->Generation() : 0;
        if (!lutValid_ || lastPalette_.lock() != palette || lastGeneration_ != generation) {
            whole = true;
            BuildLut(front, lut_);
            lutValid_ = true;
        }
        lastPalette_ = palette;
        lastGeneration_ = generation;
    }
    RECT r = whole ? RECT{0, 0, modeWidth_, modeHeight_} : Clip(changed, modeWidth_, modeHeight_);
    if (!IsRectEmpty(&r)) {
        Convert(front, r, lut_, screen_);
        presentedPixels_ += Area(r);
    }
    if (onPresent_) onPresent_();
}

void Headless::PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed) {
    Picture& p = windows_[hwnd];
    ++p.presents;
    RECT r = Clip(changed, client.Width(), client.Height());
    if (client.Width() != p.width || client.Height() != p.height) {
        p.width = client.Width();
        p.height = client.Height();
        p.pixels.assign(std::size_t(p.width) * std::size_t(p.height), 0);
        r = RECT{0, 0, p.width, p.height};
    }
    if (IsRectEmpty(&r)) return;
    Lut lut{};
    if (client.Bits() == 8) BuildLut(client, lut);
    Convert(client, r, lut, p.pixels);
}

const Headless::Picture* Headless::WindowPicture(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

bool Headless::WaitForInput(std::uint64_t deadlineMs) {
    if (script_.empty() || script_.front().at > deadlineMs) return false;
    clk::SleepUntil(script_.front().at);
    std::uint64_t now = clk::NowMs();
    auto due = std::find_if(script_.begin(), script_.end(),
                            [now](const Scripted& s) { return s.at > now; });
    std::vector<Scripted> posting(script_.begin(), due);
    script_.erase(script_.begin(), due);
    for (const Scripted& s : posting)
        PostMessageA(s.hwnd, s.msg, s.wp, s.lp);
    return true;
}

int Headless::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                         UINT type) {
    boxes_.push_back(Box{owner, text, caption, type});
    return boxAnswer_;
}

void Headless::ScheduleInput(std::uint64_t atMs, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Events of the same time keep the order in which they were scheduled.
    auto at = std::upper_bound(script_.begin(), script_.end(), atMs,
                               [](std::uint64_t t, const Scripted& s) { return t < s.at; });
    script_.insert(at, Scripted{atMs, hwnd, msg, wp, lp});
}

Headless& DefaultHeadless() {
    static Headless headless;
    return headless;
}

} // namespace backend
