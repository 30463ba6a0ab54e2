// Windows, the message queue, timers, window painting, the cursor and the headless backend.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace {

// One call of RecordingProc. The LPARAM is left out, because it may point to data that lives no
// longer than the call; the WM_CREATE data is copied to g_create instead.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
};

// Calls stand here in the order they began, for all windows of the class together. SetUp empties
// it, and a test may clear it again after its own set-up so that indexes start at 0.
std::vector<Seen> g_seen;
// A test's own handling; the recording procedure falls back to DefWindowProcA.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> g_handler;
// Holds the values of the latest WM_CREATE. The copy is shallow: lpszName still points to the
// caller's text, which works here because the tests pass string literals.
CREATESTRUCTA g_create;

// Records first and handles afterwards, so a message sent from inside a handler stands after the
// one that caused it. A set g_handler has the whole say: DefWindowProcA runs then only if the
// handler calls it itself.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    g_seen.push_back(Seen{hwnd, msg, wp});
    if (msg == WM_CREATE) g_create = *reinterpret_cast<const CREATESTRUCTA*>(lp);
    if (g_handler) return g_handler(hwnd, msg, wp, lp);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before the registration below, which would fail if "TestClass" were still known
        // from an earlier test, and before g_seen is cleared, so nothing recorded during the reset
        // can leak into the test.
        platform::Reset();
        // On the virtual clock, time moves by clk::Advance or by a wait in GetMessageA, not by
        // itself. That is why the tests can compare times to the exact millisecond.
        clk::UseVirtual(1'000'000'000, 1000);
        g_seen.clear();
        g_handler = nullptr;
        WNDCLASSA wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "TestClass";
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void TearDown() override {
        // Must come before the reset: handlers often capture locals of the test body by reference,
        // and those are gone by now, so a message during the reset must not reach them.
        g_handler = nullptr;
        platform::Reset();
    }

    // A hidden window, so that no WM_PAINT comes unless a test asks for one.
    static HWND Make(HWND parent = nullptr, DWORD style = WS_POPUP, int w = 64, int h = 48) {
        return CreateWindowExA(0, "TestClass", "Test", style, 0, 0, w, h, parent, nullptr, nullptr,
                               nullptr);
    }

    // Picks one window's messages out of g_seen and keeps their order, so a test is not disturbed
    // by what other windows received.
    static std::vector<UINT> Messages(HWND hwnd) {
        std::vector<UINT> out;
        for (const Seen& s : g_seen)
            if (s.hwnd == hwnd) out.push_back(s.msg);
        return out;
    }

    // Takes every message that is there now, without waiting.
    static std::vector<MSG> Drain() {
        // Ends because a poll does not move the virtual clock, so a timer just taken is not due
        // again. Use it with hidden windows: nothing is dispatched here, and a WM_PAINT keeps
        // coming until its window is validated.
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            out.push_back(m);
        return out;
    }
};

// ---- Creation, lookup and destruction ------------------------------------------------------

TEST_F(WindowTest, CreateSendsWmCreateWithTheCreationValues) {
    int param = 0;
    // The class name is given in lower case on purpose: the lookup ignores case, while
    // win::WindowClass below still answers the spelling used at registration.
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "testclass", "Screen Saver", WS_POPUP, 5, 6, 70, 80,
                                nullptr, nullptr, nullptr, &param);
    ASSERT_TRUE(IsWindow(hwnd));
    ASSERT_EQ(Messages(hwnd), std::vector<UINT>{WM_CREATE});
    EXPECT_EQ(g_create.lpCreateParams, &param);
    EXPECT_EQ(g_create.x, 5);
    EXPECT_EQ(g_create.y, 6);
    EXPECT_EQ(g_create.cx, 70);
    EXPECT_EQ(g_create.cy, 80);
    EXPECT_EQ(g_create.style, WS_POPUP);
    EXPECT_STREQ(g_create.lpszName, "Screen Saver");
    EXPECT_EQ(win::WindowTitle(hwnd), "Screen Saver");
    EXPECT_EQ(win::WindowClass(hwnd), "TestClass");
    EXPECT_EQ(win::WindowProc(hwnd), &RecordingProc);
    EXPECT_TRUE(IsTopmost(hwnd));
    RECT r;
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    // The client area starts at 0,0 and has the full size asked for, since a plain WS_POPUP has no
    // frame to subtract.
    EXPECT_EQ(r, (RECT{0, 0, 70, 80}));
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    // Right and bottom are position plus size: 5 + 70 = 75 and 6 + 80 = 86.
    EXPECT_EQ(r, (RECT{5, 6, 75, 86}));
}

TEST_F(WindowTest, CreationFailsForMinusOneUnknownClassOrMissingParent) {
    // An answer of -1 to WM_CREATE refuses the window; the other messages get 0.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_CREATE ? -1 : 0; };
    EXPECT_EQ(Make(), nullptr);
    // The refused window is still told WM_DESTROY, so a procedure can free what it set up in
    // WM_CREATE. Its handle was real during the call and is dead once CreateWindowExA returns
    // null.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].msg, UINT(WM_DESTROY));
    EXPECT_FALSE(IsWindow(g_seen[0].hwnd));
    g_handler = nullptr;

    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    // A child needs a live parent, so both no parent and a made-up handle are refused.
    EXPECT_EQ(Make(nullptr, WS_CHILD), nullptr);
    EXPECT_EQ(Make(reinterpret_cast<HWND>(std::uintptr_t(0x7777)), WS_CHILD), nullptr);
}

