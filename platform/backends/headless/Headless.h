// Headless.h - the display backend without a screen.
//
// It keeps the presented screen (the exclusive mode's front surface, converted to 0x00RRGGBB:
// the picture it is given), counts frames and the pixels that changed on them, calls an observer
// after every present (the render tool writes frames from it), keeps what was painted into each
// window, records message boxes and answers IDOK, and replays scripted input at given clock times.
#pragma once

#include "platform/backends/Backend.h"
#include "platform/windowing/Window.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace backend {

class Headless : public DisplayBackend {
  public:
    using Pixels = px::XrgbPixels;
    Headless(int screenWidth = 1280, int screenHeight = 1024, int screenBits = 32);
    const char* Name() const override { return "headless"; }
    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    int ScreenBits() const override { return bits_; }
    bool ScansOut() const override { return scansOut_; }
    // Tests: front-surface writes shown at the refresh, as on a real screen.
    void SetScansOut(bool on) {
        scansOut_ = on;
        Recollect();
    }

    // The base's present, with the screen shown in place: every front stamp is one.
    void Present(const px::PixelBuffer& front, const RECT& changed) override;
    void EnterExclusive(HWND hwnd, int width, int height, int bits) override;
    void LeaveExclusive() override;
    bool WaitForInput(std::uint64_t deadlineMs) override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;

    // What is on the exclusive screen: width x height words 0x00RRGGBB, row by row.
    int ModeWidth() const { return ScreenPicture().Width(); }
    int ModeHeight() const { return ScreenPicture().Height(); }
    const Pixels& Screen() const { return ScreenPicture().Pixels(); }
    std::uint64_t Frames() const { return frames_; }
    // Converted for the screen, in all: what changed, or all of it after a new size or palette.
    std::uint64_t PresentedPixels() const { return presentedPixels_; }
    bool Exclusive() const { return exclusive_; }
    // f is called after every present that brings Frames() above `from`. The presents before
    // that, and all while there is no observer, are only counted (DisplayBackend::Collect) as
    // long as the picture is not looked at.
    void OnPresent(std::function<void()> f, std::uint64_t from = 0) {
        onPresent_ = std::move(f);
        presentsFrom_ = from;
        Recollect();
    }

    struct Box {
        HWND owner;
        std::string text, caption;
        UINT type;
    };
    const std::vector<Box>& MessageBoxes() const { return boxes_; }
    void SetMessageBoxAnswer(int answer) { boxAnswer_ = answer; }

    // What was presented of a window's client area, 0x00RRGGBB row by row; null before the first
    // present of that window.
    struct Picture {
        int width = 0, height = 0;
        Pixels pixels;
        std::uint64_t presents = 0;
    };
    const Picture* WindowPicture(HWND hwnd) const;

    // Posts msg (to hwnd) when the platform clock reaches atMs. WaitForInput moves the clock to
    // the next scripted event before its deadline and posts every event that is due.
    void ScheduleInput(std::uint64_t atMs, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    std::size_t PendingInput() const { return script_.size(); }

  protected:
    // Tools and tests look at the screen far less often than drawing writes it.
    bool DefersConversion() const final { return true; }
    // Final: Present counts the frame without calling it.
    void ShowScreen(const px::XrgbView& screen, const RECT& changed) final;
    void ShowClient(HWND hwnd, const px::XrgbView& client, const RECT& changed) override;

  private:
    // Counts a frame of `changed` and tells the observer.
    void Shown(const RECT& changed);
    // Which presents may be collected: none on a screen that scans out, nor on a kind of
    // Headless of a test's (it may watch its presents in its own Present).
    void Recollect();

    int width_, height_, bits_;
    bool exclusive_ = false;
    bool scansOut_ = false;
    bool plain_ = false; // a Headless itself: known once it presents
    std::uint64_t presentsFrom_ = 0;
    std::map<HWND, Picture> windows_;
    std::function<void()> onPresent_;
    std::vector<Box> boxes_;
    int boxAnswer_ = 1;
    struct Scripted {
        std::uint64_t at;
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Scripted> script_;
};

// The headless backend that backend::Get() answers when no other is set.
Headless& DefaultHeadless();

} // namespace backend
