// Backend.h - the display backend: the one place that knows about a real screen.
//
// The software DirectDraw and the window layer call it to show the front surface, to wait for
// input, and to show message boxes. Two backends exist: headless (tests and tools; it keeps the
// presented screen and can replay scripted input) and qt (a real screen); platform/backends/
// Backends.h chooses between them.
//
// What is shown reaches a backend as 0x00RRGGBB rows, the way a video driver gets a framebuffer:
// this base class converts every presented rectangle once, whatever the surface's format, into
// pictures it keeps (platform/graphics/Xrgb.h), and hands the backend the picture and the
// rectangle that changed in it.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Pixels.h"
#include "platform/graphics/Xrgb.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dlg {
class DialogView;
}

namespace backend {

class PictureDialogs;

// How the saver's full-screen window is shown: over the whole screen, or as an ordinary window.
enum class Presentation { FullScreen, Window };

class DisplayBackend {
  public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;

    // The real screen (the desktop mode) and its refresh rate.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual int ScreenBits() const = 0;
    virtual int RefreshHz() const { return 60; }
    // The screen shows the front surface at its refresh, as a monitor scans it out: writes to it
    // between two refreshes are shown together. Otherwise every write is presented at once.
    virtual bool ScansOut() const { return false; }
    // Names the display the screen belongs to, the same for every client of it, so that savers
    // on different displays do not stand in each other's way; empty where there is only one.
    virtual std::string DisplayName() const { return std::string(); }

    // The exclusive display: a mode of the software driver, shown scaled to the real screen or
    // window (the largest whole factor that fits, centred on a desk of the colour of the mode's
    // edges; smaller windows are scaled down by area averaging). The monitor's own mode never
    // changes.
    // A backend's EnterExclusive starts the screen's picture black at the mode's size
    // (StartScreen).
    virtual void EnterExclusive(HWND hwnd, int width, int height, int bits) = 0;
    virtual void LeaveExclusive() = 0;
    // Shows the front surface; only `changed` differs from what was shown before. Converts it
    // and calls ShowScreen. Overrides that watch the presents call this one.
    virtual void Present(const px::PixelBuffer& front, const RECT& changed);
    // The buffer the next presents come from, when its owner writes it only to present it again
    // (DirectDraw's copy of what it last presented). A backend that converts its screen only when
    // the picture is looked at (DefersConversion) holds it until then.
    void PresentingFrom(const std::shared_ptr<const px::PixelBuffer>& source) {
        if (source_ != source) source_ = source;
    }
    // That buffer goes away: what waits to be converted from it is converted now.
    void Forget(const px::PixelBuffer& source);
    // A present of `changed` of `front` that nothing needs to hear of, counted without a call
    // while what waits to be converted comes from that buffer and only waits longer: answers
    // false, counting nothing, when Present must take it. Drawing with the hand hidden presents
    // every pen pixel, and a call for each costs as much as drawing it.
    // A backend that scans out collects nothing.
    bool Collecting() const { return frames_ < collectBelow_; }
    bool Collect(const px::PixelBuffer& front, const RECT& changed) {
        if (frames_ >= collectBelow_ || waitingFrom_.get() != &front || source_.get() != &front)
            return false;
        if (changed.left < 0 || changed.top < 0 || changed.left >= changed.right ||
            changed.top >= changed.bottom || changed.right > screen_.Width() ||
            changed.bottom > screen_.Height())
            return false;
        if (front.Bits() == 8 && !Follows(front)) return false;
        waiting_.left = std::min(waiting_.left, changed.left);
        waiting_.top = std::min(waiting_.top, changed.top);
        waiting_.right = std::max(waiting_.right, changed.right);
        waiting_.bottom = std::max(waiting_.bottom, changed.bottom);
        ++frames_;
        presentedPixels_ += std::uint64_t(changed.right - changed.left) *
                            std::uint64_t(changed.bottom - changed.top);
        return true;
    }

    // Windows of the window layer, so that the backend can map them to native ones. Overrides
    // of WindowDestroyed call this one.
    virtual void WindowCreated(HWND hwnd) { (void)hwnd; }
    virtual void WindowDestroyed(HWND hwnd);
    // Its position, size, z-order (topmost) or visibility changed.
    virtual void WindowChanged(HWND hwnd) { (void)hwnd; }
    // A window's client pixels were painted (preview, dialogs): converts `changed` of them and
    // calls ShowClient.
    void PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed);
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

