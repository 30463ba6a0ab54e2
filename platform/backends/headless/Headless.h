// Headless.h - the display backend without a screen.
//
// It keeps the presented screen (the exclusive mode's front surface, converted to 0x00RRGGBB),
// counts frames, calls an observer after every present (the render tool writes frames from it),
// records message boxes and answers IDOK, and replays scripted input at given clock times.
#pragma once

#include "platform/Backend.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace backend {

class Headless : public DisplayBackend {
  public:
    Headless(int screenWidth = 1280, int screenHeight = 1024, int screenBits = 32);
    const char* Name() const override { return "headless"; }
    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    int ScreenBits() const override { return bits_; }

    void EnterExclusive(HWND hwnd, int width, int height, int bits) override;
    void LeaveExclusive() override;
    void Present(const px::PixelBuffer& front, const RECT& changed) override;
    void PresentWindow(HWND hwnd, const px::PixelBuffer& client, const RECT& changed) override;
    bool WaitForInput(std::uint64_t deadlineMs) override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;

    // What is on the exclusive screen: width x height words 0x00RRGGBB, row by row.
    int ModeWidth() const { return modeWidth_; }
    int ModeHeight() const { return modeHeight_; }
    const std::vector<std::uint32_t>& Screen() const { return screen_; }
    std::uint64_t Frames() const { return frames_; }
    std::uint64_t PresentedPixels() const { return presentedPixels_; } // converted, in all
    bool Exclusive() const { return exclusive_; }
    void OnPresent(std::function<void()> f) { onPresent_ = std::move(f); }

    struct Box {
        HWND owner;
        std::string text, caption;
        UINT type;
    };
    const std::vector<Box>& MessageBoxes() const { return boxes_; }
    void SetMessageBoxAnswer(int answer) { boxAnswer_ = answer; }

    // Posts msg (to hwnd) when the platform clock reaches atMs.
    void ScheduleInput(std::uint64_t atMs, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    std::size_t PendingInput() const { return script_.size(); }

  private:
    int width_, height_, bits_;
    int modeWidth_ = 0, modeHeight_ = 0;
    bool exclusive_ = false;
    std::vector<std::uint32_t> screen_;
    std::uint64_t frames_ = 0, presentedPixels_ = 0;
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
