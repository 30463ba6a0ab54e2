// Run.cpp - one run of the saver through its own window procedure.
#include "host/Run.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"

#include <algorithm>
#include <cstdlib>

namespace host {
namespace {

constexpr const char* kSaverClass = "WindowsScreenSaverClass";
constexpr const char* kSaverTitle = "Screen Saver";
constexpr const char* kPreviewTitle = "Preview";
constexpr const char* kRigClass = "RendererRig";
constexpr const char* kSettingsFolderVariable = "VELLIUM_CONFIG_DIR";
// The headless screen of a run in a mode of its own: true colour, whatever the mode's depth.
constexpr int kScreenBits = 32;

RunObserver* g_observer = nullptr;
// Runs made so far: not a global of the saver, so no reset takes it back.
std::uint64_t g_runsMade = 0;
std::optional<RunMode> g_askedMode;

// The full-screen window as the framework makes it: topmost, over the whole screen.
HWND MakeWindow(const char* className, WNDPROC proc, int width, int height) {
    WNDCLASSA wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowExA(WS_EX_TOPMOST, className, kSaverTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                           width, height, nullptr, nullptr, nullptr, nullptr);
}

// The preview's window as the framework makes it: a child filling its parent.
HWND MakePreviewWindow(HWND parent) {
    WNDCLASSA wc;
    wc.lpfnWndProc = ObservedSaverProc;
    wc.lpszClassName = kSaverClass;
    RegisterClassA(&wc);
    RECT r;
    GetClientRect(parent, &r);
    return CreateWindowExA(0, kSaverClass, kPreviewTitle, WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                           r.bottom, parent, nullptr, nullptr, nullptr);
}

void SetClock(RunClock clock) {
    if (clock == RunClock::Virtual) clk::UseVirtual();
    if (clock == RunClock::Real) clk::UseReal();
}

} // namespace

LRESULT ObservedSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = ScreenSaverProc(hwnd, message, wParam, lParam);
    if (g_observer && message == WM_CREATE) g_observer->Started(hwnd);
    if (g_observer && message == WM_TIMER && wParam == kTickTimer) g_observer->Ticked(hwnd);
    return result;
}

const RunMode* AskedMode() {
    return g_askedMode ? &*g_askedMode : nullptr;
}

void ResetRunGlobals() {
    g_observer = nullptr;
    g_askedMode.reset();
}

HWND StartRendererRig(const RunMode& mode) {
    g_askedMode = mode;
    HWND hwnd = MakeWindow(kRigClass, DefWindowProcA, mode.width, mode.height);
    StartRenderer();
    return hwnd;
}

Run::ScopedSettingsFolder::ScopedSettingsFolder(const std::string& folder) {
    if (folder.empty()) return;
    if (const char* old = std::getenv(kSettingsFolderVariable)) old_ = old;
    ::setenv(kSettingsFolderVariable, folder.c_str(), 1);
    set_ = true;
}

Run::ScopedSettingsFolder::~ScopedSettingsFolder() {
    if (!set_) return;
    if (old_)
        ::setenv(kSettingsFolderVariable, old_->c_str(), 1);
    else
        ::unsetenv(kSettingsFolderVariable);
}

Run::Run(const RunOptions& options)
    : folder_(options.settingsFolder), options_(options), number_(++g_runsMade) {
    if (options.reset) ResetAllGlobals();
    for (const auto& [key, value] : options.settings)
        settings::SetOverride(key.c_str(), value);
    if (!options.dataPath.empty()) settings::SetOverride(settings::DataPath.key, options.dataPath);
    SetClock(options.clock);
    g_askedMode = options.mode;
    backend::Headless& screen = backend::DefaultHeadless();
    // A screen of the mode's size: the software driver then offers the mode whatever it is.
    if (options.mode && !options.keepScreen)
        screen = backend::Headless(options.mode->width, options.mode->height, kScreenBits);
    g_observer = options.observer;
    firstFrame_ = screen.Frames();
    if (g_observer)
        screen.OnPresent(
            [] {
                if (g_observer) g_observer->Presented();
            },
            firstFrame_ + std::min(g_observer->PresentsUnheard(), ~firstFrame_));
    fChildPreview = options.previewParent ? TRUE : FALSE;
    if (options.previewParent) {
        hwnd_ = MakePreviewWindow(options.previewParent);
        return;
    }
    const int width = options.mode ? options.mode->width : backend::Get().ScreenWidth();
    const int height = options.mode ? options.mode->height : backend::Get().ScreenHeight();
    hwnd_ = MakeWindow(kSaverClass, ObservedSaverProc, width, height);
    if (hwnd_ && options.ticks == RunTicks::Steps) KillTimer(hwnd_, kTickTimer);
}

Run::~Run() {
    // A run made before this one ends leaves the newer run's observer in place.
    if (options_.observer && g_observer == options_.observer) {
        backend::DefaultHeadless().OnPresent(nullptr);
        g_observer = nullptr;
    }
    if (options_.reset) ResetAllGlobals();
}

std::uint64_t Run::Presents() const {
    return backend::DefaultHeadless().Frames() - firstFrame_;
}

bool Run::Current() const {
    return number_ == g_runsMade;
}

void Run::Tick() {
    SendMessageA(hwnd_, WM_TIMER, kTickTimer, 0);
    if (options_.ticks == RunTicks::Steps) KillTimer(hwnd_, kTickTimer);
}

int Run::TickUntil(int state, int limit) {
    for (int i = 1; i <= limit; ++i) {
        Tick();
        if (drawState == state) return i;
    }
    return -1;
}

bool Run::Loop() {
    stopped_ = false;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return stopped_;
}

void Run::Stop() {
    stopped_ = true;
    KillTimer(hwnd_, kTickTimer);
    PostQuitMessage(0);
}

void Run::Pause() {
    stopped_ = true;
    PostQuitMessage(0);
}

void Run::CleanUp() {
    ::CleanUp();
}

} // namespace host