TEST_F(WindowTest, IsWindowKnowsOnlyLiveHandles) {
    HWND live = Make();
    HWND stale = Make();
    ASSERT_TRUE(DestroyWindow(stale));
    EXPECT_FALSE(IsWindow(nullptr));
    // Several kinds of bad handle: one that was valid once, arbitrary numbers, the special value
    // HWND_TOPMOST, and the largest value with the top bit clear. A lookup that followed the
    // handle as a pointer or used it as an index would go wrong on some of these.
    const HWND dead[] = {stale, reinterpret_cast<HWND>(std::uintptr_t(0x12345678)),
                         reinterpret_cast<HWND>(std::uintptr_t(1)), HWND_TOPMOST,
                         reinterpret_cast<HWND>(~std::uintptr_t(0) / 2)};
    for (HWND h : dead) {
        // Names the handle in a failure message, since the checks are the same in each pass.
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(h));
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(DestroyWindow(h));
        // No procedure can run for a dead handle, so the answer is a plain 0.
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
        EXPECT_FALSE(SetTimer(h, 1, 10, nullptr));
        RECT r;
        EXPECT_FALSE(GetClientRect(h, &r));
        EXPECT_EQ(GetDC(h), nullptr);
    }
    EXPECT_TRUE(IsWindow(live));
    EXPECT_NE(live, stale);
}

TEST_F(WindowTest, DestroySendsWmDestroyToParentThenChildrenAndForgetsEverything) {
    HWND parent = Make();
    HWND child = Make(parent, WS_CHILD);
    ASSERT_EQ(GetParent(child), parent);
    // Parent and child each get a timer and a posted message, and one message goes to no window.
    // After the destruction, only that last one may remain.
    SetTimer(parent, 1, 10, nullptr);
    SetTimer(child, 2, 10, nullptr);
    PostMessageA(parent, WM_USER, 0, 0);
    PostMessageA(child, WM_USER, 0, 0);
    PostMessageA(nullptr, WM_USER + 1, 0, 0);
    // Drops the two WM_CREATE records so that the indexes below count from the destruction.
    g_seen.clear();

    ASSERT_TRUE(DestroyWindow(parent));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].hwnd, parent);
    EXPECT_EQ(g_seen[0].msg, UINT(WM_DESTROY));
    EXPECT_EQ(g_seen[1].hwnd, child);
    EXPECT_EQ(g_seen[1].msg, UINT(WM_DESTROY));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // Only the thread message is left, and no timer: after it nothing can ever come.
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 1);
    // GetMessageA answers -1 instead of blocking when no message, timer or input can end the wait.
    // The unchanged clock shows that it gave up at once and did not wait first.
    std::uint64_t before = clk::NowMs();
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
    EXPECT_EQ(clk::NowMs(), before);
}

TEST_F(WindowTest, DestroyWindowInsideWmDestroyIsRefused) {
    HWND hwnd = Make();
    // Starts as TRUE so that the check for FALSE below also proves that the inner call was made.
    BOOL again = TRUE;
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_DESTROY) {
            EXPECT_TRUE(IsWindow(h)); // still there while it is told
            // The outer DestroyWindow is still running here. The refusal keeps WM_DESTROY from
            // being sent a second time, as the message list at the end confirms.
            again = DestroyWindow(h);
        }
        return 0;
    };
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(again);
    EXPECT_EQ(Messages(hwnd), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
}

