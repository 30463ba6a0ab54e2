// ScrnSave.h - the screen-saver framework: roles from the command line, the saver's window, the
// message loop and the default procedure with its input rule.
//
// The program provides ScreenSaverProc, ScreenSaverConfigureDialog and RegisterDialogClasses;
// the framework calls them as the Windows screen-saver library does. The window class is
// "WindowsScreenSaverClass"; the full-screen window is "Screen Saver", the preview "Preview".
// It also provides ScreenSaverSaveOnEnd, which a signal's end calls, so that the framework knows
// nothing of what the saver stores.
//
// On Linux the framework also takes what a desktop user and XScreenSaver give: -window (an
// ordinary window), -root, -window-id ID and XSCREENSAVER_WINDOW (draw into a window of
// XScreenSaver's, which then owns input and locking), and it turns SIGTERM, SIGINT and SIGHUP into
// an orderly end.
#pragma once

#include "platform/Types.h"
#include "platform/windowing/Window.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

// Provided by the program.
LRESULT ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RegisterDialogClasses(HINSTANCE inst);
// Stores the drawing in progress before a signal ends the full-screen role; answers false when it
// could not be stored, and the end then reports a failure.
bool ScreenSaverSaveOnEnd();
// The template of the configuration dialog, which ScreenSaverConfigureDialog serves.
constexpr int DLG_SCRNSAVECONFIGURE = 2003;

// Provided by the framework. In the full-screen role: WM_SETCURSOR hides the cursor; a key
// (WM_KEYDOWN, WM_SYSKEYDOWN), a mouse button, or a mouse movement of more than 4 pixels of summed
// horizontal and vertical travel from the reference point (the first position seen, and after a
// close request the position that made it) posts WM_CLOSE. In both roles WM_CLOSE destroys the
// window (DefWindowProcA) and WM_DESTROY ends the message loop.
LRESULT DefScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
extern BOOL fChildPreview;
extern HINSTANCE hMainInstance;
extern HWND hMainWindow;

namespace scrnsave {

enum class Role { FullScreen, Preview, Configure, ChangePassword, None };

// Where the full-screen role draws on Linux: the whole screen (as on Windows; -root is taken
// alike), an ordinary window for trying it out, or a window that XScreenSaver gives.
enum class Surface { Screen, Window, ForeignWindow };

struct Options {
    Role role = Role::Configure;
    Surface surface = Surface::Screen;
    // The preview's parent, the configuration's or password change's owner, the foreign window;
    // 0 for none.
    std::uintptr_t window = 0;
    // The first command-line argument as the window procedure tests it ("/s", "-S", "s"). The
    // Linux options that choose the full-screen role stand for "/s".
    std::string firstArgument;
    bool help = false;
    // Not empty: the command line cannot be used, and why (the process then ends with status 2).
    std::string error;
};

constexpr int kExitBadCommandLine = 2;

// Reads the roles as the Windows framework does: the first letter after blanks, '-' and '/', in
// either case; s; p or l and a decimal window handle; c, optionally ":" and a handle; a and a
// handle; an empty line configures without owner; any other letter ends. Before that the Linux
// options are taken out wherever they stand, with one or two dashes: -window, -root,
// -window-id ID (decimal or 0x hex; also -window-id=ID), -settings (as /c), -help, and, ignored,
// -mono, -install,
// -noinstall, -visual V, -fps, -no-fps, -display D. `xscreensaverWindow` is the value of
// XSCREENSAVER_WINDOW (or null): a full-screen role without -window or -window-id draws into it,
// and so does an empty line, which XScreenSaver's daemon may run. A window id that is no number
// is an error.
Options ParseCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow);
// Decimal or 0x hexadecimal, 1 to 0xFFFFFFFF, nothing else around it.
bool ParseWindowId(const std::string& text, std::uintptr_t* id);
const char* UsageText();

// The options of the run in progress: Run sets them; tests that create the saver's window
// themselves set them here.
const Options& CurrentOptions();
void SetCurrentOptions(const Options& options);

// Runs the role: makes the window and runs the message loop until it ends. Answers the exit
// status of the process. Options with an error print it and answer kExitBadCommandLine.
// The full-screen role on the whole screen ends at once, with status 0 and a line on standard
// error, while another saver of the user's covers the same display (ScreenHeldElsewhere).
// While a loop runs, an exit from below it (the toolkit's answer to a display that has gone)
// first ends in order as on a signal, leaving the native side to the window system.
int Run(const Options& options);
// Whether the last full-screen Run ended at once because another saver covers its display.
bool ScreenHeldElsewhere();
// The file name of the lock on a display (DisplayBackend::DisplayName), after `stem`: any
// display name gives a plain file name (printable, no '/', the display's part at most 64
// bytes), and different names give different files.
std::string ScreenLockName(const std::string& display, const std::string& stem = "vellium-screen");

// SIGTERM, SIGINT and SIGHUP request an orderly end (RequestEnd). Run installs them for the
// full-screen and preview roles.
void InstallSignalHandlers();
// Asks the running message loop to end in order: the drawing in progress is saved, then the
// window is destroyed, so that the program's teardown stores what it keeps, and Run answers 0.
// Safe in a signal handler.
void RequestEnd();
// Set by RequestEnd; read inline, since drawing asks for every pen pixel.
extern volatile std::sig_atomic_t g_endRequested;
inline bool EndRequested() {
    return g_endRequested != 0;
}
// The display has gone under the running saver: it ends in order as on RequestEnd, and Run
// answers 1. Safe in a signal handler.
void DisplayLost();
// Readable once an end has been requested, so that a backend waiting for native events wakes up;
// -1 before InstallSignalHandlers.
int EndRequestFd();

void Reset();

} // namespace scrnsave
