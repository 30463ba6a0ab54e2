#include "platform/backends/headless/Headless.h"

#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace backend {
namespace {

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
    StartScreen(width, height);
}

// The last picture stays: tests look at what was shown before the display was given back.
void Headless::LeaveExclusive() {
    exclusive_ = false;
    Settle();
}

void Headless::Shown(const RECT& changed) {
    ++frames_;
    presentedPixels_ += Area(changed);
    if (onPresent_ && frames_ > presentsFrom_) onPresent_();
}

void Headless::Recollect() {
    if (!plain_ || scansOut_)
        collectBelow_ = 0;
    else
        collectBelow_ = onPresent_ ? presentsFrom_ : std::numeric_limits<std::uint64_t>::max();
}

void Headless::Present(const px::PixelBuffer& front, const RECT& changed) {
    if (!plain_ && typeid(*this) == typeid(Headless)) {
        plain_ = true;
        Recollect();
    }
    Shown(Take(front, changed, true));
}

// The screen is the picture itself: nothing to copy (and it may lag until it is looked at).
void Headless::ShowScreen(const px::XrgbView& screen, const RECT& changed) {
    (void)screen;
    Shown(changed);
}

void Headless::ShowClient(HWND hwnd, const px::XrgbView& client, const RECT& changed) {
    Picture& p = windows_[hwnd];
    ++p.presents;
    RECT r = Clip(changed, client.width, client.height);
    if (client.width != p.width || client.height != p.height) {
        p.width = client.width;
        p.height = client.height;
        p.pixels.assign(std::size_t(p.width) * std::size_t(p.height), 0);
        r = RECT{0, 0, p.width, p.height};
    }
    if (IsRectEmpty(&r)) return;
    const std::size_t n = std::size_t(r.right - r.left);
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(p.pixels.data() + std::size_t(y) * std::size_t(p.width) + std::size_t(r.left),
                    client.Row(y) + r.left, n * sizeof(std::uint32_t));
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
