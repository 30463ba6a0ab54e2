// The screen-saver framework: the command line, DefScreenSaverProc's input rule, and the roles as
// Run plays them on the headless backend.
#include "platform/scrnsave/ScrnSave.h"

#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/system/System.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

using scrnsave::Options;
using scrnsave::Role;
using scrnsave::Surface;

// The window string is what the environment would supply, and the null default means none was
// given. It is a parameter, so each case states its own environment.
Options Parse(std::vector<std::string> args, const char* xscreensaverWindow = nullptr) {
    return scrnsave::ParseCommandLine(args, xscreensaverWindow);
}

// One command line with its expected reading. A window of 0 means that no id was given, and
// firstArgument is what remains after blanks and a separate id are cut off.
struct RoleCase {
    std::vector<std::string> args;
    Role role;
    std::uintptr_t window;
    std::string firstArgument;
};

// The letter counts in either case and with or without one '-' or '/'. An id may be its own
// argument, follow a blank in the same one, or follow a colon. Only the blank splits the text: "/p
// 1234" leaves "/p" as the first argument, while "/c:1234" stays whole. An empty or blank line
// means the configuration.
TEST(ParseCommandLine, WindowsRoles) {
    const std::vector<RoleCase> cases = {
        {{"/s"}, Role::FullScreen, 0, "/s"},
        {{"-S"}, Role::FullScreen, 0, "-S"},
        {{"s"}, Role::FullScreen, 0, "s"},
        {{"/s:1"}, Role::FullScreen, 0, "/s:1"},
        {{" /p", "1234"}, Role::Preview, 1234, "/p"},
        {{"/p 1234"}, Role::Preview, 1234, "/p"},
        {{"/P", "0x4a"}, Role::Preview, 0x4a, "/P"},
        {{"/l", "1234"}, Role::Preview, 1234, "/l"},
        {{"/c:1234"}, Role::Configure, 1234, "/c:1234"},
        {{"/c"}, Role::Configure, 0, "/c"},
        {{"-config"}, Role::Configure, 0, "-config"},
        {{}, Role::Configure, 0, ""},
        {{""}, Role::Configure, 0, ""},
        {{"  "}, Role::Configure, 0, ""},
        {{"a", "1234"}, Role::ChangePassword, 1234, "a"},
        {{"/a"}, Role::ChangePassword, 0, "/a"},
    };
    for (const RoleCase& c : cases) {
        // The brackets keep the failure text unambiguous: no arguments print nothing, one empty
        // argument prints "[]".
        std::string line;
        for (const std::string& a : c.args)
            line += "[" + a + "]";
        Options o = Parse(c.args);
        EXPECT_EQ(o.role, c.role) << line;
        EXPECT_EQ(o.window, c.window) << line;
        EXPECT_EQ(o.firstArgument, c.firstArgument) << line;
        EXPECT_EQ(o.surface, Surface::Screen) << line;
        EXPECT_EQ(o.error, "") << line;
    }
}

// An unknown letter gives both Role::None and an error text, so a caller can tell it from an empty
// line, which asks for the configuration.
TEST(ParseCommandLine, AnyOtherLetterEnds) {
    for (const char* arg : {"/x", "-q", "z", "/1", "--foo"}) {
        Options o = Parse({arg});
        EXPECT_EQ(o.role, Role::None) << arg;
        EXPECT_NE(o.error, "") << arg;
    }
}

