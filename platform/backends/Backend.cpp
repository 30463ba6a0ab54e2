#include "platform/backends/Backend.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Rect.h"

#include <algorithm>

namespace backend {
DisplayBackend* g_backend = nullptr;

void DisplayBackend::Present(const px::PixelBuffer& front, const RECT& changed) {
    const RECT r = Take(front, changed, DefersConversion());
    ShowScreen(screen_.View(), r);
}

RECT DisplayBackend::Take(const px::PixelBuffer& front, const RECT& changed, bool defers) {
    const RECT all{0, 0, front.Width(), front.Height()};
    RECT r;
    // Waiting gives the answer Update would: `changed` clipped, as long as neither the size nor
    // the colours of an 8-bit buffer's palette call for everything.
    if (defers && source_.get() == &front && front.Width() == screen_.Width() &&
        front.Height() == screen_.Height() && (front.Bits() != 8 || Follows(front))) {
        if (waitingFrom_ && waitingFrom_ != source_) Settle();
        if (IntersectRect(&r, &changed, &all)) {
            UnionRect(&waiting_, &waiting_, &r);
            waitingFrom_ = source_;
        }
    } else {
        r = Convert(front, changed);
    }
    return r;
}

RECT DisplayBackend::Convert(const px::PixelBuffer& src, const RECT& changed) const {
    Settle();
    const RECT r = screen_.Update(src, changed);
    Followed(src);
    return r;
}

void DisplayBackend::Followed(const px::PixelBuffer& src) const {
    if (src.Bits() != 8) return;
    const std::shared_ptr<px::Palette>& palette = src.GetPalette();
    followed_ = palette.get();
    followedStamp_ = palette ? palette->Stamp() : 0;
    following_ = true;
}

void DisplayBackend::Settle() const {
    if (!waitingFrom_) return;
    const std::shared_ptr<const px::PixelBuffer> from = std::move(waitingFrom_);
    waitingFrom_.reset();
    const RECT r = waiting_;
    waiting_ = RECT{};
    screen_.Update(*from, r);
    Followed(*from);
}

void DisplayBackend::StartScreen(int width, int height) {
    waitingFrom_.reset();
    waiting_ = RECT{};
    following_ = false;
    screen_.Reset(width, height);
}

void DisplayBackend::Forget(const px::PixelBuffer& source) {
    if (waitingFrom_.get() == &source) Settle();
    if (source_.get() == &source) source_.reset();
}

void DisplayBackend::WindowDestroyed(HWND hwnd) {
    clients_.erase(hwnd);
}

void DisplayBackend::PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed) {
    px::XrgbPicture& picture = clients_[hwnd];
    picture.Update(client, changed);
    ShowClient(hwnd, picture.View(), client.Clip(changed));
}

DisplayBackend& DefaultBackend() {
    // Kept, so that Get finds it without the static's guard; Set(nullptr) brings it back here.
    g_backend = &DefaultHeadless();
    return *g_backend;
}

void Set(DisplayBackend* b) {
    g_backend = b;
}

DesktopMode Desktop() {
    const DisplayBackend& b = Get();
    const int bits = b.ScreenBits();
    return DesktopMode{std::clamp(b.ScreenWidth(), 0, kMaxScreenSide),
                       std::clamp(b.ScreenHeight(), 0, kMaxScreenSide),
                       px::IsPixelFormat(bits) ? bits : 32};
}

} // namespace backend
