// ScrnSave.cpp (Windows) - the screen-saver library: MinGW-w64 ships scrnsave.h, and its
// libscrnsave.a is empty, so the library is here. WinMain reads the role from the command line
// as Windows gives it to a screen saver (/s, /p HWND, /c[:HWND], /a HWND; a letter after blanks,
// '-' and '/', in either case; nothing at all opens the settings), makes the window of the class
// "WindowsScreenSaverClass" ("Screen Saver" over the whole screen and topmost, or "Preview" as
// a child of the given window) and runs the message loop; DefScreenSaverProc holds the input
// rule: a key, a button, or more than 4 pixels of summed mouse travel post WM_CLOSE.
#include "platform/scrnsave/ScrnSave.h"
#include "platform/scrnsave/InputRule.h"

#include "platform/system/System.h"
#include "platform/windowing/Dialog.h"

#include <cstdlib>
#include <string>

HINSTANCE hMainInstance = nullptr;
HWND hMainWindow = nullptr;
WINBOOL fChildPreview = FALSE;

// The library calls the program's RegisterDialogClasses with the instance as a HANDLE.
extern "C" WINBOOL WINAPI RegisterDialogClasses(HANDLE inst) {
    return RegisterDialogClasses(static_cast<HINSTANCE>(inst));
}

namespace {

constexpr char kClassName[] = "WindowsScreenSaverClass";

scrnsave::MouseRef g_mouse;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The window handle after a role letter ("/p 1234", "/c:1234"); null when there is none.
HWND WindowAfter(const char* p) {
    while (IsBlank(*p) || *p == ':')
        ++p;
    return reinterpret_cast<HWND>(std::uintptr_t(std::strtoull(p, nullptr, 10)));
}

void RegisterSaverClass(HINSTANCE inst) {
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_SAVEBITS | CS_DBLCLKS;
    wc.lpfnWndProc = ScreenSaverProc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconA(inst, MAKEINTRESOURCEA(ID_APP));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
}

int MessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return got == -1 ? 1 : int(msg.wParam);
}

int RunFullScreen(HINSTANCE inst) {
    fChildPreview = FALSE;
    // A second start (the system starts the saver again while it runs) brings the first forward.
    if (HWND existing = FindWindowA(kClassName, "Screen Saver")) {
        SetForegroundWindow(existing);
        return 0;
    }
    RegisterSaverClass(inst);
    hMainWindow = CreateWindowExA(WS_EX_TOPMOST, kClassName, "Screen Saver", WS_POPUP | WS_VISIBLE,
                                  0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, inst, nullptr);
    if (!hMainWindow) return 1;
    ShowCursor(FALSE);
    return MessageLoop();
}

int RunPreview(HINSTANCE inst, HWND parent) {
    fChildPreview = TRUE;
    RECT r{};
    if (!IsWindow(parent) || !GetClientRect(parent, &r)) return 1;
    RegisterSaverClass(inst);
    hMainWindow = CreateWindowExA(0, kClassName, "Preview", WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                                  r.bottom, parent, nullptr, inst, nullptr);
    if (!hMainWindow) return 1;
    return MessageLoop();
}

// Windows sizes a combo box's list by the height of the combo box's window: the dialog's
// CB_SETDROPPEDHEIGHT (ours) becomes that height.
LRESULT CALLBACK ComboHeights(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent && sent->message == CB_SETDROPPEDHEIGHT && sent->wParam > 0) {
        RECT r{};
        GetWindowRect(sent->hwnd, &r);
        SetWindowPos(sent->hwnd, nullptr, 0, 0, r.right - r.left, int(sent->wParam),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

INT_PTR CALLBACK ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

int RunConfigure(HINSTANCE inst, HWND owner) {
    if (!RegisterDialogClasses(inst)) return 1;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, ComboHeights, nullptr, GetCurrentThreadId());
    const INT_PTR result =
        DialogBoxParamA(inst, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), owner, ConfigureProc, 0);
    if (hook) UnhookWindowsHookEx(hook);
    return result < 0 ? 1 : 0;
}

// The 9x family changes the saver's password through the network provider; the NT family's own
// locker keeps the password, and there is nothing to change here.
int RunChangePassword(HWND owner) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return 0;
    HMODULE mpr = LoadLibraryA("MPR.DLL");
    if (!mpr) return 0;
    using ChangePassword = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, void*);
    if (FARPROC proc = GetProcAddress(mpr, "PwdChangePasswordA"))
        reinterpret_cast<ChangePassword>(reinterpret_cast<void (*)()>(proc))("SCRSAVE", owner, 0,
                                                                             nullptr);
    FreeLibrary(mpr);
    return 0;
}

} // namespace

LRESULT WINAPI DefScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0;
        !fChildPreview && scrnsave::ApplyInputRule(hwnd, message, lParam, g_mouse, &result))
        return result;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR commandLine, int) {
    hMainInstance = inst;
    const char* p = commandLine ? commandLine : "";
    while (IsBlank(*p) || *p == '-' || *p == '/')
        ++p;
    switch (*p) {
    case 's':
    case 'S':
        return RunFullScreen(inst);
    case 'p':
    case 'P':
    case 'l':
    case 'L':
        return RunPreview(inst, WindowAfter(p + 1));
    case 'c':
    case 'C':
        return RunConfigure(inst, p[1] == ':' ? WindowAfter(p + 1) : GetForegroundWindow());
    case 'a':
    case 'A':
        return RunChangePassword(WindowAfter(p + 1));
    case '\0':
        return RunConfigure(inst, nullptr);
    default:
        return 0;
    }
}