// A preview cannot do without an id, so a lone "/p" fails where a lone "/c" or "/a" is accepted.
// Once a colon or a second argument announces an id, it must be valid for those two roles as well.
// "/preview" is refused even though the 1 after it would be a valid id.
TEST(ParseCommandLine, BadWindowIdsAreErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"/p"},
        {"/p", "abc"},
        {"/p", "12x"},
        {"/p", "0"},
        {"/p", "-5"},
        {"/p", "99999999999"},
        {"/c:"},
        {"/c:zz"},
        {"/a", "0x"},
        {"-window-id"},
        {"-window-id", "no"},
        {"--window-id=0"},
        {"/preview", "1"},
    };
    for (const auto& args : cases) {
        Options o = Parse(args);
        // Each case has at least one argument, so args[0] exists; the second is printed only if
        // present.
        EXPECT_NE(o.error, "") << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

// The largest id is 4294967295; one more is refused in decimal and in hex. Zero is refused because
// it stands for no window. Blanks, signs and trailing characters fail rather than being skipped.
// Twenty digits with the value 1 fail too, so the length of the text is limited and not just its
// value.
TEST(ParseWindowId, DecimalAndHexWithinThirtyTwoBits) {
    const std::vector<std::pair<std::string, std::optional<std::uintptr_t>>> cases = {
        {"1", 1},
        {"4194305", 4194305},
        {"0x400001", 0x400001},
        {"0X1aB", 0x1ab},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0", std::nullopt},
        {"0x0", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"+12", std::nullopt},
        {"1a", std::nullopt},
        {"00000000000000000001", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // 77 is not an expected value in the table, so a call that reported success without
        // storing an id would be noticed. After a failure the content is not checked.
        std::uintptr_t id = 77;
        bool ok = scrnsave::ParseWindowId(text, &id);
        EXPECT_EQ(ok, expected.has_value()) << '"' << text << '"';
        if (expected) {
            EXPECT_EQ(id, *expected) << text;
        }
    }
}

// A command line together with the environment's window. Null and an empty string are different
// inputs, but both count as no window.
struct SurfaceCase {
    std::vector<std::string> args;
    const char* xscreensaverWindow;
    Surface surface;
    std::uintptr_t window;
};

// The cases fix an order of precedence: an explicit window id, then -window, then the
// environment's window, then the whole screen. With "0x10" in the environment, "--window-id 0x20"
// yields 0x20, and "-window" yields a window of the saver's own with id 0.
TEST(ParseCommandLine, LinuxSurfaces) {
    const std::vector<SurfaceCase> cases = {
        {{"-window"}, nullptr, Surface::Window, 0},
        {{"--window"}, nullptr, Surface::Window, 0},
        {{"-root"}, nullptr, Surface::Screen, 0},
        {{"--root"}, nullptr, Surface::Screen, 0},
        {{"-window-id", "0x1A"}, nullptr, Surface::ForeignWindow, 0x1A},
        {{"--window-id", "77"}, nullptr, Surface::ForeignWindow, 77},
        {{"--window-id=0x2c00007"}, nullptr, Surface::ForeignWindow, 0x2c00007},
        // XScreenSaver's daemon gives the window only in the environment.
        {{"--root"}, "0x2c00007", Surface::ForeignWindow, 0x2c00007},
        {{}, "46137351", Surface::ForeignWindow, 46137351},
        {{"/s"}, "0x10", Surface::ForeignWindow, 0x10},
        // Its settings program adds --window-id with the same value; an explicit id wins.
        {{"--root", "--window-id", "0x20"}, "0x10", Surface::ForeignWindow, 0x20},
        {{"-window"}, "0x10", Surface::Window, 0},
        {{"-root"}, "", Surface::Screen, 0},
        {{"/s", "-window"}, nullptr, Surface::Window, 0},
    };
    for (const SurfaceCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += "[" + a + "]";
        // The role is the full-screen one even for the case with no arguments. There the
        // environment's window makes the difference, since an empty line alone would open the
        // configuration.
        Options o = Parse(c.args, c.xscreensaverWindow);
        EXPECT_EQ(o.role, Role::FullScreen) << line;
        EXPECT_EQ(o.surface, c.surface) << line;
        EXPECT_EQ(o.window, c.window) << line;
        EXPECT_EQ(o.error, "") << line;
        // The window procedure tests the first argument for "s" after one '-' or '/'.
        EXPECT_TRUE(o.firstArgument == "/s" || o.firstArgument == "s") << line;
    }
}

// The value of -visual or -display may be the next argument or follow '='. It has to be removed
// together with its option, otherwise "default" or ":0" would stand where the role is looked for.
TEST(ParseCommandLine, IgnoredOptionsTakeTheirValues) {
    Options o = Parse({"--mono", "-install", "--noinstall", "-visual", "default", "--fps",
                       "-no-fps", "--display", ":0", "--visual=best", "--display=:1", "-root"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.role, Role::FullScreen);
    EXPECT_EQ(o.surface, Surface::Screen);
    // Without a role they leave an empty line: the configuration.
    EXPECT_EQ(Parse({"--fps", "-display", ":0"}).role, Role::Configure);
    // With "-display" and ":0" gone, "/p" becomes the first argument and 55 its window.
    EXPECT_EQ(Parse({"-display", ":0", "/p", "55"}).window, 55u);
}

// Neither "-window" nor the environment's 0x10 may redirect a preview: it stays on window 1234.
// Likewise "--root" does not turn "/c" into a full-screen run.
TEST(ParseCommandLine, WindowsRoleKeepsItsOwnMeaningBesideLinuxOptions) {
    Options preview = Parse({"/p", "1234", "-window"}, "0x10");
    EXPECT_EQ(preview.role, Role::Preview);
    EXPECT_EQ(preview.window, 1234u);
    EXPECT_EQ(Parse({"/c", "--root"}).role, Role::Configure);
}

// Text that is no number and the id 0 both fail, with "--root" as well as with an empty line,
// instead of falling back to the whole screen.
TEST(ParseCommandLine, BadXScreenSaverWindowIsAnError) {
    EXPECT_NE(Parse({"--root"}, "window").error, "");
    EXPECT_NE(Parse({}, "0").error, "");
    // Only a full-screen role looks at it.
    EXPECT_EQ(Parse({"/c"}, "junk").error, "");
}

// "settings" starts with the letter of the full-screen role, so it must be recognised before the
// letter rule applies. The environment's window must not matter either: it neither makes the run
// full-screen nor becomes the dialog's owner.
TEST(ParseCommandLine, SettingsOptionOpensTheSettingsWhateverItsFirstLetterSays) {
    for (const char* xscreensaverWindow : {static_cast<const char*>(nullptr), "0x1234"}) {
        for (const char* arg : {"-settings", "--settings"}) {
            SCOPED_TRACE(arg);
            const Options o = Parse({arg}, xscreensaverWindow);
            EXPECT_EQ(o.role, Role::Configure);
            EXPECT_EQ(o.window, 0u);
            EXPECT_EQ(o.error, "");
        }
    }
}

// Help is found behind a role argument too, not just in first place.
TEST(ParseCommandLine, Help) {
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"/s", "-help"}).help);
}

