// Window.h - windows, the thread's message queue, timers, cursors and message boxes.
//
// One thread. A window has a class, a title, a rectangle, a procedure and a parent; HWND values
// are looked up in a table, so IsWindow knows the live ones and a stale handle is harmless. The
// dialogs' handles come from the same table (win::NewObjectHandle).
// PostMessageA appends to the queue, SendMessageA calls the procedure at once (re-entering it if
// it is running). Timers make one WM_TIMER when due and the queue is otherwise empty, never
// piling up. GetMessageA waits, through the display backend, for input until the next timer is
// due; on the virtual clock the wait jumps ahead instead.
//
// Messages come in the order of Windows: posted ones, then input, then WM_QUIT, then WM_PAINT for
// a visible window with an invalid area (it keeps coming until BeginPaint/EndPaint or
// DefWindowProcA validates the area), then WM_TIMER. A visible window starts invalid.
#pragma once

#include "platform/Types.h"

#include <string>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;
constexpr WPARAM SC_CLOSE = 0xF060;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;

inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct CREATESTRUCTA {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    DWORD style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HINSTANCE hInstance = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszClassName = nullptr;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

inline WORD LOWORD(std::uintptr_t v) {
    return WORD(v & 0xFFFF);
}
inline WORD HIWORD(std::uintptr_t v) {
    return WORD((v >> 16) & 0xFFFF);
}
inline LPARAM MAKELPARAM(int lo, int hi) {
    return LPARAM(DWORD(WORD(lo)) | (DWORD(WORD(hi)) << 16));
}
inline WPARAM MAKEWPARAM(int lo, int hi) {
    return WPARAM(DWORD(WORD(lo)) | (DWORD(WORD(hi)) << 16));
}

BOOL RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR name, HINSTANCE inst);
// Sends WM_CREATE (lParam: CREATESTRUCTA*); a procedure answering -1 makes creation fail.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int w, int h, HWND parent, void* menu, HINSTANCE inst, void* param);
// Sends WM_DESTROY, then destroys the children (and owned windows), kills the window's timers and
// drops its posted messages.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND FindWindowA(LPCSTR className, LPCSTR title);
HWND GetDesktopWindow();
HWND GetParent(HWND hwnd);
// WM_CLOSE destroys the window, WM_PAINT validates it, WM_ERASEBKGND fills the client area with
// the class background brush (answering 1) when there is one, SC_CLOSE sends WM_CLOSE; every other
// message answers 0.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL GetClientRect(HWND hwnd, RECT* r);
BOOL GetWindowRect(HWND hwnd, RECT* r);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags);
BOOL SetForegroundWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd); // answers whether it was visible before
BOOL IsWindowVisible(HWND hwnd);
bool IsTopmost(HWND hwnd);

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
// Answers 0 for WM_QUIT, else nonzero. Waits for a message; -1 for a dead filter window, or when
// no message can ever come (no timer the filter lets through and a backend without input).
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last);
// Answers whether msg is a key press; no character messages are made (nothing reads them).
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int code);

// Window timers. A callback is not supported: timers always post WM_TIMER. The period is at least
// 10 ms, as in Windows. A thread timer (null hwnd) gets a new id unless `id` names one of them.
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapse, void* callback);
BOOL KillTimer(HWND hwnd, std::uintptr_t id);

// Painting into a window's client area through the backend. A window DC draws into a 32-bit
// buffer of the client size kept per window, and GetDeviceCaps(BITSPIXEL) of it answers the
// screen's depth; ReleaseDC and EndPaint hand the backend what was drawn.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC GetDC(HWND hwnd); // null hwnd or the desktop: the screen, at the backend's depth
int ReleaseDC(HWND hwnd, HDC dc);

// The cursor: SetCursor(nullptr) hides it and answers the one that was current (the arrow at
// first). It shows when a cursor is set and the ShowCursor count is not negative.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name);
int ShowCursor(BOOL show);

// Message boxes go to the backend, which shows them above everything (also above a full-screen
// saver) and answers the button pressed; the headless backend records them and answers IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

HMODULE GetModuleHandleA(LPCSTR name);

namespace win {
// Returns the window table, the classes, the queue, timers and cursor to their initial state
// (tests), without sending messages or calling the backend.
void Reset();
// The window's procedure, title, class and style, for the backend and tests.
WNDPROC WindowProc(HWND hwnd);
std::string WindowTitle(HWND hwnd);
std::string WindowClass(HWND hwnd);
DWORD WindowStyle(HWND hwnd);
bool CursorHidden();
// A window that stands for a native window of the backend (a preview's parent, XScreenSaver's
// window): it has the given client size and no procedure of ours. The same id answers the same
// window (its size updated); id 0 answers null. Whether a native window of that id exists is the
// backend's business: a made-up id gives a window in which nothing is seen.
HWND CreateForeignWindow(std::uintptr_t nativeId, int width, int height);
std::uintptr_t NativeId(HWND hwnd); // 0 for windows of ours and dead handles
// The pending messages, for tests.
std::size_t QueueLength();
// Waits, as GetMessageA does, for input until the deadline (platform clock ms) without taking a
// message; where no input can come (the headless backend) the clock moves on to the deadline.
void WaitForInput(std::uint64_t deadlineMs);
// Handles of the window layer's objects that are not windows (dialogs and their controls): they
// come from the window table, so that no handle stands for two things and a stale one is
// harmless, and lead back to their object; IsWindow and the window functions do not know them.
// `kind` keeps the objects of different owners apart.
HWND NewObjectHandle(int kind, void* object);
void* ObjectOf(HWND handle, int kind);                  // null unless a live handle of that kind
void FreeObjectHandle(HWND handle, const void* object); // only while it stands for `object`
void FreeObjectHandles(int kind);
} // namespace win
