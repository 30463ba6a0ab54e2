// Window.cpp - the window table, the thread's message queue, timers, window DCs and the cursor.
//
// A window handle is a number looked up in a table and never dereferenced, so a stale or
// made-up handle answers "no such window". Procedures may re-enter this layer at any time (a
// procedure sends, destroys, pumps the queue), so no pointer into the table is kept across a call
// of a procedure: the window is looked up again afterwards.
#include "platform/windowing/Window.h"

#include "platform/backends/Backend.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

namespace {

constexpr std::uintptr_t kFirstHandle = 0x10000;
// Windows refuses posts beyond this many waiting messages; so do we, so that a runaway poster
// cannot grow the queue without bound.
constexpr std::size_t kMaxQueue = 10000;
constexpr UINT kMinTimerMs = 10;
constexpr UINT kMaxTimerMs = 0x7FFFFFFF;
constexpr int kMaxWindowSide = 32767;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
const HWND kThreadOnly = reinterpret_cast<HWND>(std::intptr_t(-1));
// The process's instance: a value, never dereferenced.
const HMODULE kProcessInstance = reinterpret_cast<HMODULE>(std::uintptr_t(0x400000));
constexpr int kFirstSystemCursor = 32512, kLastSystemCursor = 32651;

struct WindowClass {
    std::string name;
    WNDPROC proc;
    HBRUSH background;
};

struct Window {
    std::string className, title;
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = nullptr;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    std::uintptr_t nativeId = 0; // foreign windows only
    bool desktop = false;
    bool topmost = false;
    bool visible = false;
    bool destroying = false;
    RECT invalid{};
    bool erase = false;
    std::shared_ptr<px::PixelBuffer> pixels; // the client area, made by the first DC
    void* object = nullptr; // a handle of another object (win::NewObjectHandle), not a window
    int objectKind = 0;
};

struct Timer {
    HWND hwnd;
    std::uintptr_t id;
    UINT elapse;
    std::uint64_t due;
};

// A DC handed out by GetDC or BeginPaint. It keeps its pixels alive, so that a DC that outlives
// its window (or a resize) never draws into freed memory.
struct WindowDc {
    gdi::DeviceContext dc;
    HWND hwnd = nullptr; // null: the screen
    std::shared_ptr<px::PixelBuffer> pixels;
    RECT damage{};
    bool paint = false;
};

std::vector<WindowClass> g_classes;
std::map<std::uintptr_t, std::unique_ptr<Window>> g_windows;
std::uintptr_t g_nextHandle = kFirstHandle;
HWND g_desktop = nullptr;
std::deque<MSG> g_queue;
bool g_quit = false;
int g_quitCode = 0;
std::vector<Timer> g_timers; // in the order they were first set: ties go to the older timer
std::uintptr_t g_nextThreadTimer = 1;
std::vector<std::unique_ptr<WindowDc>> g_dcs;
std::shared_ptr<px::PixelBuffer> g_screen;
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(std::uintptr_t(kFirstSystemCursor)); // the arrow
int g_showCount = 0;

HWND ToHwnd(std::uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}
std::uintptr_t FromHwnd(HWND h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

Window* Lookup(HWND hwnd) {
    auto it = g_windows.find(FromHwnd(hwnd));
    return it == g_windows.end() || it->second->object ? nullptr : it->second.get();
}

bool SameText(const std::string& a, LPCSTR b) {
    return b && strcasecmp(a.c_str(), b) == 0;
}

WindowClass* FindClass(LPCSTR name) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    for (WindowClass& c : g_classes)
        if (SameText(c.name, name)) return &c;
    return nullptr;
}

HCURSOR SystemCursor(int id) {
    return reinterpret_cast<HCURSOR>(std::uintptr_t(id));
}

bool CursorShown() {
    return g_cursor && g_showCount >= 0;
}

RECT ClientRect(const Window& w) {
    if (w.desktop) return RECT{0, 0, backend::Desktop().width, backend::Desktop().height};
    return RECT{0, 0, w.width, w.height};
}

void InvalidateWhole(Window& w, bool erase) {
    RECT client = ClientRect(w);
    UnionRect(&w.invalid, &w.invalid, &client);
    w.erase = w.erase || erase;
}

bool WantsPaint(const Window& w) {
    return w.visible && w.proc && !w.destroying && !IsRectEmpty(&w.invalid);
}

bool InRange(UINT msg, UINT first, UINT last) {
    return (first == 0 && last == 0) || (first <= msg && msg <= last);
}

bool HwndMatches(HWND target, HWND filter) {
    if (!filter) return true;
    if (filter == kThreadOnly) return target == nullptr;
    return target == filter;
}

MSG Make(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wp;
    m.lParam = lp;
    m.time = GetTickCount();
    return m;
}

Timer* DueTimer(HWND filter, UINT first, UINT last, std::uint64_t now) {
    if (!InRange(WM_TIMER, first, last)) return nullptr;
    Timer* best = nullptr;
    for (Timer& t : g_timers)
        if (HwndMatches(t.hwnd, filter) && t.due <= now && (!best || t.due < best->due)) best = &t;
    return best;
}

std::uint64_t NextDeadline(HWND filter, UINT first, UINT last) {
    if (!InRange(WM_TIMER, first, last)) return kNever;
    std::uint64_t next = kNever;
    for (const Timer& t : g_timers)
        if (HwndMatches(t.hwnd, filter)) next = std::min(next, t.due);
    return next;
}

bool TakePosted(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!HwndMatches(it->hwnd, filter) || !InRange(it->message, first, last)) continue;
        *out = *it;
        if (remove) g_queue.erase(it);
        return true;
    }
    return false;
}

