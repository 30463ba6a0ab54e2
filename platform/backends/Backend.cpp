#include "platform/backends/Backend.h"

#include "platform/backends/headless/Headless.h"

#include <algorithm>

namespace backend {
namespace {
DisplayBackend* g_backend = nullptr;
}

void DisplayBackend::Present(const px::PixelBuffer& front, const RECT& changed) {
    const RECT r = screen_.Update(front, changed);
    ShowScreen(screen_.View(), r);
}

void DisplayBackend::WindowDestroyed(HWND hwnd) {
    clients_.erase(hwnd);
}

void DisplayBackend::PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed) {
    px::XrgbPicture& picture = clients_[hwnd];
    picture.Update(client, changed);
    ShowClient(hwnd, picture.View(), client.Clip(changed));
}

DisplayBackend& Get() {
    return g_backend ? *g_backend : DefaultHeadless();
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
