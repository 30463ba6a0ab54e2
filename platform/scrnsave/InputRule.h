// InputRule.h - what ends a full-screen saver, for the screen-saver library's default window
// procedure on both platforms: the cursor is hidden, and a key, a mouse button or more than
// four pixels of travel (horizontal plus vertical, from where the mouse was first seen) post
// WM_CLOSE. A preview takes no input.
#pragma once

#include "platform/windowing/Window.h"

#include <cstdlib>

namespace scrnsave {

// Summed horizontal and vertical travel beyond which a mouse movement ends the saver.
constexpr int kMouseThreshold = 4;

// Where the mouse was when the saver first saw it.
struct MouseRef {
    POINT at{};
    bool known = false;
};

// Answers whether the rule took `message`, with its result in `*result`.
inline bool ApplyInputRule(HWND hwnd, UINT message, LPARAM lParam, MouseRef& ref, LRESULT* result) {
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(nullptr);
        *result = TRUE;
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        *result = 0;
        return true;
    case WM_MOUSEMOVE: {
        const POINT pt{short(LOWORD(WPARAM(lParam))), short(HIWORD(WPARAM(lParam)))};
        if (!ref.known) {
            ref = MouseRef{pt, true};
        } else if (std::abs(pt.x - ref.at.x) + std::abs(pt.y - ref.at.y) > kMouseThreshold) {
            ref.at = pt;
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        *result = 0;
        return true;
    }
    default:
        return false;
    }
}

} // namespace scrnsave
