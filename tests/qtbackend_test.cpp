// The Qt display backend on the offscreen platform: native windows for the saver's windows, the
// exclusive mode shown scaled and centred, presents that send only what changed, input turned
// into window messages, and a wait that sleeps.
#include "platform/backends/qt/QtBackend.h"

#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/backends/qt/Scale.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using Presentation = backend::QtBackend::Presentation;

// Each test gets a fresh backend through Start, while the QApplication is made once and shared by
// all of them. What is on the screen is read back with At, and what the input became with Taken.
struct QtBackendTest : ::testing::Test {
    static void SetUpTestSuite() {
        // Qt chooses its platform when the application object is made, so the variable has to be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of this function.
        static int argc = 1;
        static char name[] = "qtbackend_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit it would outlive the Qt objects its destructor touches.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }

    void SetUp() override { ResetAllGlobals(); }
    // The backend is unset before it is destroyed, so the global pointer never refers to a dead
    // object.
    void TearDown() override {
        backend::Set(nullptr);
        qt.reset();
        ResetAllGlobals();
    }

    // The backend, and a visible saver-like window shown by it.
    HWND Start(Presentation p) {
        // The backend must be set before the window is created, because CreateWindowExA reaches
        // the display through it. The previous test's backend is already gone by then.
        qt = std::make_unique<backend::QtBackend>(p);
        backend::Set(qt.get());
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QtBackendTest";
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "QtBackendTest", "Screen Saver",
                                    WS_POPUP | WS_VISIBLE, 0, 0, qt->ScreenWidth(),
                                    qt->ScreenHeight(), nullptr, nullptr, nullptr, nullptr);
        // The native window is shown and exposed by events, which have to be handled before a test
        // looks at it.
        Settle();
        return hwnd;
    }
    // Several passes are made because handling one event can post others.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Reads a pixel of what the window shows, in window coordinates. The mask drops the alpha
    // byte, so results compare with plain 0xRRGGBB values.
    QRgb At(HWND hwnd, int x, int y) const { return qt->Shown(hwnd).pixel(x, y) & 0xFFFFFFu; }

    // The messages waiting for hwnd, taken out of the queue; WM_PAINT, which comes until the
    // window is painted, is handed to the window instead.
    static std::vector<MSG> Taken(HWND hwnd) {
        std::vector<MSG> out;
        MSG m;
        // PM_REMOVE empties the queue as it goes, so a second call returns only what has arrived
        // since.
        while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT)
                DispatchMessageA(&m);
            else
                out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<backend::QtBackend> qt;
};