// --- DefScreenSaverProc --------------------------------------------------------------------

class DefProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetAllGlobals();
        scrnsave::Reset();
        clk::UseVirtual();
        WNDCLASSA wc;
        // The framework's procedure serves the window directly, so these tests see its own rule
        // with no saver procedure filtering messages before it.
        wc.lpfnWndProc = DefScreenSaverProc;
        wc.lpszClassName = "DefProcTest";
        ASSERT_TRUE(RegisterClassA(&wc));
        hwnd = CreateWindowExA(0, "DefProcTest", "Screen Saver", WS_POPUP, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        scrnsave::Reset();
        ResetAllGlobals();
    }

    // Whether a WM_CLOSE waits for the window; takes it out of the queue.
    bool TakeClose() {
        // The filter takes WM_CLOSE alone and leaves other messages queued. Removing it means that
        // the next call answers only for what was posted since.
        MSG m;
        return PeekMessageA(&m, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    }
    // The message is sent, not posted, so the procedure has already handled it when this returns.
    void Move(int x, int y) { SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

    HWND hwnd = nullptr;
};

// The close is posted and not carried out on the spot: TakeClose removes it before it is
// dispatched, which is why the window still exists after each message. Releases, the timer and
// painting must not post one.
TEST_F(DefProcTest, KeysAndButtonsPostClose) {
    for (UINT msg : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
        SendMessageA(hwnd, msg, 0x41, 0);
        EXPECT_TRUE(TakeClose()) << msg;
        EXPECT_TRUE(IsWindow(hwnd));
    }
    for (UINT msg : {WM_KEYUP, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_TIMER, WM_PAINT}) {
        SendMessageA(hwnd, msg, 0, 0);
        EXPECT_FALSE(TakeClose()) << msg;
    }
}

// Travel is the sum of both axes, so (103, 102) is 3 + 2 = 5 from (100, 100). It is measured from
// the reference and not from the previous position: (98, 100) lies 6 from the step before it, yet
// does not close. The reference moves only when a close is posted.
TEST_F(DefProcTest, MouseTravelBeyondFourPixelsFromTheReferencePostsClose) {
    struct Step {
        int x, y;
        bool closes;
    };
    const std::vector<Step> steps = {
        {100, 100, false}, // the first position becomes the reference
        {102, 102, false}, // 4 in all
        {98, 100, false},  // 2
        {100, 96, false},  // 4
        {103, 102, true},  // 5: closes, and (103, 102) is the new reference
        {101, 100, false}, // 4 from there
        {108, 102, true},  // 5
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Taking the close out after each step keeps one step's result from being counted for the
        // next.
        Move(steps[i].x, steps[i].y);
        EXPECT_EQ(TakeClose(), steps[i].closes) << "step " << i;
    }
}

// Each step is a single pixel, so a rule comparing neighbouring positions would never fire.
// Measured from x = 10, 14 is 4 away and stays quiet, and 15 is 5 away and closes.
TEST_F(DefProcTest, SlowTravelAddsUpFromTheReference) {
    Move(10, 10);
    for (int x = 11; x <= 14; ++x) {
        Move(x, 10);
        EXPECT_FALSE(TakeClose()) << x;
    }
    Move(15, 10);
    EXPECT_TRUE(TakeClose());
}

// MAKELPARAM packs each coordinate into 16 bits, so -2 arrives as 65534 and has to be read back as
// signed. From 2 to -2 is then 4 pixels, and to -3 it is 5. Read as unsigned, the first move would
// already close.
TEST_F(DefProcTest, NegativeClientCoordinatesCount) {
    Move(2, 2);
    Move(-2, 2);
    EXPECT_FALSE(TakeClose());
    Move(-3, 2);
    EXPECT_TRUE(TakeClose());
}

TEST_F(DefProcTest, SetCursorHidesIt) {
    // The cursor must be visible beforehand, or the check after the message would prove nothing.
    ASSERT_FALSE(win::CursorHidden());
    EXPECT_EQ(SendMessageA(hwnd, WM_SETCURSOR, WPARAM(hwnd), 0), TRUE);
    EXPECT_TRUE(win::CursorHidden());
}

// Here WM_CLOSE is sent straight to the procedure, which destroys the window. The destruction in
// turn posts the quit message with exit code 0.
TEST_F(DefProcTest, CloseDestroysAndDestroyEndsTheLoop) {
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    MSG m;
    // WM_QUIT belongs to no window, so the queue is read without a window filter.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(DefProcTest, PreviewRoleIgnoresInputButStillEndsTheLoop) {
    // The procedure consults this global while handling a message, so setting it after the window
    // was created is enough.
    fChildPreview = TRUE;
    for (UINT msg : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
        SendMessageA(hwnd, msg, 0, 0);
        EXPECT_FALSE(TakeClose()) << msg;
    }
    // The first move would set the reference and the second is 200 pixels away, far over the
    // limit, so only the preview rule can keep the close back.
    Move(0, 0);
    Move(100, 100);
    EXPECT_FALSE(TakeClose());
    SendMessageA(hwnd, WM_SETCURSOR, WPARAM(hwnd), 0);
    EXPECT_FALSE(win::CursorHidden());
    DestroyWindow(hwnd);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
}

// --- Run ------------------------------------------------------------------------------------

// The headless screen with native windows of its own and a look at every wait of the loop.
class TestScreen : public backend::Headless {
  public:
    TestScreen() : Headless(1024, 768, 32) {}
    // Only ids entered in `native` exist. For others the answer is false and the outputs stay
    // untouched.
    bool ForeignWindowSize(std::uintptr_t id, int* width, int* height) override {
        auto it = native.find(id);
        if (it == native.end()) return false;
        *width = it->second.first;
        *height = it->second.second;
        return true;
    }
    // The count goes up before the hook runs, so the hook sees 1 at the first wait. The hook runs
    // before the real wait, so an end requested there is already known when the wait begins.
    bool WaitForInput(std::uint64_t deadlineMs) override {
        ++waits;
        if (onWait) onWait();
        return Headless::WaitForInput(deadlineMs);
    }
    std::map<std::uintptr_t, std::pair<int, int>> native;
    std::function<void()> onWait;
    // Still 0 after Run means that the message loop never came to wait.
    int waits = 0;
};

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetAllGlobals();
        scrnsave::Reset();
        clk::UseVirtual();
        backend::Set(&screen);
    }
    // The fixture's members are destroyed after this, so the resets run while `screen`, which the
    // backend was given by address, still exists.
    void TearDown() override {
        scrnsave::Reset();
        ResetAllGlobals();
    }

    // Answers the exit status. The call returns only when the loop has ended, so a test that gets
    // as far as the loop must first arrange an end through onWait.
    int Run(std::vector<std::string> args, const char* xscreensaverWindow = nullptr) {
        return scrnsave::Run(scrnsave::ParseCommandLine(args, xscreensaverWindow));
    }

    // Ends the loop at its first wait, after noting the saver's window as it is then.
    void EndAtFirstWait(const char* title) {
        // The window is destroyed by the time Run returns, so its properties have to be copied
        // here. The title is captured as a bare pointer and must outlive the run, as a string
        // literal does.
        screen.onWait = [this, title] {
            // Waits that follow while the saver is ending must not overwrite what was noted.
            if (seen) return;
            seen = FindWindowByTitle(title);
            if (seen) {
                GetClientRect(seen, &client);
                style = win::WindowStyle(seen);
                parent = GetParent(seen);
                topmost = IsTopmost(seen);
                cursorHidden = win::CursorHidden();
                className = win::WindowClass(seen);
            }
            // This is requested even if no window was found, so the test then fails on a null
            // `seen` instead of running on for ever.
            scrnsave::RequestEnd();
        };
    }
    // FindWindowA sees top-level windows only; the loop's main window is the one to look at.
    static HWND FindWindowByTitle(const char* title) {
        return win::WindowTitle(hMainWindow) == title ? hMainWindow : nullptr;
    }

    test::DataFolder data{"Debug=1\nMagic=5\nDelay=1\n"};
    // The screen lock file is kept in this folder, so the tests do not meet the lock of a saver
    // running on the machine. `data` must be declared first, because members are initialised in
    // order of declaration and its path is used here.
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", data.tmp.Path()};
    TestScreen screen;
    HWND seen = nullptr, parent = nullptr;
    RECT client{};
    DWORD style = 0;
    bool topmost = false, cursorHidden = false;
    std::string className;
};

