// ScrnSave.cpp - the screen-saver framework: command line, window, message loop, input rule and
// the orderly end on a signal.
#include "platform/scrnsave/ScrnSave.h"
#include "platform/scrnsave/InputRule.h"

#include "platform/backends/Backend.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/System.h"
#include "platform/windowing/Dialog.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

BOOL fChildPreview = FALSE;
HINSTANCE hMainInstance = nullptr;
HWND hMainWindow = nullptr;

namespace scrnsave {

volatile std::sig_atomic_t g_endRequested = 0;

namespace {

constexpr const char* kClassName = "WindowsScreenSaverClass";
constexpr const char* kSaverTitle = "Screen Saver";
constexpr const char* kPreviewTitle = "Preview";
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Longer display names are hashed into the lock's file name.
constexpr std::size_t kLongestLockedName = 64;

Options g_options;
MouseRef g_mouse;

volatile std::sig_atomic_t g_displayLost = 0;
int g_endPipe[2] = {-1, -1};
bool g_handlersInstalled = false;
int g_screenLock = -1;
bool g_heldElsewhere = false;

// The message loop in progress, for an end that comes from below it.
HWND g_loopWindow = nullptr;
Role g_loopRole = Role::None;
bool g_ending = false;
bool g_saveFailed = false;
// Once per process: an exit hook cannot be taken back.
bool g_exitHookInstalled = false;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A Linux option with one or two dashes: its name, and a value given with '='.
bool SplitOption(const std::string& arg, std::string* name, std::string* value, bool* hasValue) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    std::string_view rest(arg);
    rest.remove_prefix(arg[1] == '-' ? 2 : 1);
    std::size_t eq = rest.find('=');
    *hasValue = eq != std::string_view::npos;
    *name = std::string(rest.substr(0, eq));
    *value = *hasValue ? std::string(rest.substr(eq + 1)) : std::string();
    return true;
}

// The text up to the next blank, from `at`.
std::string Token(const std::string& line, std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    return line.substr(at, end - at);
}

std::size_t SkipBlanks(const std::string& line, std::size_t at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    return at;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The window handle after a role letter: a whole token. An empty token is allowed where the
// handle is optional.
bool TakeWindow(const std::string& line, std::size_t at, bool optional, const char* what,
                Options* o) {
    std::string token = Token(line, SkipBlanks(line, at));
    if (token.empty() && optional) return true;
    if (!ParseWindowId(token, &o->window)) {
        o->error =
            std::string(what) + " needs a window id (decimal or 0x hex), not " + Quoted(token);
        return false;
    }
    return true;
}

void ParseRole(const std::string& line, bool linuxSurface, Options* o) {
    std::size_t at = 0;
    while (at < line.size() && (IsBlank(line[at]) || line[at] == '-' || line[at] == '/'))
        ++at;
    if (at == line.size()) {
        if (linuxSurface) {
            o->role = Role::FullScreen;
            o->firstArgument = "/s";
        } else {
            o->role = Role::Configure;
        }
        return;
    }
    o->firstArgument = Token(line, SkipBlanks(line, 0));
    switch (std::tolower(static_cast<unsigned char>(line[at++]))) {
    case 's':
        o->role = Role::FullScreen;
        break;
    case 'p':
    case 'l':
        o->role = Role::Preview;
        if (at < line.size() && line[at] == ':') ++at;
        TakeWindow(line, at, false, "the preview", o);
        break;
    case 'c':
        o->role = Role::Configure;
        if (at < line.size() && line[at] == ':') TakeWindow(line, at + 1, false, "/c:", o);
        break;
    case 'a':
        o->role = Role::ChangePassword;
        TakeWindow(line, at, true, "the password change", o);
        break;
    default:
        o->role = Role::None;
        o->error = "unknown role " + Quoted(o->firstArgument) + " (try --help)";
        break;
    }
}

// A class left from an earlier run of this process is used as it is; a class that cannot be made
// makes the window's creation fail.
void RegisterSaverClass() {
    WNDCLASSA wc;
    wc.lpfnWndProc = ScreenSaverProc;
    wc.hInstance = hMainInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
}

// A window of the backend's that is not ours, as a window of this layer with its client size.
HWND ForeignParent(std::uintptr_t nativeId) {
    int width = 0, height = 0;
    if (!backend::Get().ForeignWindowSize(nativeId, &width, &height)) return nullptr;
    return win::CreateForeignWindow(nativeId, width, height);
}

int NoSuchWindow(std::uintptr_t nativeId) {
    std::fprintf(stderr, "vellium: there is no window 0x%lx\n",
                 static_cast<unsigned long>(nativeId));
    return kExitBadCommandLine;
}

// Only one saver covers a screen at a time, also across processes (a second start, by a daemon
// or by hand, ends at once): one lock per user and display, which lasts as long as the process.
// Only a regular file of the user's own, at the name itself, counts as the lock.
bool TakeScreenLock() {
    if (g_screenLock >= 0) return true;
    const std::string display = backend::Get().DisplayName();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path =
        runtime && *runtime
            ? std::string(runtime) + "/" + ScreenLockName(display)
            : "/tmp/" + ScreenLockName(display, "vellium-screen-" + std::to_string(getuid()));
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true; // no place for a lock: do not stand in the way
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        g_heldElsewhere = true;
        if (display.empty())
            std::fprintf(stderr, "vellium: another Vellium already covers the screen; "
                                 "this one ends\n");
        else
            std::fprintf(stderr,
                         "vellium: another Vellium already covers display %s; "
                         "this one ends\n",
                         display.c_str());
        return false;
    }
    g_screenLock = fd;
    return true;
}

// A signal's end: what a close without password does, at once and without the ignore period.
void EndInOrder(HWND hwnd, Role role) {
    g_ending = true;
    // The drawing's progress lost (the previous state stays) is not an end to report as fine.
    if (role == Role::FullScreen) g_saveFailed = !ScreenSaverSaveOnEnd();
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    PostQuitMessage(0);
}

// The toolkit may end the process from deep inside a wait (Qt does when its X server has gone).
// Such an end still saves what a signal's end saves; the native side is left to the window
// system.
void EndOnExit() {
    if (!g_loopWindow || g_ending) return;
    backend::Get().Abandon();
    EndInOrder(g_loopWindow, g_loopRole);
}

int Loop(HWND hwnd, Role role) {
    MSG msg;
    for (;;) {
        if (!g_ending && EndRequested()) EndInOrder(hwnd, role);
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) return g_displayLost || g_saveFailed ? 1 : int(msg.wParam);
        if (got == -1) {
            // Nothing can come any more; a request made during the last wait still ends in order.
            if (!g_ending && EndRequested()) continue;
            return g_ending && !g_displayLost && !g_saveFailed ? 0 : 1;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int MessageLoop(HWND hwnd, Role role) {
    g_loopWindow = hwnd;
    g_loopRole = role;
    g_ending = false;
    // Registered once the first window stands: what its creation made is destroyed at exit only
    // after the hook has run.
    if (!g_exitHookInstalled) g_exitHookInstalled = std::atexit(EndOnExit) == 0;
    const int status = Loop(hwnd, role);
    g_loopWindow = nullptr;
    return status;
}

int RunFullScreen(const Options& o) {
    fChildPreview = FALSE;
    if (HWND existing = FindWindowA(kClassName, kSaverTitle)) {
        SetForegroundWindow(existing);
        return 0;
    }
    HWND parent = nullptr;
    DWORD style = WS_POPUP | WS_VISIBLE, exStyle = WS_EX_TOPMOST;
    int width = backend::Get().ScreenWidth(), height = backend::Get().ScreenHeight();
    if (o.surface == Surface::ForeignWindow) {
        parent = ForeignParent(o.window);
        if (!parent) return NoSuchWindow(o.window);
        RECT r;
        GetClientRect(parent, &r);
        width = r.right, height = r.bottom;
        style = WS_CHILD | WS_VISIBLE, exStyle = 0;
    } else if (o.surface == Surface::Screen && !TakeScreenLock()) {
        return 0;
    }
    RegisterSaverClass();
    InstallSignalHandlers();
    hMainWindow = CreateWindowExA(exStyle, kClassName, kSaverTitle, style, 0, 0, width, height,
                                  parent, nullptr, hMainInstance, nullptr);
    if (!hMainWindow) return 1;
    ShowCursor(FALSE);
    return MessageLoop(hMainWindow, Role::FullScreen);
}

int RunPreview(const Options& o) {
    fChildPreview = TRUE;
    HWND parent = ForeignParent(o.window);
    if (!parent) return NoSuchWindow(o.window);
    RECT r;
    GetClientRect(parent, &r);
    RegisterSaverClass();
    InstallSignalHandlers();
    hMainWindow = CreateWindowExA(0, kClassName, kPreviewTitle, WS_CHILD | WS_VISIBLE, 0, 0,
                                  r.right, r.bottom, parent, nullptr, hMainInstance, nullptr);
    if (!hMainWindow) return 1;
    return MessageLoop(hMainWindow, Role::Preview);
}

// The modal dialog of template 2003, owned by the given window when it exists.
int RunConfigure(const Options& o) {
    if (!RegisterDialogClasses(hMainInstance)) return 1;
    HWND owner = o.window ? ForeignParent(o.window) : nullptr;
    const INT_PTR result = DialogBoxParamA(hMainInstance, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE),
                                           owner, ScreenSaverConfigureDialog, 0);
    return result < 0 ? 1 : 0;
}

// The 9x family changes the screen-saver password through the network provider; on the NT family
// the desktop's own locker keeps the password, and there is nothing to change here.
int RunChangePassword(const Options& o) {
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    if (version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return 0;
    HMODULE mpr = LoadLibraryA("MPR.DLL");
    if (!mpr) return 0;
    using ChangePassword = DWORD (*)(LPCSTR, HWND, DWORD, void*);
    if (FARPROC proc = GetProcAddress(mpr, "PwdChangePasswordA"))
        reinterpret_cast<ChangePassword>(proc)("SCRSAVE", win::CreateForeignWindow(o.window, 0, 0),
                                               0, nullptr);
    FreeLibrary(mpr);
    return 0;
}

void OnEndSignal(int) {
    RequestEnd();
}

} // namespace

std::string ScreenLockName(const std::string& display, const std::string& stem) {
    if (display.empty()) return stem + ".lock";
    std::string name;
    for (unsigned char c : display) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (plain) {
            name += char(c);
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        name += escaped;
    }
    if (name.size() > kLongestLockedName) {
        std::uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a
        for (unsigned char c : display)
            hash = (hash ^ c) * 0x100000001B3ull;
        // '~' is always escaped above, so a hashed name meets no escaped one.
        char hex[20];
        std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(hash));
        name = hex;
    }
    return stem + "-" + name + ".lock";
}

bool ParseWindowId(const std::string& text, std::uintptr_t* id) {
    if (text.empty() || text.size() > 12) return false;
    int base = 10;
    std::size_t at = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, at = 2;
    unsigned long long value = 0;
    for (; at < text.size(); ++at) {
        int digit;
        char c = text[at];
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        value = value * unsigned(base) + unsigned(digit);
        if (value > 0xFFFFFFFFull) return false;
    }
    if (value == 0) return false;
    *id = std::uintptr_t(value);
    return true;
}

Options ParseCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow) {
    Options o;
    std::string line;
    bool window = false, root = false, haveId = false;
    std::uintptr_t id = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name, value;
        bool hasValue = false;
        if (!SplitOption(args[i], &name, &value, &hasValue)) {
            line += (line.empty() ? "" : " ") + args[i];
            continue;
        }
        if (name == "window" && !hasValue) {
            window = true;
        } else if (name == "root" && !hasValue) {
            root = true;
        } else if (name == "window-id") {
            if (!hasValue && i + 1 < args.size()) value = args[++i];
            if (!ParseWindowId(value, &id)) {
                o.error = "-window-id needs a window id (decimal or 0x hex), not " + Quoted(value);
                return o;
            }
            haveId = true;
        } else if (name == "visual" || name == "display") {
            if (!hasValue && i + 1 < args.size()) ++i;
        } else if (name == "mono" || name == "install" || name == "noinstall" || name == "fps" ||
                   name == "no-fps") {
        } else if (name == "settings" && !hasValue) {
            line += (line.empty() ? "" : " ") + std::string("/c");
        } else if (name == "help" || name == "h") {
            o.help = true;
            return o;
        } else {
            line += (line.empty() ? "" : " ") + args[i];
        }
    }
    ParseRole(line, window || root || haveId || (xscreensaverWindow && *xscreensaverWindow), &o);
    if (!o.error.empty() || o.role != Role::FullScreen) return o;
    if (haveId) {
        o.surface = Surface::ForeignWindow;
        o.window = id;
    } else if (window) {
        o.surface = Surface::Window;
    } else if (xscreensaverWindow && *xscreensaverWindow) {
        if (!ParseWindowId(xscreensaverWindow, &o.window)) {
            o.error = "XSCREENSAVER_WINDOW is not a window id: " + Quoted(xscreensaverWindow);
            return o;
        }
        o.surface = Surface::ForeignWindow;
    }
    return o;
}