TEST_F(QtBackendTest, TheSaverCoversThePrimaryScreenOnTop) {
    HWND hwnd = Start(Presentation::FullScreen);
    QWindow* w = qt->NativeWindow(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(w->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->flags() & Qt::FramelessWindowHint);
    // Hiding and destroying go through the Win32 calls, and the native window must follow: it is
    // hidden but kept by the first and forgotten by the second.
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(w->isVisible());
    DestroyWindow(hwnd);
    EXPECT_EQ(qt->NativeWindow(hwnd), nullptr);
}

TEST_F(QtBackendTest, TheModeIsEnlargedByAWholeFactorAndCentredOnItsEdgesColour) {
    HWND hwnd = Start(Presentation::FullScreen);
    const int sw = qt->ScreenWidth(), sh = qt->ScreenHeight();
    // A third of the screen, rounded down, fits at least three times on each side. On a screen 800
    // wide the mode would have 266 columns, and 3 * 266 = 798 would leave one column of desk at
    // each side.
    qtb::Fit fit = qtb::FitPicture(sw / 3, sh / 3, sw, sh);
    ASSERT_GE(fit.factor, 3);
    auto palette = std::make_shared<px::Palette>();
    PALETTEENTRY red{255, 0, 0, 0}, blue{0, 0, 255, 0};
    palette->SetEntries(1, 1, &red);
    palette->SetEntries(2, 1, &blue);
    px::PixelBuffer front(sw / 3, sh / 3, 8, palette);
    front.FillRaw(RECT{0, 0, front.Width(), front.Height()}, 0xFF); // white
    // PutRaw and FillRaw take palette indices and not colours: 1 is red here, 2 is blue, and 0xFF
    // is white in the palette's initial colours.
    front.PutRaw(0, 0, 1);
    front.PutRaw(front.Width() - 1, front.Height() - 1, 2);
    qt->EnterExclusive(hwnd, front.Width(), front.Height(), 8);
    qt->Present(front, RECT{0, 0, front.Width(), front.Height()});
    const RECT t = fit.target;
    const int k = fit.factor;
    EXPECT_EQ(At(hwnd, t.left, t.top), 0xFF0000u);
    EXPECT_EQ(At(hwnd, t.left + k - 1, t.top + k - 1), 0xFF0000u); // a whole square of it
    EXPECT_EQ(At(hwnd, t.left + k, t.top), 0xFFFFFFu);
    EXPECT_EQ(At(hwnd, t.right - 1, t.bottom - 1), 0x0000FFu);
    // Right and bottom are exclusive, so the square of the last mode pixel runs from right - k to
    // right - 1, and likewise downwards.
    EXPECT_EQ(At(hwnd, t.right - k, t.bottom - k), 0x0000FFu);
    // The edges are white but for one pixel each: so is the desk around the picture.
    if (t.left > 0) {
        EXPECT_EQ(At(hwnd, t.left - 1, t.top), 0xFFFFFFu);
    }
    if (t.top > 0) {
        EXPECT_EQ(At(hwnd, t.left, t.top - 1), 0xFFFFFFu);
    }
    // If the picture ends short of the screen at the right or the bottom, the last pixel is desk
    // and white. If it fills both, the pixel belongs to the blue square.
    EXPECT_EQ(At(hwnd, sw - 1, sh - 1), t.right < sw || t.bottom < sh ? 0xFFFFFFu : 0x0000FFu);
}

// Every pixel of the window outside `t`, as 0xRRGGBB, with how often each occurs.
std::map<QRgb, int> Outside(const QImage& shown, const RECT& t) {
    // A desk of one colour gives a map with a single entry, whose count is the window's area less
    // the picture's. Comparing the whole map thus also finds one stray pixel.
    std::map<QRgb, int> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (x < t.left || x >= t.right || y < t.top || y >= t.bottom)
                ++colours[shown.pixel(x, y) & 0xFFFFFFu];
    return colours;
}

// The desk around a mode shown at 1x takes the colour of the picture's edges, follows them when
// they change, and not what only crosses them.
void DeskFollowsTheEdges(QtBackendTest& t, Presentation p) {
    // This is a free function so that two tests can run it with different presentations; it
    // borrows the fixture's backend and its At.
    auto& qt = t.qt;
    auto At = [&](HWND h, int x, int y) { return t.At(h, x, y); };
    HWND hwnd = t.Start(p);
    QWindow* w = qt->NativeWindow(hwnd);
    ASSERT_NE(w, nullptr);
    // Just over half the window on each side, so a second copy never fits and margins are left all
    // round. For a width of 800 the mode has 401 columns, and 2 * 401 = 802 is too wide.
    const int mw = w->width() / 2 + 1, mh = w->height() / 2 + 1; // shown at 1x
    auto palette = std::make_shared<px::Palette>();
    PALETTEENTRY grey{90, 90, 90, 0}, dark{45, 45, 45, 0}, skin{224, 176, 144, 0};
    palette->SetEntries(1, 1, &grey);
    palette->SetEntries(2, 1, &dark);
    palette->SetEntries(3, 1, &skin);
    px::PixelBuffer front(mw, mh, 8, palette);
    front.FillRaw(RECT{0, 0, mw, mh}, 2);
    qt->EnterExclusive(hwnd, mw, mh, 8);
    qt->Present(front, RECT{0, 0, mw, mh});
    const qtb::Fit fit = qtb::FitPicture(mw, mh, w->width(), w->height());
    ASSERT_EQ(fit.factor, 1);
    ASSERT_GT(fit.target.left, 0);
    ASSERT_GT(fit.target.top, 0);
    // The mode is filled with index 2, and 45 is 0x2D, so the desk must be 0x2D2D2D throughout.
    EXPECT_EQ(Outside(qt->Shown(hwnd), fit.target),
              (std::map<QRgb, int>{{0x2D2D2Du, w->width() * w->height() - mw * mh}}));

    // A new background all over: the desk takes it on.
    front.FillRaw(RECT{0, 0, mw, mh}, 1);
    // The paper covers the middle half of each side and touches no edge, so its white must not
    // reach the desk.
    front.FillRaw(RECT{mw / 4, mh / 4, mw * 3 / 4, mh * 3 / 4}, 0xFF); // the paper
    qt->Present(front, RECT{0, 0, mw, mh});
    EXPECT_EQ(Outside(qt->Shown(hwnd), fit.target),
              (std::map<QRgb, int>{{0x5A5A5Au, w->width() * w->height() - mw * mh}}));

    // The hand passes over the left and the top edge: the desk stays grey.
    const RECT hand{0, 0, mw / 3, mh / 3};
    // The hand covers a third of the left edge and of the top one, so grey still holds most of
    // both. Only this rectangle is presented, so the share of the edge outside it has to count as
    // well.
    front.FillRaw(hand, 3);
    qt->Present(front, hand);
    EXPECT_EQ(Outside(qt->Shown(hwnd), fit.target).size(), 1u);
    EXPECT_EQ(At(hwnd, fit.target.left - 1, fit.target.top), 0x5A5A5Au);
    // The picture itself does show the hand: {224, 176, 144} is 0xE0B090.
    EXPECT_EQ(At(hwnd, fit.target.left, fit.target.top), 0xE0B090u);

    // One edge taken over by another colour: only its margin follows.
    const RECT right{mw - 1, 0, mw, mh};
    // One column is enough to change the right edge completely, while the top and bottom edges
    // gain a single white pixel each.
    front.FillRaw(right, 0xFF);
    qt->Present(front, right);
    // The right end is exclusive, so this is the first desk column beside the picture.
    EXPECT_EQ(At(hwnd, fit.target.right, fit.target.top + 1), 0xFFFFFFu);
    EXPECT_EQ(At(hwnd, w->width() - 1, fit.target.bottom - 1), 0xFFFFFFu);
    EXPECT_EQ(At(hwnd, fit.target.left - 1, fit.target.bottom - 1), 0x5A5A5Au);
    // The corner above and to the right of the picture belongs to the top margin, so it keeps the
    // colour of the top edge although the right one has changed.
    EXPECT_EQ(At(hwnd, fit.target.right, fit.target.top - 1), 0x5A5A5Au); // the top margin
}

TEST_F(QtBackendTest, TheDeskAroundThePictureFollowsItsEdgesAndNotWhatCrossesThem) {
    DeskFollowsTheEdges(*this, Presentation::FullScreen);
}

// The same checks on an ordinary window, where the space comes from the window's size and not from
// the screen's.
TEST_F(QtBackendTest, InAWindowTheDeskFillsWhatTheWholeFactorLeaves) {
    DeskFollowsTheEdges(*this, Presentation::Window);
}

TEST_F(QtBackendTest, APresentSendsOnlyTheChangedRectangleUntilThePaletteChanges) {
    HWND hwnd = Start(Presentation::FullScreen);
    auto palette = std::make_shared<px::Palette>();
    px::PixelBuffer front(320, 240, 8, palette);
    qt->EnterExclusive(hwnd, 320, 240, 8);
    qt->Present(front, RECT{0, 0, 320, 240});
    qtb::Fit fit = qtb::FitPicture(320, 240, qt->ScreenWidth(), qt->ScreenHeight());
    // Turns a mode pixel into the first window pixel of its enlarged square, so the checks below
    // can speak in mode coordinates.
    auto shown = [&](int x, int y) {
        RECT r = qtb::WindowRect(fit, RECT{x, y, x + 1, y + 1});
        return At(hwnd, r.left, r.top);
    };
    // Two pixels change, but the rectangle presented next, from 5 up to 20, holds only the first.
    // The second must stay as it was shown before, which proves that nothing outside the rectangle
    // was sent.
    front.PutRaw(10, 10, 0xFF);
    front.PutRaw(200, 200, 0xFF);
    qt->Present(front, RECT{5, 5, 20, 20});
    EXPECT_EQ(shown(10, 10), 0xFFFFFFu);
    EXPECT_EQ(shown(200, 200), 0x000000u); // changed, but not said to be
    // New colours for index 0 recolour the whole screen, whatever rectangle comes with them.
    PALETTEENTRY green{0, 255, 0, 0};
    palette->SetEntries(0, 1, &green);
    // A rectangle of one pixel comes with the new palette. The checks far away from it show that
    // the whole mode was converted again, and with that the white pixel held back above appears as
    // well.
    qt->Present(front, RECT{0, 0, 1, 1});
    EXPECT_EQ(shown(300, 20), 0x00FF00u);
    // Index 0xFF keeps its white, since only entry 0 was changed.
    EXPECT_EQ(shown(200, 200), 0xFFFFFFu);
}

TEST_F(QtBackendTest, DeeperModesShowTheirColours) {
    HWND hwnd = Start(Presentation::FullScreen);
    qtb::Fit fit = qtb::FitPicture(320, 240, qt->ScreenWidth(), qt->ScreenHeight());
    // The mode is entered anew for each depth without leaving the last one, so the backend has to
    // take a change of depth in its stride.
    for (int bits : {16, 24, 32}) {
        px::PixelBuffer front(320, 240, bits);
        front.Put(3, 4, RGB(255, 128, 0));
        front.Put(319, 239, RGB(0, 64, 255));
        qt->EnterExclusive(hwnd, 320, 240, bits);
        qt->Present(front, RECT{0, 0, 320, 240});
        RECT a = qtb::WindowRect(fit, RECT{3, 4, 4, 5});
        RECT b = qtb::WindowRect(fit, RECT{319, 239, 320, 240});
        // 16 bits cannot hold every channel value exactly, so the expected colour is what the
        // buffer gives back and not what was put in. Get returns red in the low byte and the image
        // has it in the high one, hence the swap.
        EXPECT_EQ(At(hwnd, a.left, a.top), px::SwapRedBlue(front.Get(3, 4))) << bits;
        EXPECT_EQ(At(hwnd, b.left, b.top), px::SwapRedBlue(front.Get(319, 239))) << bits;
    }
}

TEST_F(QtBackendTest, AWindowSmallerThanTheModeShowsItReducedSmoothly) {
    HWND hwnd = Start(Presentation::Window);
    QWindow* w = qt->NativeWindow(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->flags() & Qt::WindowStaysOnTopHint);
    w->resize(320, 200);
    // The new size reaches the backend as an event, which must be handled before the picture is
    // fitted into the window.
    Settle();
    px::PixelBuffer front(640, 480, 32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            front.Put(x, y, (x % 2) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    qt->EnterExclusive(hwnd, 640, 480, 32);
    qt->Present(front, RECT{0, 0, 640, 480});
    // The height limits the picture: 200 * 640 / 480 = 266 columns, starting at (320 - 266) / 2 =
    // 27. Each target column stands for 640 / 266, about 2.4, stripes.
    qtb::Fit fit = qtb::FitPicture(640, 480, 320, 200);
    ASSERT_EQ(fit.factor, 0);
    // The outermost columns are left out, and the step of 7 samples different positions against
    // the stripes.
    for (int x = fit.target.left + 1; x < fit.target.right - 1; x += 7) {
        const QRgb v = At(hwnd, x, 100);
        // Blocks of two or three stripes averaged: grey, never one stripe's black or white.
        EXPECT_GE(qRed(v), 80) << x;
        // One white stripe in three gives 255 / 3 = 85 and two give 170, so the bounds 80 and 175
        // take in both with a little room for rounding.
        EXPECT_LE(qRed(v), 175) << x;
        EXPECT_EQ(qRed(v), qBlue(v)) << x;
    }
    // Column 0 of the mode is a black stripe, so the band to its left is black too.
    EXPECT_EQ(At(hwnd, 0, 100), 0x000000u); // the side bands
}

TEST_F(QtBackendTest, WindowPaintingIsShownWhenNoModeIsTaken) {
    HWND hwnd = Start(Presentation::FullScreen);
    // EnterExclusive is not called here, so what is drawn through the window's own device context
    // has to reach the screen without a Present.
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    SetPixel(dc, 7, 9, RGB(0, 200, 100));
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(At(hwnd, 7, 9), 0x00C864u);
}

// A window's pixels of any format are shown through their own palette, not the exclusive
// mode's, and only where they were said to change.
TEST_F(QtBackendTest, WindowPixelsOfAnyFormatShowTheirOwnColours) {
    HWND hwnd = Start(Presentation::FullScreen);
    RECT client;
    GetClientRect(hwnd, &client);
    auto palette = std::make_shared<px::Palette>();
    const PALETTEENTRY orange{255, 128, 0, 0};
    palette->SetEntries(5, 1, &orange);
    px::PixelBuffer eight(client.right, client.bottom, 8, palette);
    eight.PutRaw(3, 2, 5);
    eight.PutRaw(4, 2, 5); // changed, but not said to be
    qt->PresentWindow(hwnd, eight, RECT{3, 2, 4, 3});
    EXPECT_EQ(At(hwnd, 3, 2), 0xFF8000u);
    EXPECT_EQ(At(hwnd, 4, 2), 0x000000u);
    px::PixelBuffer deep(client.right, client.bottom, 16);
    deep.Put(6, 1, RGB(255, 255, 255));
    qt->PresentWindow(hwnd, deep, RECT{6, 1, 7, 2});
    EXPECT_EQ(At(hwnd, 6, 1), 0xFFFFFFu);
}

TEST_F(QtBackendTest, KeysBecomeVirtualKeyMessages) {
    HWND hwnd = Start(Presentation::FullScreen);
    QWindow* w = qt->NativeWindow(hwnd);
    QTest::keyClick(w, Qt::Key_N);
    // QTest presses the modifier as a key of its own first, so this click gives two key-down
    // messages: 0x10 for Shift and then 0x4E.
    QTest::keyClick(w, Qt::Key_N, Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_Escape);
    // With Alt held both the Alt key and the letter arrive as WM_SYSKEYDOWN and not as WM_KEYDOWN.
    QTest::keyClick(w, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(w, Qt::Key_F5);
    std::vector<std::pair<UINT, WPARAM>> downs;
    // Only the presses are collected; releases and other messages in the queue are ignored, so the
    // order of the presses is what is compared.
    for (const MSG& m : Taken(hwnd))
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
            downs.emplace_back(m.message, m.wParam);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 0x4E},    {WM_KEYDOWN, 0x10},   {WM_KEYDOWN, 0x4E}, {WM_KEYDOWN, 0x1B},
        {WM_SYSKEYDOWN, 0x12}, {WM_SYSKEYDOWN, 'X'}, {WM_KEYDOWN, 0x74},
    };
    EXPECT_EQ(downs, expected);
}

TEST_F(QtBackendTest, TheMouseBecomesClientPositionsAndButtons) {
    HWND hwnd = Start(Presentation::FullScreen);
    QWindow* w = qt->NativeWindow(hwnd);
    QTest::mouseMove(w, QPoint(30, 40));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
    QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(31, 41));
    QTest::mousePress(w, Qt::MiddleButton, Qt::NoModifier, QPoint(31, 41));
    bool moved = false;
    std::vector<UINT> buttons;
    for (const MSG& m : Taken(hwnd)) {
        // Other moves may be in the queue as well, so one with the right position is enough.
        // lParam carries x in the low word and y in the high one.
        if (m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(30, 40)) moved = true;
        // This range of message numbers takes in the double clicks too, so a press wrongly
        // reported as one would show up in the list.
        if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONUP) {
            buttons.push_back(m.message);
            EXPECT_EQ(m.lParam, MAKELPARAM(31, 41));
        }
    }
    EXPECT_TRUE(moved);
    const std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN,
                                        WM_MBUTTONDOWN};
    EXPECT_EQ(buttons, expected);
}

