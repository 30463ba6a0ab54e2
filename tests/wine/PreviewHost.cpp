// PreviewHost.cpp - a window of another program for the saver's preview role, as the settings'
// preview pane is: it makes a window with a client area of the pane's size, starts
// "SAVER /p HWND" in it, serves its queue for a while, and reports on standard output what the
// preview drew (the distinct colours of the client area) before it destroys the window, which
// must end the preview.
//   previewhost SAVER SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr int kWidth = 152, kHeight = 112; // the preview pane of the display settings

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Serve(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// The preview's window: a child of ours of the saver's class, sized to our client area.
HWND FindPreview(HWND host) {
    HWND child = FindWindowExA(host, nullptr, "WindowsScreenSaverClass", nullptr);
    return child;
}

// The client area's pixels from the screen, as the pane shows them.
std::set<COLORREF> Colours(HWND host) {
    std::set<COLORREF> colours;
    HDC dc = GetDC(host);
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2)
            colours.insert(GetPixel(dc, x, y));
    ReleaseDC(host, dc);
    return colours;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: previewhost SAVER SECONDS\n", stderr);
        return 2;
    }
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = inst;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "VelliumPreviewHost";
    RegisterClassA(&wc);
    RECT r{0, 0, kWidth, kHeight};
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    AdjustWindowRect(&r, style, FALSE);
    HWND host = CreateWindowExA(0, wc.lpszClassName, "Preview host", style, 0, 0, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, inst, nullptr);
    if (!host) return 1;
    Serve(300);

    std::string command = std::string("\"") + argv[1] + "\" /p " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(host));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::printf("start failed: %lu\n", GetLastError());
        return 1;
    }
    Serve(DWORD(std::atoi(argv[2]) * 1000));
    HWND preview = FindPreview(host);
    RECT client{};
    if (preview) GetClientRect(preview, &client);
    std::printf("preview window: %s %ldx%ld\n", preview ? "found" : "missing", client.right,
                client.bottom);
    std::printf("colours: %zu\n", Colours(host).size());
    std::fflush(stdout);

    DestroyWindow(host);
    const DWORD waited = WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::printf("preview ended: %s, status %lu\n", waited == WAIT_OBJECT_0 ? "yes" : "no", code);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