// One look at everything that can make a message, in the order of Windows. Timer and paint
// messages are made on demand, so they never pile up.
bool FindMessage(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    if (TakePosted(out, filter, first, last, remove)) return true;
    ddraw::ShowDueWrites();
    backend::Get().WaitForInput(clk::NowMs());
    if (TakePosted(out, filter, first, last, remove)) return true;
    if (g_quit && InRange(WM_QUIT, first, last)) {
        *out = Make(nullptr, WM_QUIT, WPARAM(g_quitCode), 0);
        if (remove) g_quit = false;
        return true;
    }
    if (InRange(WM_PAINT, first, last)) {
        for (auto& [handle, w] : g_windows) {
            if (!WantsPaint(*w) || !HwndMatches(ToHwnd(handle), filter)) continue;
            *out = Make(ToHwnd(handle), WM_PAINT, 0, 0);
            return true;
        }
    }
    std::uint64_t now = clk::NowMs();
    if (Timer* t = DueTimer(filter, first, last, now)) {
        *out = Make(t->hwnd, WM_TIMER, t->id, 0);
        if (remove) t->due = now + t->elapse;
        return true;
    }
    return false;
}

void SetVisible(Window& w, bool visible) {
    if (visible && !w.visible) InvalidateWhole(w, true);
    w.visible = visible;
}

