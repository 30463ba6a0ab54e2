// The real clock's waits handed to a waiter, and the Qt backend's waiter: a flip's wait lasts
// until its deadline and ends with the look at input that the message loop would make after it,
// so that input that came meanwhile is a message at once and the loop's own look is left out.
#include "platform/backends/qt/QtBackend.h"

#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint64_t> g_waits;
void Note(std::uint64_t deadlineMs) {
    g_waits.push_back(deadlineMs);
}

struct ClockWaiter : ::testing::Test {
    void SetUp() override { g_waits.clear(); }
    void TearDown() override {
        clk::SetWaiter(nullptr);
        clk::Hurry(false);
        clk::UseReal();
    }
};

TEST_F(ClockWaiter, OnlyTheRealClocksWaitsGoToTheWaiter) {
    clk::SetWaiter(Note);
    // The virtual clock jumps to the deadline, the waiter hears nothing.
    clk::UseVirtual(1'000'000'000, 500);
    clk::SleepUntil(800);
    EXPECT_EQ(clk::NowMs(), 800u);
    EXPECT_TRUE(g_waits.empty());
    // The real clock's wait is the waiter's, deadline and all; hurried, there is no wait.
    clk::UseReal();
    const std::uint64_t deadline = clk::NowMs() + 5;
    clk::SleepUntil(deadline);
    clk::Hurry();
    clk::SleepUntil(deadline + 100);
    EXPECT_EQ(g_waits, std::vector<std::uint64_t>{deadline});
    // Without a waiter the real clock sleeps itself.
    clk::Hurry(false);
    clk::SetWaiter(nullptr);
    const std::uint64_t later = clk::NowMs() + 20;
    clk::SleepUntil(later);
    EXPECT_GE(clk::NowMs(), later);
    EXPECT_EQ(g_waits.size(), 1u);
}

struct QtWait : ::testing::Test {
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "speedwake_wait_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit it would outlive the Qt objects its destructor touches.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
    void SetUp() override {
        ResetAllGlobals();
        clk::UseReal();
        qt = std::make_unique<backend::QtBackend>(backend::QtBackend::Presentation::FullScreen);
        backend::Set(qt.get());
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "SpeedWakeWait";
        RegisterClassA(&wc);
        hwnd =
            CreateWindowExA(WS_EX_TOPMOST, "SpeedWakeWait", "Screen Saver", WS_POPUP | WS_VISIBLE,
                            0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        Keys(); // what showing the window brought
    }
    void TearDown() override {
        backend::Set(nullptr);
        qt.reset();
        clk::Hurry(false);
        ResetAllGlobals();
    }
    // A key press that reaches the native window at its loop's next look.
    void PressLater(Qt::Key key) {
        QCoreApplication::postEvent(qt->NativeWindow(hwnd),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    }
    // The virtual keys of the WM_KEYDOWNs in the queue, taken out; WM_PAINT, which comes until
    // the window is painted, is handed to the window instead.
    std::vector<WPARAM> Keys() {
        std::vector<WPARAM> keys;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT) DispatchMessageA(&m);
            if (m.message == WM_KEYDOWN) keys.push_back(m.wParam);
        }
        return keys;
    }
    std::unique_ptr<backend::QtBackend> qt;
    HWND hwnd = nullptr;
};

TEST_F(QtWait, AFlipsWaitLastsUntilItsDeadlineAndEndsWithTheLookAtInput) {
    ASSERT_NE(qt->NativeWindow(hwnd), nullptr);
    PressLater(Qt::Key_N);
    const std::uint64_t deadline = clk::NowMs() + 40;
    clk::SleepUntil(deadline);
    EXPECT_GE(clk::NowMs(), deadline);
    // The message loop's look right after the wait is left out: the key is already a message.
    EXPECT_EQ(Keys(), std::vector<WPARAM>{0x4E});
}

TEST_F(QtWait, InputRightAfterAWaitIsAMessageByTheEndOfTheNextOne) {
    clk::SleepUntil(clk::NowMs() + 10);
    PressLater(Qt::Key_A);
    // However soon the loop looks after the wait, the next frame's wait answers the key at the
    // latest.
    std::vector<WPARAM> keys = Keys();
    clk::SleepUntil(clk::NowMs() + 20);
    for (WPARAM k : Keys())
        keys.push_back(k);
    EXPECT_EQ(keys, std::vector<WPARAM>{0x41});
    // Without a wait just before, the loop's look finds input as it always has.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PressLater(Qt::Key_B);
    EXPECT_EQ(Keys(), std::vector<WPARAM>{0x42});
}

TEST_F(QtWait, AHurriedWaitReturnsAtOnce) {
    clk::Hurry();
    const auto start = std::chrono::steady_clock::now();
    clk::SleepUntil(clk::NowMs() + 2000);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

} // namespace