TEST_F(QtBackendTest, ClosingTheNativeWindowAsksTheSaverToClose) {
    HWND hwnd = Start(Presentation::Window);
    // The native close must not take the window away by itself. It becomes a WM_CLOSE in the
    // queue, and the window stays alive and visible until the saver decides.
    qt->NativeWindow(hwnd)->close();
    std::vector<MSG> got = Taken(hwnd);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().message, WM_CLOSE);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(qt->NativeWindow(hwnd)->isVisible());
}

TEST_F(QtBackendTest, TheHiddenCursorIsBlankOverTheSaver) {
    HWND hwnd = Start(Presentation::FullScreen);
    // ShowCursor keeps a counter, and the cursor is hidden while it is below zero. One FALSE and
    // one TRUE therefore bring it back to where it began.
    ShowCursor(FALSE);
    EXPECT_EQ(qt->NativeWindow(hwnd)->cursor().shape(), Qt::BlankCursor);
    ShowCursor(TRUE);
    EXPECT_NE(qt->NativeWindow(hwnd)->cursor().shape(), Qt::BlankCursor);
}

// std::clock counts the processor time of the process, which stands still while the process
// sleeps.
double CpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

TEST_F(QtBackendTest, TheWaitSleepsUntilTheDeadline) {
    Start(Presentation::FullScreen);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    const std::uint64_t deadline = clk::NowMs() + 200;
    // A wait may return early because of other events, so it is repeated until the deadline has
    // passed, as a message loop would do.
    while (clk::NowMs() < deadline)
        qt->WaitForInput(deadline);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The elapsed time is taken from another clock than the deadline, so the bound lies 10 ms
    // below the 200 to allow for rounding.
    EXPECT_GE(elapsed, 0.19);
    EXPECT_LT(CpuSeconds() - cpu, 0.05); // asleep, not spinning
}