// Removes a destroyed window from everything that refers to it.
void Forget(HWND hwnd) {
    std::erase_if(g_timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(g_queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    g_windows.erase(FromHwnd(hwnd));
    backend::Get().WindowDestroyed(hwnd);
}

void OnDcDraw(void* owner, const RECT& r) {
    auto* d = static_cast<WindowDc*>(owner);
    UnionRect(&d->damage, &d->damage, &r);
}

HDC MakeDc(HWND hwnd, std::shared_ptr<px::PixelBuffer> pixels, bool paint) {
    auto d = std::make_unique<WindowDc>();
    d->hwnd = hwnd;
    d->pixels = std::move(pixels);
    d->paint = paint;
    d->dc.target = d->pixels.get();
    d->dc.bitsPixel = backend::Desktop().bits;
    d->dc.onDraw = OnDcDraw;
    d->dc.owner = d.get();
    HDC dc = &d->dc;
    g_dcs.push_back(std::move(d));
    return dc;
}

// The window's client buffer at its current size; the old content is kept where it overlaps.
std::shared_ptr<px::PixelBuffer> ClientPixels(Window& w) {
    if (w.pixels && w.pixels->Width() == w.width && w.pixels->Height() == w.height) return w.pixels;
    auto fresh = std::make_shared<px::PixelBuffer>(w.width, w.height, 32);
    if (w.pixels) {
        int rows = std::min(w.height, w.pixels->Height());
        std::size_t bytes = std::size_t(std::min(w.width, w.pixels->Width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(fresh->Row(y), w.pixels->Row(y), bytes);
    }
    w.pixels = fresh;
    return fresh;
}

std::shared_ptr<px::PixelBuffer> ScreenPixels() {
    const auto [width, height, bits] = backend::Desktop();
    if (!g_screen || g_screen->Width() != width || g_screen->Height() != height ||
        g_screen->Bits() != bits) {
        g_screen = std::make_shared<px::PixelBuffer>(
            width, height, bits, bits == 8 ? std::make_shared<px::Palette>() : nullptr);
    }
    return g_screen;
}

// Takes a DC out of the table and shows what was drawn through it, if its window still lives.
int Release(HWND hwnd, HDC dc, bool paint) {
    if (hwnd == g_desktop) hwnd = nullptr;
    auto it = std::find_if(g_dcs.begin(), g_dcs.end(),
                           [dc](const std::unique_ptr<WindowDc>& d) { return &d->dc == dc; });
    if (it == g_dcs.end() || (*it)->hwnd != hwnd || (*it)->paint != paint) return 0;
    std::unique_ptr<WindowDc> d = std::move(*it);
    g_dcs.erase(it);
    if (!hwnd || !Lookup(hwnd)) return 1;
    RECT whole{0, 0, d->pixels->Width(), d->pixels->Height()};
    RECT changed;
    if (IntersectRect(&changed, &d->damage, &whole))
        backend::Get().PresentWindow(hwnd, *d->pixels, changed);
    return 1;
}

void Changed(HWND hwnd) {
    backend::Get().WindowChanged(hwnd);
}

void UpdateCursor(bool wasShown) {
    if (CursorShown() != wasShown) backend::Get().SetCursorVisible(CursorShown());
}

} // namespace

BOOL RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        FindClass(wc->lpszClassName))
        return FALSE;
    g_classes.push_back(WindowClass{wc->lpszClassName, wc->lpfnWndProc, wc->hbrBackground});
    return TRUE;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE inst) {
    (void)inst;
    WindowClass* c = FindClass(name);
    if (!c) return FALSE;
    for (auto& [handle, w] : g_windows)
        if (SameText(w->className, name)) return FALSE;
    g_classes.erase(g_classes.begin() + (c - g_classes.data()));
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int w, int h, HWND parent, void* menu, HINSTANCE inst, void* param) {
    (void)menu;
    const WindowClass* cls = FindClass(className);
    if (!cls) return nullptr;
    if (parent) {
        const Window* p = Lookup(parent);
        if (!p || p->destroying) return nullptr;
    } else if (style & WS_CHILD) {
        return nullptr;
    }
    auto win = std::make_unique<Window>();
    win->className = cls->name;
    win->title = title ? title : "";
    win->style = style;
    win->exStyle = exStyle;
    win->x = x;
    win->y = y;
    win->width = std::clamp(w, 0, kMaxWindowSide);
    win->height = std::clamp(h, 0, kMaxWindowSide);
    win->parent = parent;
    win->proc = cls->proc;
    win->background = cls->background;
    win->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    SetVisible(*win, (style & WS_VISIBLE) != 0);
    WNDPROC proc = win->proc;
    HWND hwnd = ToHwnd(g_nextHandle++);
    g_windows.emplace(FromHwnd(hwnd), std::move(win));
    backend::Get().WindowCreated(hwnd);

    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = inst;
    cs.hwndParent = parent;
    cs.cx = w;
    cs.cy = h;
    cs.x = x;
    cs.y = y;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    LRESULT answer = proc(hwnd, WM_CREATE, 0, LPARAM(&cs));
    if (!Lookup(hwnd)) return nullptr;
    if (answer == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w || w->desktop || w->destroying) return FALSE;
    w->destroying = true;
    w->visible = false;
    if (WNDPROC proc = w->proc) proc(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    for (auto& [handle, c] : g_windows)
        if (c->parent == hwnd) children.push_back(ToHwnd(handle));
    for (HWND child : children)
        DestroyWindow(child);
    Forget(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Lookup(hwnd) != nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    for (auto& [handle, w] : g_windows) {
        if (w->desktop || w->nativeId || w->parent || w->destroying || w->object) continue;
        if (className && !SameText(w->className, className)) continue;
        if (title && !SameText(w->title, title)) continue;
        return ToHwnd(handle);
    }
    return nullptr;
}

HWND GetDesktopWindow() {
    if (!Lookup(g_desktop)) {
        auto w = std::make_unique<Window>();
        w->className = "#32769";
        w->desktop = true;
        w->visible = true;
        g_desktop = ToHwnd(g_nextHandle++);
        g_windows.emplace(FromHwnd(g_desktop), std::move(w));
    }
    return g_desktop;
}

HWND GetParent(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->parent : nullptr;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    (void)lp;
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        const Window* w = Lookup(hwnd);
        if (!w || !w->background || !wp) return 0;
        RECT client = ClientRect(*w);
        FillRect(reinterpret_cast<HDC>(wp), &client, w->background);
        return 1;
    }
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
    const Window* w = Lookup(hwnd);
    if (!w || !r) return FALSE;
    *r = ClientRect(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
    const Window* w = Lookup(hwnd);
    if (!w || !r) return FALSE;
    *r = ClientRect(*w);
    // A child's position is in its parent's client area: walk up to the screen.
    for (const Window* at = w; at && !at->desktop; at = Lookup(at->parent))
        OffsetRect(r, at->x, at->y);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags) {
    Window* win = Lookup(hwnd);
    if (!win || win->desktop) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) win->topmost = true;
        if (after == HWND_NOTOPMOST) win->topmost = false;
    }
    if (!(flags & SWP_NOMOVE)) {
        win->x = x;
        win->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        int width = std::clamp(w, 0, kMaxWindowSide), height = std::clamp(h, 0, kMaxWindowSide);
        if (width != win->width || height != win->height) {
            win->width = width;
            win->height = height;
            InvalidateWhole(*win, true);
        }
    }
    if (flags & SWP_SHOWWINDOW) SetVisible(*win, true);
    if (flags & SWP_HIDEWINDOW) SetVisible(*win, false);
    Changed(hwnd);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
    return IsWindow(hwnd);
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = Lookup(hwnd);
    if (!w || w->desktop) return FALSE;
    BOOL was = w->visible;
    SetVisible(*w, cmd != SW_HIDE);
    Changed(hwnd);
    return was;
}

BOOL IsWindowVisible(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w && w->visible;
}

bool IsTopmost(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w && w->topmost;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (hwnd && !Lookup(hwnd)) return FALSE;
    if (g_queue.size() >= kMaxQueue) return FALSE;
    g_queue.push_back(Make(hwnd, msg, wp, lp));
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const Window* w = Lookup(hwnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wp, lp);
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    return FindMessage(msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg || (hwnd && hwnd != kThreadOnly && !Lookup(hwnd))) return -1;
    for (;;) {
        if (FindMessage(msg, hwnd, first, last, true)) return msg->message == WM_QUIT ? 0 : 1;
        // Front-surface writes waiting for the refresh end the wait when it comes.
        const std::uint64_t deadline =
            std::min(NextDeadline(hwnd, first, last), ddraw::ShowDueWrites());
        if (backend::Get().WaitForInput(deadline)) continue;
        if (deadline == kNever) return -1;
        clk::SleepUntil(deadline);
    }
}

BOOL TranslateMessage(const MSG* msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int code) {
    g_quit = true;
    g_quitCode = code;
}

std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapse, void* callback) {
    (void)callback;
    if (hwnd && !Lookup(hwnd)) return 0;
    elapse = std::clamp(elapse, kMinTimerMs, kMaxTimerMs);
    std::uint64_t due = clk::NowMs() + elapse;
    for (Timer& t : g_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = due;
            return hwnd ? 1 : id;
        }
    }
    if (!hwnd) id = g_nextThreadTimer++;
    g_timers.push_back(Timer{hwnd, id, elapse, due});
    return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, std::uintptr_t id) {
    auto n = std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return n > 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = Lookup(hwnd);
    if (!w || !ps) return nullptr;
    HDC dc;
    try {
        dc = MakeDc(hwnd, ClientPixels(*w), true);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Validate before erasing, so that an invalidation made by the erase handler stays.
    RECT client = ClientRect(*w);
    IntersectRect(&ps->rcPaint, &w->invalid, &client);
    bool erase = w->erase;
    w->invalid = RECT{};
    w->erase = false;
    ps->hdc = dc;
    ps->fErase = erase && SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    return Release(hwnd, ps->hdc, true) != 0;
}

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
    auto invalidate = [&](Window& w) {
        RECT client = ClientRect(w), part;
        if (!r)
            part = client;
        else if (!IntersectRect(&part, r, &client))
            return;
        UnionRect(&w.invalid, &w.invalid, &part);
        w.erase = w.erase || erase;
    };
    if (!hwnd) {
        for (auto& [handle, w] : g_windows)
            if (w->proc) invalidate(*w);
        return TRUE;
    }
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    invalidate(*w);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    if (WantsPaint(*w)) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    try {
        if (!hwnd || hwnd == g_desktop) return MakeDc(nullptr, ScreenPixels(), false);
        Window* w = Lookup(hwnd);
        if (!w) return nullptr;
        return MakeDc(hwnd, ClientPixels(*w), false);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int ReleaseDC(HWND hwnd, HDC dc) {
    return Release(hwnd, dc, false);
}

HCURSOR SetCursor(HCURSOR cursor) {
    bool wasShown = CursorShown();
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    UpdateCursor(wasShown);
    return previous;
}

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
    // Only the system's cursors exist: no module of ours holds cursor resources.
    if (inst || !IS_INTRESOURCE(name)) return nullptr;
    int id = int(reinterpret_cast<std::uintptr_t>(name));
    if (id < kFirstSystemCursor || id > kLastSystemCursor) return nullptr;
    return SystemCursor(id);
}

int ShowCursor(BOOL show) {
    bool wasShown = CursorShown();
    g_showCount += show ? 1 : -1;
    UpdateCursor(wasShown);
    return g_showCount;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return backend::Get().MessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    return name ? nullptr : kProcessInstance;
}

namespace win {

void Reset() {
    g_classes.clear();
    g_windows.clear();
    g_nextHandle = kFirstHandle;
    g_desktop = nullptr;
    g_queue.clear();
    g_quit = false;
    g_quitCode = 0;
    g_timers.clear();
    g_nextThreadTimer = 1;
    g_dcs.clear();
    g_screen.reset();
    g_cursor = SystemCursor(kFirstSystemCursor);
    g_showCount = 0;
}

WNDPROC WindowProc(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->proc : nullptr;
}

std::string WindowTitle(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->title : std::string();
}

std::string WindowClass(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->className : std::string();
}

DWORD WindowStyle(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->style : 0;
}

bool CursorHidden() {
    return !CursorShown();
}

HWND CreateForeignWindow(std::uintptr_t nativeId, int width, int height) {
    if (!nativeId) return nullptr;
    width = std::clamp(width, 0, kMaxWindowSide);
    height = std::clamp(height, 0, kMaxWindowSide);
    for (auto& [handle, w] : g_windows) {
        if (w->nativeId != nativeId || w->destroying) continue;
        w->width = width;
        w->height = height;
        return ToHwnd(handle);
    }
    auto w = std::make_unique<Window>();
    w->nativeId = nativeId;
    w->width = width;
    w->height = height;
    w->visible = true;
    HWND hwnd = ToHwnd(g_nextHandle++);
    g_windows.emplace(FromHwnd(hwnd), std::move(w));
    backend::Get().WindowCreated(hwnd);
    return hwnd;
}

std::uintptr_t NativeId(HWND hwnd) {
    const Window* w = Lookup(hwnd);
    return w ? w->nativeId : 0;
}

std::size_t QueueLength() {
    return g_queue.size();
}

void WaitForInput(std::uint64_t deadlineMs) {
    if (!backend::Get().WaitForInput(deadlineMs)) clk::SleepUntil(deadlineMs);
}

HWND NewObjectHandle(int kind, void* object) {
    auto w = std::make_unique<Window>();
    w->object = object;
    w->objectKind = kind;
    HWND handle = ToHwnd(g_nextHandle++);
    g_windows.emplace(FromHwnd(handle), std::move(w));
    return handle;
}

void* ObjectOf(HWND handle, int kind) {
    auto it = g_windows.find(FromHwnd(handle));
    if (it == g_windows.end() || it->second->objectKind != kind) return nullptr;
    return it->second->object;
}

void FreeObjectHandle(HWND handle, const void* object) {
    auto it = g_windows.find(FromHwnd(handle));
    if (it != g_windows.end() && object && it->second->object == object) g_windows.erase(it);
}

void FreeObjectHandles(int kind) {
    std::erase_if(g_windows, [kind](const auto& entry) {
        return entry.second->object && entry.second->objectKind == kind;
    });
}

} // namespace win