const char* UsageText() {
    return "Usage: vellium [OPTION]...\n"
           "Draws pictures stroke by stroke, as an artist would.\n"
           "\n"
           "What to run (without one, the settings open):\n"
           "  -root           the saver full screen, or in the window of XSCREENSAVER_WINDOW\n"
           "  -window         the saver in an ordinary window\n"
           "  -window-id ID   the saver inside window ID (decimal or 0x hex), as XScreenSaver's\n"
           "                  preview asks\n"
           "  -settings       the settings dialog\n"
           "The Windows screen-saver commands work too, with '/' or '-' in any case: /s (full\n"
           "screen), /p ID (preview inside window ID), /c (settings).\n"
           "\n"
           "Keys while the saver runs, once its first seconds (Magic) have passed:\n"
           "  N               the next drawing\n"
           "  any other key, a mouse button or moving the mouse ends the saver; the drawing\n"
           "  in progress goes on at the next start.\n"
           "\n"
           "Other options (one or two dashes):\n"
           "  -help           show this text and end\n"
           "  -version        show the version and end\n"
           "  -mono, -install, -noinstall, -visual V, -fps, -no-fps, -display D are accepted\n"
           "  and ignored.\n"
           "\n"
           "SIGTERM, SIGINT and SIGHUP save the drawing in progress and end the saver.\n";
}