TEST_F(WindowTest, DefWindowProcDestroysOnWmCloseAndScClose) {
    // The low four bits of a WM_SYSCOMMAND WPARAM belong to the system and must be masked off
    // before comparing: SC_CLOSE is 0xF060, so 0xF063 & 0xFFF0 gives SC_CLOSE again.
    const std::pair<UINT, WPARAM> closers[] = {{WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE + 3}};
    for (auto [msg, wp] : closers) {
        HWND hwnd = Make();
        ASSERT_TRUE(PostMessageA(hwnd, msg, wp, 0));
        MSG m;
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
        DispatchMessageA(&m);
        EXPECT_FALSE(IsWindow(hwnd)) << msg;
        EXPECT_EQ(Messages(hwnd).back(), UINT(WM_DESTROY));
    }
    // The counterpart: other system commands and key presses get 0 and leave the window alive.
    HWND hwnd = Make();
    EXPECT_EQ(DefWindowProcA(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(DefWindowProcA(hwnd, WM_KEYDOWN, 'A', 0), 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, FindWindowMatchesTopLevelWindowsWithoutCase) {
    HWND saver = CreateWindowExA(0, "TestClass", "Screen Saver", WS_POPUP, 0, 0, 1, 1, nullptr,
                                 nullptr, nullptr, nullptr);
    CreateWindowExA(0, "TestClass", "Preview", WS_CHILD, 0, 0, 1, 1, saver, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(FindWindowA("testclass", "screen saver"), saver);
    // A null class or title matches anything, but when both are given, both must match; the
    // "Other" case below fails although its title fits.
    EXPECT_EQ(FindWindowA("TestClass", nullptr), saver);
    EXPECT_EQ(FindWindowA(nullptr, "Screen Saver"), saver);
    EXPECT_EQ(FindWindowA("TestClass", "Preview"), nullptr); // a child
    EXPECT_EQ(FindWindowA("Other", "Screen Saver"), nullptr);
    DestroyWindow(saver);
    EXPECT_EQ(FindWindowA("TestClass", "Screen Saver"), nullptr);
}

TEST_F(WindowTest, ClassesRegisterOnceAndStayWhileWindowsUseThem) {
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    // Differs from the class registered in SetUp only in case, so it counts as the same class and
    // is refused.
    wc.lpszClassName = "TESTCLASS";
    EXPECT_FALSE(RegisterClassA(&wc));
    HWND hwnd = Make();
    // Refused as long as a window of the class lives; once that window is destroyed, the same call
    // succeeds.
    EXPECT_FALSE(UnregisterClassA("TestClass", nullptr));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassA("testclass", nullptr));
    EXPECT_EQ(Make(), nullptr);
}

TEST_F(WindowTest, SetWindowPosMovesSizesAndRecordsTopmost) {
    HWND parent = Make();
    HWND child = Make(parent, WS_CHILD, 10, 10);
    EXPECT_FALSE(IsTopmost(parent));
    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored, so the window keeps its 64 by 48
    // pixels and only the topmost state changes.
    ASSERT_TRUE(SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(IsTopmost(parent));
    RECT r;
    GetWindowRect(parent, &r);
    EXPECT_EQ(r, (RECT{0, 0, 64, 48}));

    SetWindowPos(parent, nullptr, 100, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // A child's position counts from its parent's client area. With the parent at 100,200 and the
    // child at 3,4, its screen position is 103,204, and the size of 10 by 10 gives 113,214.
    SetWindowPos(child, nullptr, 3, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(child, &r);
    EXPECT_EQ(r, (RECT{103, 204, 113, 214})); // in screen coordinates

    SetWindowPos(parent, HWND_NOTOPMOST, 0, 0, 320, 240, SWP_NOMOVE);
    EXPECT_FALSE(IsTopmost(parent));
    GetClientRect(parent, &r);
    EXPECT_EQ(r, (RECT{0, 0, 320, 240}));
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_FALSE(IsTopmost(parent)); // no z-order change asked for
}

TEST_F(WindowTest, DesktopWindowHasTheBackendsScreenSize) {
    backend::Headless screen(800, 600, 16);
    // The backend is set by address and remains the test's own object, so it is taken out again
    // with Set(nullptr) before the local goes away.
    backend::Set(&screen);
    HWND desktop = GetDesktopWindow();
    // The desktop is one lasting window: asking again gives the same handle, and DestroyWindow
    // refuses it.
    EXPECT_EQ(GetDesktopWindow(), desktop);
    RECT r;
    ASSERT_TRUE(GetClientRect(desktop, &r));
    EXPECT_EQ(r, (RECT{0, 0, 800, 600}));
    EXPECT_FALSE(DestroyWindow(desktop));
    HDC dc = GetDC(desktop);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    // A desktop DC can be given back with a null window.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    backend::Set(nullptr);
}

TEST_F(WindowTest, ForeignWindowsStandForNativeOnes) {
    // Wraps an existing native window by its id. It has a handle, a size and children but no
    // procedure, so messages sent to it answer 0.
    HWND parent = win::CreateForeignWindow(0x4400007, 152, 112);
    ASSERT_TRUE(IsWindow(parent));
    EXPECT_EQ(win::NativeId(parent), 0x4400007u);
    EXPECT_EQ(win::WindowProc(parent), nullptr);
    EXPECT_EQ(SendMessageA(parent, WM_USER, 0, 0), 0);
    RECT r;
    GetClientRect(parent, &r);
    EXPECT_EQ(r, (RECT{0, 0, 152, 112}));
    // The id is the key: a second call with the same id returns the same handle and takes over the
    // new size.
    EXPECT_EQ(win::CreateForeignWindow(0x4400007, 200, 150), parent);
    GetClientRect(parent, &r);
    EXPECT_EQ(r, (RECT{0, 0, 200, 150}));
    // An id of 0 is refused, as 0 is what win::NativeId answers for a window without a native id,
    // such as the preview child or a destroyed window below.
    EXPECT_EQ(win::CreateForeignWindow(0, 10, 10), nullptr);
    // Both nulls would match any top-level window, so a null answer shows that foreign windows are
    // left out of the search.
    EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);

    // A preview child lives in it and goes with it.
    HWND preview = Make(parent, WS_CHILD, r.right, r.bottom);
    ASSERT_TRUE(IsWindow(preview));
    EXPECT_EQ(win::NativeId(preview), 0u);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_EQ(win::NativeId(parent), 0u);
}

// ---- The queue ------------------------------------------------------------------------------

TEST_F(WindowTest, PostedMessagesComeInOrderAndThreadMessagesToo) {
    HWND hwnd = Make();
    PostMessageA(hwnd, WM_USER + 1, 11, 12);
    // A thread message shares the one queue with window messages, so it keeps its place between
    // the other two and arrives with a null hwnd.
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    PostMessageA(hwnd, WM_USER + 3, 0, 0);
    EXPECT_EQ(win::QueueLength(), 3u);
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_USER + 1);
    EXPECT_EQ(got[0].hwnd, hwnd);
    EXPECT_EQ(got[0].wParam, 11u);
    EXPECT_EQ(got[0].lParam, 12);
    EXPECT_EQ(got[1].message, WM_USER + 2);
    EXPECT_EQ(got[1].hwnd, nullptr);
    EXPECT_EQ(got[2].message, WM_USER + 3);
}

TEST_F(WindowTest, PostToADeadWindowFails) {
    HWND hwnd = Make();
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(std::uintptr_t(0xBAD)), WM_CLOSE, 0, 0));
    // The failed posts must leave nothing behind, or a message for a dead handle could be
    // dispatched later.
    EXPECT_EQ(win::QueueLength(), 0u);
    // Null does not count as a dead window here: it makes a thread message.
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
    EXPECT_EQ(win::QueueLength(), 1u);
}

TEST_F(WindowTest, PeekFiltersByWindowAndRangeAndNoRemoveLeavesTheMessage) {
    HWND a = Make(), b = Make();
    PostMessageA(a, WM_KEYDOWN, 'A', 0);
    PostMessageA(b, WM_USER, 0, 0);
    PostMessageA(nullptr, WM_USER + 5, 0, 0);
    MSG m;
    // The message for a is older, but the window filter passes over it without disturbing it.
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // The range starts at WM_USER, above WM_KEYDOWN, so the first match is the message for b.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // A window of -1 selects messages that belong to no window, so those for a and b are skipped.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(std::intptr_t(-1)), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    // With no match, even PM_REMOVE takes nothing out, and all three messages are still queued.
    EXPECT_FALSE(PeekMessageA(&m, a, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(win::QueueLength(), 3u);

    // A range of 0 to 0 means no range filter, so the oldest message comes first again.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(win::QueueLength(), 1u);
}

TEST_F(WindowTest, SendMessageReentersARunningProcedure) {
    HWND hwnd = Make();
    int depth = 0;
    // Pairs of message and depth: positive when the procedure is entered, negative when it is
    // left. This shows the nesting as well as the order.
    std::vector<std::pair<UINT, int>> trace;
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // Leaves messages such as WM_CREATE out of the trace.
        if (msg < WM_USER) return 0;
        ++depth;
        trace.emplace_back(msg, depth);
        LRESULT r = 0;
        // The inner call must finish before this line goes on: it answers 41, adding 1 gives 42,
        // and that is what DispatchMessageA returns.
        if (msg == WM_USER) r = SendMessageA(h, WM_USER + 1, 0, 0) + 1;
        if (msg == WM_USER + 1) r = 41;
        trace.emplace_back(msg, -depth);
        --depth;
        return r;
    };
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(DispatchMessageA(&m), 42);
    const std::vector<std::pair<UINT, int>> expected = {
        {WM_USER, 1}, {WM_USER + 1, 2}, {WM_USER + 1, -2}, {WM_USER, -1}};
    EXPECT_EQ(trace, expected);
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
    HWND hwnd = Make();
    // Asked for before the post, yet WM_QUIT is held back until the posted messages are gone, so
    // WM_USER comes out first.
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
    // GetMessageA answers 0 for WM_QUIT, which is what ends a normal message loop; the exit code
    // travels in wParam.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1); // taken once
}

TEST_F(WindowTest, GetMessageWithADeadFilterWindowFails) {
    HWND hwnd = Make();
    DestroyWindow(hwnd);
    MSG m;
    EXPECT_EQ(GetMessageA(&m, hwnd, 0, 0), -1);
}

TEST_F(WindowTest, TranslateMessageKnowsKeyPresses) {
    MSG key = {nullptr, WM_KEYDOWN, 'N', 0, 0, {}};
    MSG move = {nullptr, WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_TRUE(TranslateMessage(&key));
    EXPECT_FALSE(TranslateMessage(&move));
    // A key press is recognised, but no character message is posted for it.
    EXPECT_EQ(win::QueueLength(), 0u);
}

// ---- Timers ---------------------------------------------------------------------------------

TEST_F(WindowTest, ATimerDueManyTimesWhileTheQueueWasBusyGivesOneMessage) {
    HWND hwnd = Make();
    SetTimer(hwnd, 49, 20, nullptr);
    clk::Advance(100); // due five times over
    for (int i = 0; i < 3; ++i)
        PostMessageA(hwnd, WM_USER + UINT(i), 0, 0);
    // The timer was due before these posts, yet posted messages go first. The five missed periods
    // of 20 ms give a single WM_TIMER at the end, hence 3 + 1 messages.
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[std::size_t(i)].message, WM_USER + UINT(i));
    EXPECT_EQ(got[3].message, UINT(WM_TIMER));
    EXPECT_EQ(got[3].wParam, 49u);
    EXPECT_EQ(got[3].hwnd, hwnd);

    // The next one is a whole period after the message, not after the missed due times.
    std::uint64_t taken = clk::NowMs();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(clk::NowMs(), taken + 20);
}

TEST_F(WindowTest, TimersFireInDueOrderAndTiesGoToTheOlderTimer) {
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    SetTimer(hwnd, 1, 30, nullptr);
    SetTimer(hwnd, 2, 10, nullptr);
    SetTimer(hwnd, 3, 25, nullptr);
    // Timer 2 is due each 10 ms, timer 3 at 25 and 50, timer 1 at 30. At 30 timer 1 goes before
    // timer 2, and at 50 timer 2 goes before timer 3, because the one set earlier wins.
    const std::vector<std::pair<std::uint64_t, WPARAM>> expected = {
        {10, 2}, {20, 2}, {25, 3}, {30, 1}, {30, 2}, {40, 2}, {50, 2}, {50, 3}};
    std::vector<std::pair<std::uint64_t, WPARAM>> got;
    MSG m;
    // Compares with 1 because -1, the answer when nothing is left to wait for, would also count as
    // true.
    while (got.size() < expected.size() && GetMessageA(&m, nullptr, 0, 0) == 1)
        got.emplace_back(clk::NowMs() - t0, m.wParam);
    EXPECT_EQ(got, expected);
}

TEST_F(WindowTest, ResettingATimerReplacesItAndKillTimerStopsIt) {
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    SetTimer(hwnd, 5, 100, nullptr);
    clk::Advance(60);
    // The same window and id restart the period from now: due at 60 + 100 = 160 and no longer at
    // 100.
    SetTimer(hwnd, 5, 100, nullptr);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(clk::NowMs() - t0, 160u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // one timer, not two

    EXPECT_TRUE(KillTimer(hwnd, 5));
    // The first call removed the timer, so this one finds none and says so.
    EXPECT_FALSE(KillTimer(hwnd, 5));
    clk::Advance(1000);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, TimerPeriodIsAtLeastTenMilliseconds) {
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    SetTimer(hwnd, 1, 0, nullptr);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    // A period of 0 is raised to the minimum of 10 ms.
    EXPECT_EQ(clk::NowMs() - t0, 10u);
}

TEST_F(WindowTest, TimerPeekedWithoutRemovingStaysDue) {
    HWND hwnd = Make();
    SetTimer(hwnd, 50, 3000, nullptr);
    clk::Advance(3000);
    MSG m;
    // Looking without removing must not restart the period, or the filtered call below would find
    // nothing.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    ASSERT_TRUE(PeekMessageA(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 50u);
    // Taking the message did restart it: the next one is 3000 ms away and the clock has not moved.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, TimerOfAnotherWindowIsNotWaitedForThroughAFilter) {
    HWND a = Make(), b = Make();
    SetTimer(a, 1, 10, nullptr);
    MSG m;
    std::uint64_t before = clk::NowMs();
    // Only messages for b may come out, and a's timer cannot produce one. Waiting for it would be
    // pointless, so the call gives up without moving the clock.
    EXPECT_EQ(GetMessageA(&m, b, 0, 0), -1);
    EXPECT_EQ(clk::NowMs(), before);
}

TEST_F(WindowTest, ThreadTimersGetTheirOwnIds) {
    // Without a window the id passed in is not a request: the system picks one and returns it, and
    // callers must keep it to reset the timer.
    std::uintptr_t first = SetTimer(nullptr, 0, 10, nullptr);
    std::uintptr_t second = SetTimer(nullptr, 0, 15, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Moves the first timer from 10 to 40 ms, so the second, due at 15 ms, must now come first.
    EXPECT_EQ(SetTimer(nullptr, first, 40, nullptr), first); // reset, not a new one
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, second);
}

// ---- Waiting --------------------------------------------------------------------------------

// A headless screen whose input the test controls, that remembers the deadlines it was given.
class InputBackend : public backend::Headless {
  public:
    // Returns true when it delivered input and false when the wait should run to its deadline. A
    // deadline that is not in the future delivers nothing, so a mere poll leaves the prepared
    // input in place.
    bool WaitForInput(std::uint64_t deadlineMs) override {
        deadlines.push_back(deadlineMs);
        if (deadlineMs <= clk::NowMs() || !post) return false;
        post();
        // Cleared after use so that the input arrives once and later waits run out.
        post = nullptr;
        return true;
    }
    std::vector<std::uint64_t> deadlines;
    // Input to deliver during the next real wait; empty means that none comes.
    std::function<void()> post;
};

TEST_F(WindowTest, GetMessageJumpsTheVirtualClockToTheNextTimer) {
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    std::time_t s0 = clk::Seconds();
    SetTimer(hwnd, 49, 2500, nullptr);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(clk::NowMs(), t0 + 2500);
    // 2500 ms is two and a half seconds, and the clock in whole seconds moves by 2: the extra half
    // does not carry into a third second from this start.
    EXPECT_EQ(clk::Seconds(), s0 + 2);
}

TEST_F(WindowTest, GetMessageAsksTheBackendForInputUntilTheDeadline) {
    InputBackend input;
    backend::Set(&input);
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    SetTimer(hwnd, 1, 300, nullptr);
    // Posts from inside the wait, as a real backend would on a key press, so GetMessageA has to
    // look at the queue again after WaitForInput returns.
    input.post = [hwnd] { PostMessageA(hwnd, WM_KEYDOWN, 'Q', 0); };
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(clk::NowMs(), t0); // input came, the clock did not move
    ASSERT_FALSE(input.deadlines.empty());
    // The deadline is a point in time, not a duration: the moment the next timer is due. The last
    // one is checked, as the backend may be asked more than once.
    EXPECT_EQ(input.deadlines.back(), t0 + 300);
    // The input is used up, so this wait runs to the deadline and ends with the timer.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(clk::NowMs(), t0 + 300);
    backend::Set(nullptr);
}

TEST_F(WindowTest, WaitingOnTheRealClockDoesNotSpin) {
    clk::UseReal();
    HWND hwnd = Make();
    SetTimer(hwnd, 1, 200, nullptr);
    std::clock_t cpu0 = std::clock();
    auto wall0 = std::chrono::steady_clock::now();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    auto waited = std::chrono::steady_clock::now() - wall0;
    double cpuMs = double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    // 10 ms less than the period, as leeway for coarse system timers.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    // A loop polling for 200 ms would use about that much processor time, so staying below 100
    // shows that the thread slept.
    EXPECT_LT(cpuMs, 100.0);
}

// ---- Painting -------------------------------------------------------------------------------

TEST_F(WindowTest, AVisibleWindowPaintsBeforeTimersAndDefWindowProcValidates) {
    HWND hwnd = Make(nullptr, WS_POPUP | WS_VISIBLE);
    SetTimer(hwnd, 1, 10, nullptr);
    // Makes the timer due before the message is posted, so the order found comes from priority and
    // not from age.
    clk::Advance(10);
    PostMessageA(hwnd, WM_USER, 0, 0);
    std::vector<UINT> order;
    MSG m;
    // Dispatching matters: DefWindowProcA validates the window on WM_PAINT. Without that the third
    // message would be another WM_PAINT and the timer would not get its turn.
    for (int i = 0; i < 3 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        order.push_back(m.message);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
    // BeginPaint of DefWindowProcA erased first: the window was new.
    std::vector<UINT> seen = Messages(hwnd);
    // WM_ERASEBKGND is sent straight to the procedure from within the painting, so it appears here
    // but not among the queued messages above.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_USER, WM_PAINT, WM_ERASEBKGND, WM_TIMER}));
}

TEST_F(WindowTest, HiddenWindowsDoNotPaintUntilShown) {
    HWND hwnd = Make();
    InvalidateRect(hwnd, nullptr, FALSE);
    // Succeeds although nothing is painted: a hidden window has no paint due.
    EXPECT_TRUE(UpdateWindow(hwnd));
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    // ShowWindow answers whether the window was visible before, not whether the call worked: FALSE
    // here, TRUE when hiding it below.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_PAINT));
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    // Hiding takes the outstanding WM_PAINT away again.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, UpdateWindowPaintsAtOnceOnlyWhenInvalid) {
    HWND hwnd = Make(nullptr, WS_POPUP | WS_VISIBLE, 150, 112);
    std::vector<RECT> painted;
    std::vector<BOOL> erased;
    g_handler = [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        // WM_ERASEBKGND goes to the default here, which does not report an erase as done, so
        // fErase is still TRUE in the first paint.
        if (msg != WM_PAINT) return DefWindowProcA(h, msg, wp, lp);
        PAINTSTRUCT ps;
        EXPECT_NE(BeginPaint(h, &ps), nullptr);
        painted.push_back(ps.rcPaint);
        erased.push_back(ps.fErase);
        EndPaint(h, &ps);
        return 0;
    };
    UpdateWindow(hwnd); // the first paint: whole, with an erase nobody answered
    RECT part{10, 20, 30, 40};
    InvalidateRect(hwnd, &part, FALSE);
    // Reaches past the 150 by 112 client area, so it is clipped to 140,100,150,112. Joined with
    // the first rectangle, this gives the bounding box 10,20,150,112 and a single paint.
    RECT outside{140, 100, 400, 400};
    InvalidateRect(hwnd, &outside, FALSE);
    UpdateWindow(hwnd);
    UpdateWindow(hwnd); // valid now: nothing
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0], (RECT{0, 0, 150, 112}));
    EXPECT_EQ(painted[1], (RECT{10, 20, 150, 112}));
    // The second paint has no erase, because both rectangles were invalidated with FALSE.
    EXPECT_EQ(erased, (std::vector<BOOL>{TRUE, FALSE}));
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, WindowDcShowsWhatWasDrawnThroughTheBackend) {
    backend::Headless screen(640, 480, 8);
    backend::Set(&screen);
    HWND hwnd = Make(nullptr, WS_POPUP, 20, 10);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8); // the screen's depth
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(screen.WindowPicture(hwnd), nullptr); // nothing drawn, nothing shown

    dc = GetDC(hwnd);
    SetPixel(dc, 3, 4, RGB(255, 0, 0));
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0); // already given back
    // The pointer is used again after the next paint, so the backend must update this picture in
    // place.
    const backend::Headless::Picture* p = screen.WindowPicture(hwnd);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 20);
    EXPECT_EQ(p->height, 10);
    EXPECT_EQ(p->presents, 1u);
    // Pixels lie row by row, so x 3, y 4 is at 4 * 20 + 3 = 83. They are stored as 0xRRGGBB, while
    // RGB() puts red in the low byte.
    EXPECT_EQ(p->pixels[4 * 20 + 3], 0xFF0000u);

    // The client pixels stay between DCs; a paint shows the erase and the painting together.
    g_handler = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_ERASEBKGND) {
            RECT r{0, 0, 20, 10};
            FillRect(reinterpret_cast<HDC>(wp), &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
            // Nonzero tells BeginPaint that the background has been erased.
            return 1;
        }
        if (msg != WM_PAINT) return DefWindowProcA(h, msg, wp, lp);
        PAINTSTRUCT ps;
        HDC paint = BeginPaint(h, &ps);
        // This pixel was red from the earlier DC. White shows that the erase ran inside
        // BeginPaint, before the handler's own drawing.
        EXPECT_EQ(GetPixel(paint, 3, 4), RGB(255, 255, 255));
        SetPixel(paint, 0, 0, RGB(0, 0, 255));
        EndPaint(h, &ps);
        return 0;
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // One more present, not two: the erase and the drawing reach the screen together.
    EXPECT_EQ(p->presents, 2u);
    EXPECT_EQ(p->pixels[0], 0x0000FFu);
    EXPECT_EQ(p->pixels[4 * 20 + 3], 0xFFFFFFu);
    backend::Set(nullptr);
}

