// QtBackend.h - the display backend on a real screen, through Qt.
//
// The saver's window becomes a native window: full screen and topmost on the primary screen, an
// ordinary window (-window), or a child of a native window that is not ours (the preview's parent,
// XScreenSaver's window; such a child takes no input, which stays with the window's owner). The
// exclusive display mode is shown in it scaled, on a desk of the colour of its edges
// (platform/backends/qt/Scale.h): only the rectangle that changed is sent to the screen (on X11
// through shared memory, without Qt's backing store, converted there straight from the mode's
// pixels; where the factor is a power of two the server keeps the mode's picture and enlarges
// it), and the desk is repainted only when an edge's colour changes.
// Keys become WM_KEYDOWN with virtual-key codes, the mouse WM_MOUSEMOVE (client coordinates) and
// button messages, and closing the native window WM_CLOSE. Waiting for input sleeps in Qt's event
// loop until an event or the deadline. Message boxes show above the saver.
//
// On X11 it also tells the size of foreign windows, notices when one of them goes away, and sends
// WM_SYSCOMMAND SC_MONITORPOWER to the saver when the monitor enters a power-saving state (DPMS).
// When the X server goes away it says so (OnDisplayLost) before Qt would end the process, and
// from then on, as after Abandon, it touches nothing native: waits answer that no input can
// come, presents show nothing, message boxes go to standard error.
//
// The program makes the QApplication before the backend and keeps both for the whole run.
#pragma once

#include "platform/backends/Backend.h"

#include <cstdint>
#include <functional>
#include <memory>

class QImage;
class QWindow;

namespace backend {

class QtBackend : public DisplayBackend {
  public:
    using Presentation = backend::Presentation;

    explicit QtBackend(Presentation presentation);
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    const char* Name() const override { return "qt"; }
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    int ScreenBits() const override;
    int RefreshHz() const override;
    bool ScansOut() const override { return true; }
    // The X display and screen Qt is connected to, else the platform's name.
    std::string DisplayName() const override;

    void EnterExclusive(HWND hwnd, int width, int height, int bits) override;
    void LeaveExclusive() override;

    void WindowCreated(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowChanged(HWND hwnd) override;
    void SetCursorVisible(bool visible) override;
    bool ForeignWindowSize(std::uintptr_t nativeId, int* width, int* height) override;

    bool WaitForInput(std::uint64_t deadlineMs) override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    void Abandon() override;

    void OnForeignWindowGone(std::function<void()> f) override;
    void OnDisplayLost(std::function<void()> f) override;
    bool DisplayGone() const override;
    // Also closes a message box that is open, as if cancelled.
    void WakeOnReadable(int fd) override;

    // The native window that shows hwnd, or null; and the picture it shows, window-sized, where a
    // backing store draws it (tests, on the offscreen platform).
    QWindow* NativeWindow(HWND hwnd) const;
    QImage Shown(HWND hwnd) const;

    struct Impl;

  protected:
    // The screen's picture is converted only when looked at: frames go to the screen converted
    // straight from the mode's pixels where they can.
    bool DefersConversion() const override { return true; }
    void ShowScreen(const px::XrgbView& screen, const RECT& changed) override;
    void ShowClient(HWND hwnd, const px::XrgbView& client, const RECT& changed) override;

  private:
    std::unique_ptr<Impl> d_;
};

// The virtual-key code of a Qt key (Qt::Key), 0 for keys that have none.
unsigned VirtualKey(int qtKey);

} // namespace backend
