// Backend.h - the display backend: the one place that knows about a real screen.
//
// The software DirectDraw and the window layer call it to show the front surface, to wait for
// input, and to show message boxes. Two backends exist: headless (tests and tools; it keeps the
// presented screen and can replay scripted input) and qt (a real screen).
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Pixels.h"

#include <cstdint>
#include <string>

namespace backend {

class DisplayBackend {
  public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;

    // The real screen (the desktop mode) and its refresh rate.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual int ScreenBits() const = 0;
    virtual int RefreshHz() const { return 60; }
    // Names the display the screen belongs to, the same for every client of it, so that savers
    // on different displays do not stand in each other's way; empty where there is only one.
    virtual std::string DisplayName() const { return std::string(); }

    // The exclusive display: a mode of the software driver, shown scaled to the real screen or
    // window (the largest whole factor that fits, centred on a desk of the colour of the mode's
    // edges; smaller windows are scaled down by area averaging). The monitor's own mode never
    // changes.
    virtual void EnterExclusive(HWND hwnd, int width, int height, int bits) = 0;
    virtual void LeaveExclusive() = 0;
    // Shows the front surface; only `changed` differs from what was shown before.
    virtual void Present(const px::PixelBuffer& front, const RECT& changed) = 0;

    // Windows of the window layer, so that the backend can map them to native ones.
    virtual void WindowCreated(HWND hwnd) { (void)hwnd; }
    virtual void WindowDestroyed(HWND hwnd) { (void)hwnd; }
    // Its position, size, z-order (topmost) or visibility changed.
    virtual void WindowChanged(HWND hwnd) { (void)hwnd; }
    // A window's client pixels were painted (preview, dialogs): shows `changed` of them.
    virtual void PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed) {
        (void)hwnd, (void)client, (void)changed;
    }
    virtual void SetCursorVisible(bool visible) { (void)visible; }
    // The client size of a native window that is not ours (a preview's parent, XScreenSaver's
    // window); false when no such window exists. The headless backend knows none.
    virtual bool ForeignWindowSize(std::uintptr_t nativeId, int* width, int* height) {
        (void)nativeId, (void)width, (void)height;
        return false;
    }

    // Turns native input into posted messages, waiting for it until the deadline (platform
    // clock ms). Answers false when no input can ever come (then the caller moves the clock).
    virtual bool WaitForInput(std::uint64_t deadlineMs) = 0;

    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT type) = 0;

    // The process ends under the running saver (an exit from below it): from now on nothing
    // native is touched and nothing more is shown; the window system cleans up after the process.
    virtual void Abandon() {}
};

// The backend in use; the headless one until another is set.
DisplayBackend& Get();
void Set(DisplayBackend* b); // null: back to the headless backend

} // namespace backend