TEST_F(WindowTest, ADcOutlivingItsWindowIsHarmless) {
    HWND hwnd = Make();
    HDC dc = GetDC(hwnd);
    DestroyWindow(hwnd);
    // The DC keeps its drawing surface after the window has gone, so drawing still works and the
    // DC can still be given back. No picture is shown for the dead window, though.
    EXPECT_NE(SetPixel(dc, 1, 1, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(backend::DefaultHeadless().WindowPicture(hwnd), nullptr);
    // A handle that was not given out as a DC is refused with 0.
    EXPECT_EQ(ReleaseDC(nullptr, reinterpret_cast<HDC>(std::uintptr_t(0x5000))), 0);
}

TEST_F(WindowTest, ScreenDcHasTheBackendsDepth) {
    for (int bits : {8, 16, 24, 32}) {
        backend::Headless screen(320, 200, bits);
        backend::Set(&screen);
        HDC dc = GetDC(nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), bits);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 320);
        EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    }
    backend::Set(nullptr);
}

// ---- Cursor and message boxes ---------------------------------------------------------------

class CursorBackend : public backend::Headless {
  public:
    // Notes each call, so a test can see repeated or missing notices as well as the final state.
    void SetCursorVisible(bool visible) override { changes.push_back(visible); }
    std::vector<bool> changes;
};