const Options& CurrentOptions() {
    return g_options;
}

void SetCurrentOptions(const Options& options) {
    g_options = options;
}

int Run(const Options& options) {
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "vellium: %s\n", options.error.c_str());
        return kExitBadCommandLine;
    }
    SetCurrentOptions(options);
    hMainInstance = GetModuleHandleA(nullptr);
    switch (options.role) {
    case Role::FullScreen:
        return RunFullScreen(options);
    case Role::Preview:
        return RunPreview(options);
    case Role::Configure:
        return RunConfigure(options);
    case Role::ChangePassword:
        return RunChangePassword(options);
    case Role::None:
        break;
    }
    return kExitBadCommandLine;
}

void InstallSignalHandlers() {
    if (g_handlersInstalled) return;
    if (g_endPipe[0] < 0 && pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_endPipe[0] = g_endPipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kEndSignals)
        sigaction(s, &sa, nullptr);
    g_handlersInstalled = true;
}

void RequestEnd() {
    int saved = errno;
    g_endRequested = 1;
    clk::Hurry();
    if (g_endPipe[1] >= 0) {
        char c = 1;
        ssize_t written = write(g_endPipe[1], &c, 1);
        (void)written; // a full pipe already wakes its reader
    }
    errno = saved;
}

void DisplayLost() {
    g_displayLost = 1;
    RequestEnd();
}

bool ScreenHeldElsewhere() {
    return g_heldElsewhere;
}

int EndRequestFd() {
    return g_endPipe[0];
}

void Reset() {
    if (g_handlersInstalled) {
        for (int s : kEndSignals)
            std::signal(s, SIG_DFL);
        g_handlersInstalled = false;
    }
    for (int& fd : g_endPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (g_screenLock >= 0) close(g_screenLock);
    g_screenLock = -1;
    g_heldElsewhere = false;
    g_endRequested = 0;
    g_displayLost = 0;
    g_loopWindow = nullptr;
    g_loopRole = Role::None;
    g_ending = false;
    g_saveFailed = false;
    clk::Hurry(false);
    g_options = Options();
    g_mouse = MouseRef{};
    fChildPreview = FALSE;
    hMainInstance = nullptr;
    hMainWindow = nullptr;
}

} // namespace scrnsave

LRESULT DefScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace scrnsave;
    if (LRESULT result = 0;
        !fChildPreview && ApplyInputRule(hwnd, message, lParam, g_mouse, &result))
        return result;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