TEST_F(RunTest, FullScreenMakesTheTopmostScreenSaverWindowOverTheDesktop) {
    EndAtFirstWait("Screen Saver");
    EXPECT_EQ(Run({"/s"}), 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(className, "WindowsScreenSaverClass");
    EXPECT_EQ(client, (RECT{0, 0, 1024, 768}));
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
    EXPECT_TRUE(topmost);
    EXPECT_EQ(parent, nullptr);
    EXPECT_TRUE(cursorHidden);
    EXPECT_FALSE(fChildPreview);
    EXPECT_EQ(scrnsave::CurrentOptions().firstArgument, "/s");
    EXPECT_FALSE(IsWindow(seen)); // the end destroys it
}

// An existing window of the saver's class is enough to stop the start, whatever procedure it has.
// Ending this way is no error: the status is 0, with no window made and the loop not entered.
TEST_F(RunTest, ASecondFullScreenSaverEndsAtOnce) {
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "WindowsScreenSaverClass";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND first =
        CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver",
                        WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_EQ(screen.waits, 0);
    EXPECT_EQ(hMainWindow, nullptr);
}

TEST_F(RunTest, AScreenHeldByAnotherProcessEndsAtOnce) {
    std::string lock = data.tmp.Path() + "/vellium-screen.lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, so a second open of the file conflicts
    // even within one process. That lets the test play the other process by itself.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_EQ(screen.waits, 0);
    close(fd);
    // Drawing into a window of someone else's takes no lock.
    screen.native[0x400001] = {725, 407};
    fd = open(lock.c_str(), O_RDWR);
    // The lock is held again during the next run, so its success shows that a foreign window does
    // not need the lock.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EndAtFirstWait("Screen Saver");
    EXPECT_EQ(Run({"--root"}, "0x400001"), 0);
    EXPECT_NE(seen, nullptr);
    close(fd);
}

// The saver takes its size from the foreign window, 725 by 407, and not from the screen. Although
// it is a child window, fChildPreview stays false, so it keeps the full-screen role's handling of
// input.
TEST_F(RunTest, XScreenSaverWindowHoldsTheSaverAsAChild) {
    screen.native[0x400001] = {725, 407};
    EndAtFirstWait("Screen Saver");
    EXPECT_EQ(Run({"--root", "--window-id", "0x400001"}, "0x400001"), 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(win::NativeId(parent), 0x400001u);
    EXPECT_EQ(client, (RECT{0, 0, 725, 407}));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_FALSE(fChildPreview);
}

// The window is a child as under XScreenSaver, but here fChildPreview is set and the cursor stays
// visible.
TEST_F(RunTest, PreviewIsAChildFillingTheGivenWindow) {
    screen.native[4194305] = {152, 112};
    EndAtFirstWait("Preview");
    EXPECT_EQ(Run({"/p", "4194305"}), 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(className, "WindowsScreenSaverClass");
    EXPECT_EQ(win::NativeId(parent), 4194305u);
    EXPECT_EQ(client, (RECT{0, 0, 152, 112}));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_TRUE(fChildPreview);
    EXPECT_FALSE(cursorHidden);
}

// The first three ids are well formed but name no window in `native`; the last two lines already
// fail in parsing. Both kinds give the same status before a window is made.
TEST_F(RunTest, AWindowThatDoesNotExistIsABadCommandLine) {
    EXPECT_EQ(Run({"/p", "4194305"}), scrnsave::kExitBadCommandLine);
    EXPECT_EQ(Run({"-window-id", "0x400001"}), scrnsave::kExitBadCommandLine);
    EXPECT_EQ(Run({"-root"}, "0x400001"), scrnsave::kExitBadCommandLine);
    EXPECT_EQ(Run({"/p", "window"}), scrnsave::kExitBadCommandLine);
    EXPECT_EQ(Run({"/q"}), scrnsave::kExitBadCommandLine);
    EXPECT_EQ(screen.waits, 0);
    EXPECT_EQ(hMainWindow, nullptr);
}

TEST_F(RunTest, ASignalEndsTheLoopWithStatusZero) {
    screen.onWait = [this] {
        // Waiting for the third round shows that the loop was running. raise returns only after
        // the handler has run, so the request is in place before this wait begins.
        if (screen.waits == 3) std::raise(SIGTERM);
    };
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_GE(screen.waits, 3);
    EXPECT_FALSE(IsWindow(hMainWindow));
    // The request is readable for a backend that waits on file descriptors.
    ASSERT_GE(scrnsave::EndRequestFd(), 0);
    char byte = 0;
    // At least one byte is still there after Run has returned, so the descriptor remains readable
    // once the end was requested.
    EXPECT_EQ(read(scrnsave::EndRequestFd(), &byte, 1), 1);
}

// A signal in the middle of a drawing whose state cannot be written: the end says that the
// drawing's progress was lost.
TEST_F(RunTest, ASignalAfterASaveThatFailedEndsWithStatusOne) {
    // A long zigzag: x alternates between 20 and 220, and y goes down one pixel every second
    // point, ending at (220, 219) inside the 320 by 240 picture. Forty such strokes keep the
    // drawing in progress when the signal comes.
    std::vector<test::RenderPoint> points;
    for (int i = 0; i < 400; ++i)
        points.push_back({WORD(20 + (i % 2) * 200), WORD(20 + i / 2)});
    test::RenderFileBuilder b = test::RenderFileBuilder::Plain(320, 240).SetPenSize(1);
    for (int i = 0; i < 40; ++i)
        b.Stroke(points);
    data.Put("a.rdr", b.Bytes());
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the state is written" : "the state cannot be written");
        // This drops the end request of the round before. With it still set, the hook below would
        // return early and raise no signal.
        scrnsave::Reset();
        ResetAllGlobals();
        clk::UseVirtual();
        backend::Set(&screen);
        screen.onWait = [writable] {
            // The signal has to fall within a drawing, since otherwise there is no progress to
            // save. The second condition keeps it from being raised again at waits during the
            // ending.
            if (drawState != DS_DRAWING || scrnsave::EndRequested()) return;
            // The fault is set only now, so the files written during start-up are not affected by
            // it.
            if (!writable) faults::Inject(faults::Op::FileOpenWrite, E_FAIL, -1);
            std::raise(SIGTERM);
        };
        EXPECT_EQ(Run({"/s"}), writable ? 0 : 1);
        faults::Reset();
        EXPECT_EQ(data.Has("state.dat"), writable);
        // The file from the first round would otherwise spoil the second, which expects none.
        std::remove(data.File("state.dat").c_str());
    }
}

TEST_F(RunTest, AnEndRequestHurriesTheRealClockSoThatAStrokeEndsAtOnce) {
    // The real clock is needed because the test measures how long a sleep truly lasts. With the
    // end requested, a sleep of 5 seconds must return within one; after the reset, 30 ms are
    // waited out in full.
    clk::UseReal();
    scrnsave::RequestEnd();
    const std::uint64_t before = clk::NowMs();
    clk::SleepUntil(before + 5000);
    EXPECT_LT(clk::NowMs() - before, 1000u);
    scrnsave::Reset();
    const std::uint64_t again = clk::NowMs();
    clk::SleepUntil(again + 30);
    EXPECT_GE(clk::NowMs() - again, 30u);
}

TEST_F(RunTest, EverySignalOfTheEndIsCaught) {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        // Without this the request left by the previous signal would satisfy the check below, even
        // if the current one did nothing. A signal without a handler would end the whole test
        // process.
        scrnsave::Reset();
        screen.onWait = [s] { std::raise(s); };
        EXPECT_EQ(Run({"-window"}), 0) << s;
        EXPECT_TRUE(scrnsave::EndRequested()) << s;
    }
}

// The 9x family's password change goes to the network provider with the saver's name.
std::vector<std::pair<std::string, std::uintptr_t>> g_passwordChanges;
// Takes the place of the provider's function and is called through a cast pointer, so its
// parameters must match what the caller passes. It records the owner as a native id, which can be
// compared with the command line's number, and returns 0 for success.
DWORD FakeChangePassword(LPCSTR provider, HWND owner, DWORD, void*) {
    g_passwordChanges.emplace_back(provider, win::NativeId(owner));
    return 0;
}

TEST_F(RunTest, PasswordChangeGoesToTheProviderOnlyOnThe9xFamily) {
    g_passwordChanges.clear();
    sys::RegisterModule("MPR.DLL",
                        {{"PwdChangePasswordA", reinterpret_cast<FARPROC>(FakeChangePassword)}});
    // The platform has not been set to the 9x family yet: the run succeeds, but the registered
    // function must not be called.
    EXPECT_EQ(Run({"/a", "1234"}), 0);
    EXPECT_TRUE(g_passwordChanges.empty());
    sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(Run({"/a", "1234"}), 0);
    ASSERT_EQ(g_passwordChanges.size(), 1u);
    EXPECT_EQ(g_passwordChanges[0].first, "SCRSAVE");
    EXPECT_EQ(g_passwordChanges[0].second, 1234u);
    // The library loaded for the call has been released again.
    EXPECT_EQ(sys::LoadedModules(), 0);
}

} // namespace