TEST_F(WindowTest, SetCursorHidesWithNullAndAnswersThePreviousCursor) {
    CursorBackend cursor;
    backend::Set(&cursor);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_FALSE(win::CursorHidden());
    // The arrow is the current cursor from the start, so it is the first one answered as the
    // previous cursor.
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_TRUE(win::CursorHidden());
    EXPECT_EQ(SetCursor(nullptr), nullptr);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_FALSE(win::CursorHidden());
    // ShowCursor returns its counter, which goes from 0 to -1; below 0 the cursor is hidden even
    // though an arrow is set.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_TRUE(win::CursorHidden());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    // Five calls but four notices: the second SetCursor(nullptr) changed nothing visible, so the
    // backend was not told.
    EXPECT_EQ(cursor.changes, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(5)), nullptr);
    backend::Set(nullptr);
}

TEST_F(WindowTest, MessageBoxesGoToTheBackend) {
    backend::Headless& headless = backend::DefaultHeadless();
    HWND hwnd = Make();
    EXPECT_EQ(MessageBoxA(hwnd, "Failure opening preview!", "Vellium Screen Saver", MB_OK), IDOK);
    headless.SetMessageBoxAnswer(IDCANCEL);
    // Null text is recorded as an empty string, so a backend need not deal with null.
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_ICONEXCLAMATION), IDCANCEL);
    ASSERT_EQ(headless.MessageBoxes().size(), 2u);
    EXPECT_EQ(headless.MessageBoxes()[0].owner, hwnd);
    EXPECT_EQ(headless.MessageBoxes()[0].text, "Failure opening preview!");
    EXPECT_EQ(headless.MessageBoxes()[0].caption, "Vellium Screen Saver");
    EXPECT_EQ(headless.MessageBoxes()[1].text, "");
    EXPECT_EQ(headless.MessageBoxes()[1].type, MB_ICONEXCLAMATION);
}