    // What a backend on a real screen tells the run; the headless one never does.
    // When fd becomes readable, the wait ends and WM_NULL is posted to the thread, so that the
    // message loop looks at why (an end requested by a signal).
    virtual void WakeOnReadable(int fd) { (void)fd; }
    // Called once when the display has gone away under the backend.
    virtual void OnDisplayLost(std::function<void()> f) { (void)f; }
    // Called when a foreign window that holds one of ours is gone.
    virtual void OnForeignWindowGone(std::function<void()> f) { (void)f; }
    // The display has gone: the program's teardown would only wait for it.
    virtual bool DisplayGone() const { return false; }
    // The dialogs of the run, shown the backend's way; null: the dialog layer's own.
    virtual dlg::DialogView* Dialogs() { return nullptr; }
    // The chooser and progress of --add-pictures (PictureDialogs.h); null: the stand-in on
    // standard error.
    virtual PictureDialogs* Pictures() { return nullptr; }

  protected:
    // The screen's picture: what was presented of the exclusive mode, converted.
    const px::XrgbPicture& ScreenPicture() const {
        Settle();
        return screen_;
    }
    // A new mode: black, of that size, and every colour looked up again.
    void StartScreen(int width, int height);
    // Presents from the buffer given to PresentingFrom leave the picture as it was and only note
    // what changed (ShowScreen is still called, with a view that may lag): the picture catches up
    // when ScreenPicture is called. A screen that no one looks at between two writes of the
    // front surface then costs no conversion per write.
    virtual bool DefersConversion() const { return false; }
    // What Present does before ShowScreen, `defers` standing for DefersConversion: answers the
    // rectangle to show. A backend whose own Present shows the screen without a call of
    // ShowScreen takes this.
    RECT Take(const px::PixelBuffer& front, const RECT& changed, bool defers);
    // Converts what waits, and lets the buffer it comes from go.
    void Settle() const;
    // The frames presented (Collect's among them) and the pixels they changed, as Take answered.
    std::uint64_t frames_ = 0, presentedPixels_ = 0;
    // Collect takes presents while fewer frames than this were presented (never, unless a
    // backend that shows its picture only when looked at says so).
    std::uint64_t collectBelow_ = 0;
    // The buffer whose presents wait to be converted, or null: a backend may take them from it.
    const px::PixelBuffer* Unconverted() const { return waitingFrom_.get(); }
    // Shows `changed` of the screen's picture (all of it after a new size or palette); called
    // on every present, also when nothing changed.
    virtual void ShowScreen(const px::XrgbView& screen, const RECT& changed) = 0;
    // Shows `changed` of a window's client picture, which holds all of the client as painted.
    virtual void ShowClient(HWND hwnd, const px::XrgbView& client, const RECT& changed) {
        (void)hwnd, (void)client, (void)changed;
    }

  private:
    // Converts `changed` of src at once, after what waits; answers what changed in the picture.
    RECT Convert(const px::PixelBuffer& src, const RECT& changed) const;
    void Followed(const px::PixelBuffer& src) const;
    // The picture's colours are those of src's 8-bit palette as it stands.
    bool Follows(const px::PixelBuffer& src) const {
        const std::shared_ptr<px::Palette>& palette = src.GetPalette();
        return following_ && followed_ == palette.get() &&
               followedStamp_ == (palette ? palette->Stamp() : 0);
    }

    mutable px::XrgbPicture screen_;
    std::shared_ptr<const px::PixelBuffer> source_;
    // What waits to be converted, of the buffer held here until it is.
    mutable std::shared_ptr<const px::PixelBuffer> waitingFrom_;
    mutable RECT waiting_{};
    // The 8-bit palette the picture's colours were last looked up from, as XrgbPicture follows
    // it: a present through another one (or after a change) converts everything again.
    mutable const px::Palette* followed_ = nullptr;
    mutable std::uint64_t followedStamp_ = 0;
    mutable bool following_ = false;
    std::map<HWND, px::XrgbPicture> clients_;
};

// The real screen as the platform takes it, whatever the backend in use answers: sides of 0 to
// kMaxScreenSide pixels, and 8, 16, 24 or 32 bits per pixel (any other depth counts as 32).
constexpr int kMaxScreenSide = 32767;
struct DesktopMode {
    int width = 0, height = 0, bits = 32;
};
DesktopMode Desktop();

// The backend in use; the headless one until another is set. Inline: every write to the front
// surface asks for it.
extern DisplayBackend* g_backend;
DisplayBackend& DefaultBackend();
inline DisplayBackend& Get() {
    return g_backend ? *g_backend : DefaultBackend();
}
void Set(DisplayBackend* b); // null: back to the headless backend

} // namespace backend