TEST_F(QtBackendTest, AReadableDescriptorEndsTheWaitWithAThreadMessage) {
    Start(Presentation::FullScreen);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The byte is written before the wait begins and is not read here, so the descriptor is
    // readable throughout. A backend that reacted only to data arriving during the wait would hang
    // below.
    qt->WakeOnReadable(fds[0]);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    const auto start = std::chrono::steady_clock::now();
    MSG m;
    BOOL got = GetMessageA(&m, nullptr, 0, 0); // no timer: only the descriptor can end it
    EXPECT_EQ(got, 1);
    // The message has no window and means nothing in itself; it only makes GetMessageA return so
    // that the caller can look at what woke it.
    EXPECT_EQ(m.message, WM_NULL);
    EXPECT_EQ(m.hwnd, nullptr);
    // The bound only tells an immediate wake-up from one that came by some other event much later.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(QtBackendTest, AnEndRequestClosesAnOpenMessageBox) {
    HWND hwnd = Start(Presentation::FullScreen);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    qt->WakeOnReadable(fds[0]);
    // The request is already waiting when the box opens. The box runs a loop of its own and nobody
    // clicks it here, so unless the descriptor is watched in that loop too, the call would not
    // return.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    const auto start = std::chrono::steady_clock::now();
    // The answer is IDCANCEL although the box has only an OK button, so a caller can tell being
    // closed from being confirmed, which gives IDOK.
    EXPECT_EQ(MessageBoxA(hwnd, "Failure opening preview!", "Vellium Screen Saver", MB_OK),
              IDCANCEL);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    close(fds[0]);
    close(fds[1]);
}