TEST_F(WindowTest, BackendIsTheDefaultHeadlessUntilAnotherIsSet) {
    EXPECT_EQ(&backend::Get(), &backend::DefaultHeadless());
    backend::Headless other(10, 10, 32);
    backend::Set(&other);
    EXPECT_EQ(&backend::Get(), &other);
    // Resetting also lets go of a backend that was set, here before the local object ends.
    platform::Reset();
    EXPECT_EQ(&backend::Get(), &backend::DefaultHeadless());
}

TEST_F(WindowTest, ResetForgetsWindowsQueueTimersAndCursor) {
    HWND hwnd = Make();
    SetTimer(hwnd, 1, 10, nullptr);
    PostMessageA(nullptr, WM_USER, 0, 0);
    PostQuitMessage(0);
    SetCursor(nullptr);
    backend::DefaultHeadless().ScheduleInput(5, nullptr, WM_USER, 0, 0);
    // Covers the window side alone. The input scheduled above is held by the backend, and its
    // count is checked after platform::Reset.
    win::Reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(win::QueueLength(), 0u);
    EXPECT_FALSE(win::CursorHidden());
    platform::Reset();
    EXPECT_EQ(backend::DefaultHeadless().PendingInput(), 0u);
    MSG m;
    // Shows that the quit and the timer are forgotten too: a pending quit would give 0 and a timer
    // would give 1.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
}

// ---- The headless backend -------------------------------------------------------------------

TEST_F(WindowTest, ScriptedInputIsPostedWhenTheClockReachesIt) {
    backend::Headless& headless = backend::DefaultHeadless();
    HWND hwnd = Make();
    std::uint64_t t0 = clk::NowMs();
    headless.ScheduleInput(t0 + 500, hwnd, WM_KEYDOWN, 'A', 0);
    headless.ScheduleInput(t0 + 500, hwnd, WM_KEYDOWN, 'B', 0);
    // Scheduled last but due first, so input is delivered by time. The two keys that share a time
    // keep the order in which they were scheduled.
    headless.ScheduleInput(t0 + 50, hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    SetTimer(hwnd, 1, 200, nullptr);
    std::vector<std::pair<std::uint64_t, UINT>> got;
    MSG m;
    // Stops at six entries, because the timer would go on for ever.
    while (got.size() < 6 && GetMessageA(&m, nullptr, 0, 0) == 1)
        got.emplace_back(clk::NowMs() - t0, m.message == WM_KEYDOWN ? UINT(m.wParam) : m.message);
    const std::vector<std::pair<std::uint64_t, UINT>> expected = {
        {50, WM_MOUSEMOVE}, {200, WM_TIMER}, {400, WM_TIMER},
        {500, 'A'},         {500, 'B'},      {600, WM_TIMER}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(headless.PendingInput(), 0u);
}

TEST_F(WindowTest, ScriptedInputWithoutTimersEndsWithNothingToWaitFor) {
    backend::Headless& headless = backend::DefaultHeadless();
    HWND hwnd = Make();
    headless.ScheduleInput(clk::NowMs() + 1500, hwnd, WM_LBUTTONDOWN, 0, 0);
    std::uint64_t t0 = clk::NowMs();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(clk::NowMs(), t0 + 1500);
    // With the script used up and no timer set, nothing can end a wait.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
    // Not yet due: a poll does not move the clock.
    headless.ScheduleInput(clk::NowMs() + 10, hwnd, WM_KEYDOWN, 0, 0);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(headless.PendingInput(), 1u);
}

TEST_F(WindowTest, HeadlessPresentConvertsOnlyTheChangedRectangle) {
    backend::Headless headless(1280, 1024, 32);
    int observed = 0;
    headless.OnPresent([&] { ++observed; });
    HWND hwnd = Make();
    // The exclusive mode has its own size and depth, 4 by 3 at 8 bits, apart from the screen size
    // given above.
    headless.EnterExclusive(hwnd, 4, 3, 8);
    EXPECT_TRUE(headless.Exclusive());
    auto palette = std::make_shared<px::Palette>();
    PALETTEENTRY entries[3] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 0}};
    palette->SetEntries(0, 3, entries);
    px::PixelBuffer front(4, 3, 8, palette);
    // Stores palette index 1 as it is, with no colour matching; the palette turns it into red when
    // presented.
    front.PutRaw(1, 1, 1);
    headless.Present(front, RECT{0, 0, 4, 3});
    EXPECT_EQ(headless.Screen()[1 * 4 + 1], 0xFF0000u);
    EXPECT_EQ(headless.Screen()[0], 0u);
    // The whole picture: 4 * 3 = 12 pixels converted.
    EXPECT_EQ(headless.PresentedPixels(), 12u);

    front.PutRaw(2, 2, 2);
    front.PutRaw(0, 0, 1); // changed, but outside the rectangle given
    headless.Present(front, RECT{2, 2, 3, 3});
    // One pixel more, 12 + 1. The change at 0,0 lay outside the rectangle and is not on the screen
    // yet, so callers must pass a rectangle that covers what they drew.
    EXPECT_EQ(headless.PresentedPixels(), 13u);
    EXPECT_EQ(headless.Screen()[2 * 4 + 2], 0x0080FFu);
    EXPECT_EQ(headless.Screen()[0], 0u);

    // A new palette reconverts everything, also what the rectangle leaves out.
    PALETTEENTRY green = {0, 255, 0, 0};
    palette->SetEntries(1, 1, &green);
    headless.Present(front, RECT{});
    // The rectangle is empty, yet 12 pixels are converted, 13 + 12 = 25, and the skipped change at
    // 0,0 now appears.
    EXPECT_EQ(headless.PresentedPixels(), 25u);
    EXPECT_EQ(headless.Screen()[0], 0x00FF00u);
    EXPECT_EQ(headless.Screen()[1 * 4 + 1], 0x00FF00u);
    EXPECT_EQ(headless.Frames(), 3u);
    EXPECT_EQ(observed, 3);

    headless.LeaveExclusive();
    EXPECT_FALSE(headless.Exclusive());
    EXPECT_EQ(headless.Screen()[0], 0x00FF00u); // the last picture stays
}