TEST(VirtualKey, LettersDigitsFunctionKeysAndTheRest) {
    // Letters and digits have their ASCII codes, and the function keys count up from 0x70, so F12
    // is 0x70 + 11 = 0x7B. Return and the keypad's Enter share 0x0D, and a key without a
    // counterpart gives 0.
    const std::vector<std::pair<int, unsigned>> cases = {
        {Qt::Key_A, 0x41},       {Qt::Key_N, 0x4E},      {Qt::Key_Z, 0x5A},
        {Qt::Key_0, 0x30},       {Qt::Key_9, 0x39},      {Qt::Key_F1, 0x70},
        {Qt::Key_F12, 0x7B},     {Qt::Key_Escape, 0x1B}, {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},   {Qt::Key_Space, 0x20},  {Qt::Key_Left, 0x25},
        {Qt::Key_Down, 0x28},    {Qt::Key_Shift, 0x10},  {Qt::Key_Control, 0x11},
        {Qt::Key_Alt, 0x12},     {Qt::Key_Delete, 0x2E}, {Qt::Key_Comma, 0xBC},
        {Qt::Key_unknown, 0x00},
    };
    for (auto [key, vk] : cases)
        EXPECT_EQ(backend::VirtualKey(key), vk) << std::hex << key;
}

} // namespace