// The colours of the palette last shown are kept between presents: each of these must notice
// that the palette is no longer the one they were looked up in.
TEST_F(WindowTest, HeadlessPresentFollowsEveryChangeOfPalette) {
    backend::Headless headless(1280, 1024, 32);
    headless.EnterExclusive(Make(), 2, 1, 8);
    auto red = std::make_shared<px::Palette>(), blue = std::make_shared<px::Palette>();
    const PALETTEENTRY r = {255, 0, 0, 0}, b = {0, 0, 255, 0};
    red->SetEntries(7, 1, &r);
    blue->SetEntries(7, 1, &b);
    px::PixelBuffer first(2, 1, 8, red), second(2, 1, 8, blue), plain(2, 1, 8);
    for (px::PixelBuffer* p : {&first, &second, &plain})
        p->PutRaw(0, 0, 7);
    // Decode gives a colour with red in the low byte; the shifts rebuild it in the screen's
    // 0xRRGGBB order.
    const std::uint32_t defaultColour = (GetRValue(plain.Decode(7)) << 16) |
                                        (GetGValue(plain.Decode(7)) << 8) |
                                        GetBValue(plain.Decode(7));
    const struct {
        px::PixelBuffer* front;
        std::uint32_t shown;
    } steps[] = {
        {&first, 0xFF0000u}, {&second, 0x0000FFu}, {&plain, defaultColour}, {&first, 0xFF0000u}};
    for (const auto& step : steps) {
        headless.Present(*step.front, RECT{1, 0, 2, 1}); // the rectangle leaves the pixel out
        EXPECT_EQ(headless.Screen()[0], step.shown);
    }
    headless.EnterExclusive(nullptr, 2, 1, 8); // a new mode starts black and looks up again
    headless.Present(first, RECT{0, 0, 1, 1});
    EXPECT_EQ(headless.Screen()[0], 0xFF0000u);
}

TEST_F(WindowTest, HeadlessPresentReadsEveryDepth) {
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        backend::Headless headless;
        headless.EnterExclusive(nullptr, 2, 2, bits);
        px::PixelBuffer front(2, 2, bits);
        // Uses channel values of 0 and 255, which survive 16 bits exactly, provided the reader
        // widens a full channel back to 255.
        front.Put(1, 0, RGB(255, 255, 255));
        front.Put(0, 1, RGB(255, 0, 0));
        front.Put(1, 1, RGB(0, 0, 255));
        headless.Present(front, RECT{0, 0, 2, 2});
        // Row by row: the untouched 0,0 is black, then white at 1,0, red at 0,1 and blue at 1,1.
        EXPECT_EQ(std::vector<std::uint32_t>(headless.Screen().begin(), headless.Screen().end()),
                  (std::vector<std::uint32_t>{0, 0xFFFFFF, 0xFF0000, 0x0000FF}));
    }
}

} // namespace
