// The saver's window procedure on the headless backend and the virtual clock: start-up, the tick
// timer and the ignore period, the input filter, the close protocol with its password exchange,
// and teardown, driven by injected input through the framework's message loop.
#include "host/SaverProc.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/System.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using test::RenderFileBuilder;

constexpr WPARAM kKeyA = 0x41;
constexpr WPARAM kKeyN = 0x4E;
constexpr WPARAM kEscape = 0x1B;

// A drawing of many short strokes, so that it lasts several seconds of ticks.
std::string LongDrawing() {
    RenderFileBuilder b = RenderFileBuilder::Plain(320, 240).SetColor(0, 0x00204080).SetPenSize(1);
    for (int i = 0; i < 400; ++i) {
        const WORD y = WORD(10 + (i % 200));
        b.Stroke({{20, y}, {24, y}});
    }
    return b.Bytes();
}

// A drawing of two strokes: over after a few ticks.
std::string ShortDrawing() {
    return RenderFileBuilder::Plain(320, 240)
        .SetColor(0, 0x00000080)
        .Stroke({{10, 10}, {30, 10}})
        .Stroke({{10, 20}, {30, 20}})
        .Bytes();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// The password component of the 9x family that tests provide: it answers from `answers` in
// turn (the last one again when they run out) and can run `during` while its dialog is up.
struct PasswordComponent {
    std::vector<BOOL> answers;
    int calls = 0;
    std::function<void(HWND)> during;
};
PasswordComponent* component = nullptr;

BOOL VerifyScreenSavePwd(HWND hwnd) {
    const std::size_t i = std::size_t(component->calls++);
    if (component->during) component->during(hwnd);
    return component->answers[std::min(i, component->answers.size() - 1)];
}

struct SaverTest : test::SaverWindowTest {
    void TearDown() override {
        component = nullptr;
        SaverWindowTest::TearDown();
    }

    std::string Log() const { return data->Log(); }

    // Settings lines of [Configuration] (the debug log is always on), the given drawings, then
    // the full-screen window as the framework makes it.
    void Start(const std::string& configuration = "", bool withDrawing = true) {
        data->Settings("Debug=1\n" + configuration);
        if (withDrawing) data->Put("a.rdr", LongDrawing());
        Open();
    }

    void RunTo(std::uint64_t untilMs) {
        RunUntil([] { return false; }, untilMs);
    }
    bool RunToState(int state, std::uint64_t untilMs) {
        return RunUntil([state] { return drawState == state; }, untilMs);
    }

    void Input(std::uint64_t atMs, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        Screen().ScheduleInput(atMs, hwnd, msg, wp, lp);
    }
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(hwnd, msg, wp, lp); }
    // The 9x family with a password component that gives these answers.
    void Use9xPassword(PasswordComponent& c) {
        component = &c;
        sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
        sys::RegisterModule("PASSWORD.CPL", {{"VerifyScreenSavePwd",
                                              reinterpret_cast<FARPROC>(&VerifyScreenSavePwd)}});
    }
    // The log from the first occurrence of `line` on.
    std::string LogFrom(const std::string& line) const {
        const std::string log = Log();
        const std::size_t at = log.find(line);
        return at == std::string::npos ? std::string() : log.substr(at);
    }
    // Past the ignore period of 5 seconds: a tick has seen 6 seconds after tStart.
    void PastIgnorePeriod() {
        RunUntil([] { return bCloseAllowed; }, Now() + 10000);
        ASSERT_TRUE(bCloseAllowed);
    }
};

TEST_F(SaverTest, StartUpBuildsThePlaybackObjectsAndStartsTheTickTimer) {
    Start();
    EXPECT_EQ(LogFrom("WM_CREATE\n"), "WM_CREATE\nInitDisplayModes\nDisplay Mode from .ini: \n"
                                      "Display Mode: 640x480 - 256 Colors (8-bit)\n");
    EXPECT_NE(pFileList, nullptr);
    EXPECT_NE(pPaper, nullptr);
    ASSERT_NE(pSurfaces, nullptr);
    EXPECT_EQ(pSurfaces->pDirectDraw, nullptr) << "the display is taken by the first drawing";
    ASSERT_NE(pCurrentMode, nullptr);
    EXPECT_GT(GetDisplayModeList()->GetCount(), 1);
    EXPECT_TRUE(IsTopmost(hwnd));
    EXPECT_TRUE(bFirstTime);
    EXPECT_EQ(ptFirstMouse, (POINT{-1, -1}));
    EXPECT_FALSE(bCloseAllowed);
    EXPECT_EQ(tStart, clk::Seconds());

    // The palette buffer holds a 3-3-2 colour cube until a drawing brings its own.
    ASSERT_NE(pLogPalette, nullptr);
    EXPECT_EQ(pLogPalette[0], 0);
    EXPECT_EQ(pLogPalette[2], 0) << "zero entries";
    const auto entry = [](int i) {
        const BYTE* e = pLogPalette + 4 + 4 * i;
        return std::vector<int>{e[0], e[1], e[2], e[3]};
    };
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(entry(255), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(entry(0b01010110), (std::vector<int>{72, 182, 170, 0}));
    EXPECT_EQ(entry(0b00100101), (std::vector<int>{36, 36, 85, 0}));
    EXPECT_EQ(pLogPalette[1028] | pLogPalette[1031], 0);

    // The first tick comes after 20 ms and takes the display.
    EXPECT_EQ(Count(Log(), "State: DS_START\n"), 0u);
    ASSERT_TRUE(RunUntil([&] { return Count(Log(), "State: DS_START\n") == 1; }, 1000));
    EXPECT_EQ(Now(), 20u);
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_TRUE(Screen().Exclusive());
    EXPECT_EQ(Screen().ModeWidth(), 640);
    EXPECT_EQ(Screen().ModeHeight(), 480);
}

TEST_F(SaverTest, TheDisplayModeSettingChoosesTheMode) {
    struct Case {
        int screenWidth, screenHeight;
        std::string setting, mode;
    };
    for (const Case& c : {
             Case{1280, 1024, "800x600 - True Color (24-bit)", "800x600 - True Color (24-bit)"},
             Case{1280, 1024, "1024x768 - High Color (16-bit)", "1024x768 - High Color (16-bit)"},
             Case{1280, 1024, "800x600 - true color (24-bit)", "640x480 - 256 Colors (8-bit)"},
             Case{1280, 1024, "4000x3000 - True Color (24-bit)", "640x480 - 256 Colors (8-bit)"},
             // No mode of the driver is one the saver uses: the desktop's own.
             Case{600, 400, "", "600x400 - True Color (32-bit)"},
         }) {
        SCOPED_TRACE(c.setting);
        ResetAllGlobals();
        backend::DefaultHeadless() = backend::Headless(c.screenWidth, c.screenHeight, 32);
        Start("DisplayMode=" + c.setting + "\n");
        EXPECT_EQ(LogFrom("WM_CREATE\n"), "WM_CREATE\nInitDisplayModes\nDisplay Mode from .ini: " +
                                              c.setting + "\nDisplay Mode: " + c.mode + "\n");
        ASSERT_NE(pCurrentMode, nullptr);
        EXPECT_EQ(pCurrentMode->strCaption, c.mode);
        // The saver draws in that mode.
        ASSERT_TRUE(RunToState(DS_DRAWING, 1000));
        EXPECT_EQ(Screen().ModeWidth(), pCurrentMode->iWidth);
        EXPECT_EQ(Screen().ModeHeight(), pCurrentMode->iHeight);
    }
}

TEST_F(SaverTest, AKeyInTheIgnorePeriodIsRefused) {
    Start();
    Input(3000, WM_KEYDOWN, kKeyA);
    Input(5900, WM_KEYDOWN, kKeyA);
    RunTo(5950);
    ASSERT_FALSE(quit);
    EXPECT_FALSE(bCloseAllowed);
    EXPECT_EQ(Count(Log(), "WM_CLOSE...\n    !OK to WM_CLOSE\n"), 2u);
    EXPECT_EQ(Count(Log(), "WM_MYCLOSE"), 0u);
    EXPECT_EQ(drawState, DS_DRAWING) << "the saver runs on";

    // The first tick that sees 6 whole seconds after tStart ends the ignore period.
    const std::time_t start = tStart;
    bool early = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            early = early || (bCloseAllowed && Now() < 6000);
            return bCloseAllowed;
        },
        8000));
    EXPECT_FALSE(early);
    EXPECT_EQ(clk::Seconds() - start, 6);
    EXPECT_FALSE(bRefuseClose);
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    EXPECT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(Count(Log(), "WM_MYCLOSE: First MyClose\n"), 1u);
}

// One stroke that lasts far beyond the ignore period: its frames read the key, and the close
// is accepted there, not only at the next tick.
TEST_F(SaverTest, AKeyAfterTheIgnorePeriodClosesInTheMiddleOfOneLongStroke) {
    std::vector<test::RenderPoint> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({WORD(20 + (i % 2) * 280), WORD(20 + (i / 2) % 200)});
    data->Put("a.rdr", RenderFileBuilder::Plain(320, 240).SetPenSize(1).Stroke(points).Bytes());
    Start("Magic=5\n", false);
    ASSERT_TRUE(RunToState(DS_DRAWING, 2000));
    Input(8000, WM_KEYDOWN, kKeyA);
    EXPECT_TRUE(RunToEnd(9000)) << "the key waited for the stroke's end";
    EXPECT_EQ(Count(Log(), "    !OK to WM_CLOSE\n"), 0u);
    EXPECT_EQ(Count(Log(), "State: DS_DRAWING\n"), 1u) << "the close came inside the first stroke";
}

TEST_F(SaverTest, AnyOtherKeyOrAButtonClosesAfterTheIgnorePeriodAlsoWithIgnoreMouse) {
    struct Input {
        UINT msg;
        WPARAM wp;
    };
    for (const char* configuration : {"", "IgnoreMouse=1\n"}) {
        for (const Input in :
             {Input{WM_KEYDOWN, kKeyA}, Input{WM_KEYDOWN, kEscape}, Input{WM_LBUTTONDOWN, 0},
              Input{WM_RBUTTONDOWN, 0}, Input{WM_MBUTTONDOWN, 0}}) {
            SCOPED_TRACE(testing::Message() << configuration << " message " << in.msg);
            TearDown();
            SetUp();
            Start(configuration);
            RunTo(3000);
            EXPECT_EQ(bIgnoreMouse, configuration[0] != '\0');
            SaverTest::Input(Now() + 10, in.msg, in.wp);
            RunTo(4000);
            EXPECT_FALSE(quit);
            EXPECT_EQ(Count(Log(), "    !OK to WM_CLOSE\n"), 1u);
            PastIgnorePeriod();
            SaverTest::Input(Now() + 10, in.msg, in.wp);
            EXPECT_TRUE(RunToEnd(Now() + 2000));
            EXPECT_EQ(Count(Log(), "WM_MYCLOSE: We're done!\n"), 1u);
        }
    }
}

TEST_F(SaverTest, TheNKeyStartsTheNextDrawingInEveryStateAndNeverCloses) {
    // In the ignore period, while drawing after it, and in the pause between drawings.
    for (const int when : {0, 1, 2}) {
        SCOPED_TRACE(when);
        TearDown();
        SetUp();
        data->Put("b.rdr", ShortDrawing());
        Start("Delay=60\nRandomOrder=0\n");
        if (when == 0) {
            ASSERT_TRUE(RunToState(DS_DRAWING, 1000));
        } else if (when == 1) {
            PastIgnorePeriod();
        } else {
            ASSERT_TRUE(RunToState(DS_PAUSING, 60000));
        }
        const std::string drawing = strRenderFile;
        const int state = drawState;
        EXPECT_EQ(Send(WM_KEYDOWN, kKeyN), 0);
        EXPECT_EQ(drawState, DS_START);
        EXPECT_EQ(win::QueueLength(), 0u) << "no WM_CLOSE posted";
        // The next tick starts the next drawing at once.
        ASSERT_TRUE(RunUntil([&] { return strRenderFile != drawing; }, Now() + 1000))
            << "from state " << state;
        EXPECT_EQ(Count(Log(), "WM_CLOSE"), 0u);
        EXPECT_FALSE(quit);
    }
}

TEST_F(SaverTest, TheNKeyDuringACloseOrAfterARefusedPasswordDoesNotClose) {
    PasswordComponent c{{FALSE}};
    Use9xPassword(c);
    Start();
    PastIgnorePeriod();
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_EQ(Send(WM_KEYDOWN, kKeyN), 0);
    EXPECT_EQ(drawState, DS_START);
    RunUntil([&] { return c.calls == 1 && !bInDialog; }, Now() + 2000);
    ASSERT_EQ(c.calls, 1);
    // Resumed: the new drawing starts, N moves on to the next one, nothing closes.
    ASSERT_TRUE(RunToState(DS_DRAWING, Now() + 1000));
    EXPECT_EQ(Send(WM_KEYDOWN, kKeyN), 0);
    EXPECT_EQ(drawState, DS_START);
    ASSERT_TRUE(RunToState(DS_DRAWING, Now() + 1000));
    EXPECT_EQ(Count(Log(), "WM_CLOSE...\n"), 1u);
    EXPECT_EQ(c.calls, 1);
}

TEST_F(SaverTest, TheMouseFilter) {
    Start();
    PastIgnorePeriod();
    // The first movement is stored and passed on; at exactly its position again it is dropped.
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 200)), 0);
    EXPECT_EQ(ptFirstMouse, (POINT{100, 200}));
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 200)), 0);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(102, 201)), 0);
    RunTo(Now() + 200);
    EXPECT_FALSE(quit);
    EXPECT_EQ(Count(Log(), "WM_CLOSE"), 0u);
    EXPECT_EQ(ptFirstMouse, (POINT{100, 200}));
    // More than 4 pixels of travel closes the saver.
    Input(Now() + 10, WM_MOUSEMOVE, 0, MAKELPARAM(110, 205));
    EXPECT_TRUE(RunToEnd(Now() + 2000));
}

TEST_F(SaverTest, MouseCoordinatesAreUnsignedWords) {
    Start();
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(-1, -1)), 0);
    EXPECT_EQ(ptFirstMouse, (POINT{65535, 65535})) << "a position, not the mark of none";
}

TEST_F(SaverTest, WithIgnoreMouseNoMovementCloses) {
    Start("IgnoreMouse=1\n");
    PastIgnorePeriod();
    for (int i = 0; i < 10; ++i)
        Input(Now() + 10 + 10 * std::uint64_t(i), WM_MOUSEMOVE, 0, MAKELPARAM(50 * i, 40 * i));
    RunTo(Now() + 1000);
    EXPECT_FALSE(quit);
    EXPECT_EQ(Count(Log(), "WM_CLOSE"), 0u);
    EXPECT_EQ(ptFirstMouse, (POINT{-1, -1}));
}

TEST_F(SaverTest, ASecondCloseDuringACloseIsIgnoredAndMovementNoLongerPassesOn) {
    Start();
    PastIgnorePeriod();
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)), 0);
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_TRUE(bRefuseClose);
    EXPECT_EQ(Send(WM_CLOSE), 0);
    // Passed on, this would make the framework post one more close request.
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 300)), 0);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(Count(Log(), "WM_CLOSE...\n"), 2u);
    EXPECT_EQ(Count(Log(), "WM_CLOSE...\n    ignore WM_CLOSE\n"), 1u);
    EXPECT_EQ(Count(Log(), "WM_MYCLOSE: First MyClose\n"), 1u);
    EXPECT_EQ(Count(Log(), "WM_MYCLOSE: We're done!\n"), 1u);
    EXPECT_EQ(Count(Log(), "ScreenSaverProc - WM_DESTROY\n"), 1u);
}

TEST_F(SaverTest, AFullCloseLogsItsStepsInOrder) {
    Start();
    PastIgnorePeriod();
    ASSERT_EQ(drawState, DS_DRAWING);
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 5000));
    const std::string bytes = data->Get("debug.txt");
    EXPECT_EQ(bytes.substr(bytes.find("WM_CLOSE...")), "WM_CLOSE...\r\n"
                                                       "SaveDrawingState\r\n"
                                                       "Compressing Colors\r\n"
                                                       "Done Compressing Colors\r\n"
                                                       "WM_MYCLOSE: First MyClose\r\n"
                                                       "WM_MYCLOSE: We're done!\r\n"
                                                       "About to verify password\r\n"
                                                       "StartDialog\r\n"
                                                       "Verifying password\r\n"
                                                       "ScreenSaverProc - WM_DESTROY\r\n"
                                                       "Restoring Cooperative Level\r\n"
                                                       "CleanUp\r\n"
                                                       "Deleting filelist\r\n"
                                                       "Deleting Paper\r\n"
                                                       "Deleting Surfaces\r\n"
                                                       "Releasing DD  Object\r\n"
                                                       "Palette\r\n"
                                                       "Setting Cursor\r\n"
                                                       "Freeing display modes\r\n");
    // The drawing was saved, the drawn map stored, everything released; the window itself is
    // left to the end of the process.
    EXPECT_TRUE(data->Has("state.dat"));
    EXPECT_TRUE(data->Has("Random.lst"));
    EXPECT_EQ(pFileList, nullptr);
    EXPECT_EQ(pPaper, nullptr);
    EXPECT_EQ(pSurfaces, nullptr);
    EXPECT_EQ(pLogPalette, nullptr);
    EXPECT_EQ(pCurrentMode, nullptr);
    EXPECT_FALSE(Screen().Exclusive());
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(sys::ParameterCalls().empty()) << "the NT family sets no system parameter";
}

TEST_F(SaverTest, MonitorPowerSavesADrawingInProgressAndIdles) {
    Start();
    ASSERT_TRUE(RunToState(DS_DRAWING, 1000));
    RunTo(Now() + 300);
    ASSERT_EQ(drawState, DS_DRAWING);
    const std::size_t before = Log().size();
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2), 0);
    EXPECT_TRUE(
        StartsWith(Log().substr(before), "WM_SYSCOMMAND\nSC_MONITORPOWER\nSaveDrawingState\n"));
    EXPECT_TRUE(data->Has("state.dat"));
    EXPECT_TRUE(bStateSaved);
    EXPECT_EQ(drawState, DS_IDLE);
    // The saver idles on and closes as ever, without saving again.
    PastIgnorePeriod();
    EXPECT_EQ(drawState, DS_IDLE);
    const std::string saved = data->Get("state.dat");
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(data->Get("state.dat"), saved);
}

TEST_F(SaverTest, MonitorPowerDuringAPauseLeavesThePlaybackAlone) {
    data->Put("a.rdr", ShortDrawing());
    Start("Delay=30\n", false);
    ASSERT_TRUE(RunToState(DS_PAUSING, 5000));
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MONITORPOWER | 0x3, 1), 0);
    EXPECT_EQ(Count(Log(), "SC_MONITORPOWER\n"), 1u);
    EXPECT_FALSE(data->Has("state.dat"));
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(drawState, DS_PAUSING);
}

TEST_F(SaverTest, OtherSystemCommandsAndDeactivationDoNothing) {
    Start();
    PastIgnorePeriod();
    for (const WPARAM command : {SC_SCREENSAVE, SC_CLOSE, WPARAM(0xF100), WPARAM(0xF020)}) {
        SCOPED_TRACE(command);
        const std::size_t before = Log().size();
        EXPECT_EQ(Send(WM_SYSCOMMAND, command), 0);
        EXPECT_EQ(Log().substr(before), "WM_SYSCOMMAND\n");
    }
    EXPECT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
    EXPECT_EQ(Send(WM_ACTIVATE, 0), 0);
    RunTo(Now() + 500);
    EXPECT_FALSE(quit);
    EXPECT_EQ(Count(Log(), "WM_CLOSE"), 0u);
    EXPECT_EQ(drawState, DS_DRAWING);
}

TEST_F(SaverTest, TheFrameworksPasswordRequestIsAnsweredWithoutVerifying) {
    Start();
    EXPECT_EQ(Send(SCRM_VERIFYPW), 0);
    EXPECT_EQ(LogFrom("SCRM_VERIFYPW"), "SCRM_VERIFYPW\n");
}

TEST_F(SaverTest, SetCursorHidesTheCursorAndCleanUpShowsTheOneBefore) {
    Start();
    ASSERT_FALSE(win::CursorHidden());
    EXPECT_EQ(Send(WM_SETCURSOR), 0);
    EXPECT_TRUE(win::CursorHidden());
    EXPECT_EQ(hPrevCursor, LoadCursorA(nullptr, IDC_ARROW));
    CleanUp();
    EXPECT_FALSE(win::CursorHidden());
}

TEST_F(SaverTest, ATickIntervalOfZeroOrLessStillTicks) {
    for (const char* speed : {"HandSpeed=101\n", "HandSpeed=150\n", "HandSpeed=100\n"}) {
        SCOPED_TRACE(speed);
        TearDown();
        SetUp();
        Start(speed);
        RunTo(2000);
        EXPECT_LE(iTickInterval, 1);
        EXPECT_GT(Count(Log(), "State: DS_DRAWING\n"), 5u);
    }
}

TEST_F(SaverTest, ARefusedPasswordResumesWithANewDrawingAndTheNextCloseSavesAgain) {
    PasswordComponent c{{FALSE, TRUE}};
    Use9xPassword(c);
    Start();
    PastIgnorePeriod();
    ASSERT_EQ(drawState, DS_DRAWING);
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunUntil([&] { return c.calls == 1 && !bInDialog; }, Now() + 2000));
    const std::string firstSave = data->Get("state.dat");
    ASSERT_FALSE(firstSave.empty());

    // Back in full screen, in the saver's own mode, with a new drawing to come.
    EXPECT_FALSE(bClosing);
    EXPECT_FALSE(bCloseAllowed);
    EXPECT_TRUE(bRefuseClose);
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(drawState, DS_START);
    EXPECT_EQ(pSurfaces->bAbort, 0);
    EXPECT_TRUE(Screen().Exclusive());
    EXPECT_EQ(Screen().ModeWidth(), 640);
    EXPECT_EQ(pSurfaces->pFront->IsLost(), DD_OK);
    EXPECT_NE(LogFrom("About to call VerifyPwProc\n").find("EndDialog\n"), std::string::npos);
    // Until the next tick, input cannot close it.
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_TRUE(
        StartsWith(LogFrom("EndDialog\n"), "EndDialog\nWM_CLOSE...\n    ignore WM_CLOSE\n"));

    // The next tick finds the ignore period over at once and starts a new drawing.
    const std::size_t starts = Count(Log(), "State: DS_START\n");
    ASSERT_TRUE(RunUntil([] { return drawState == DS_DRAWING; }, Now() + 1000));
    EXPECT_TRUE(bCloseAllowed);
    EXPECT_FALSE(bRefuseClose);
    EXPECT_EQ(Count(Log(), "State: DS_START\n"), starts + 1);
    RunTo(Now() + 300);

    // The next close saves the drawing now on screen and, allowed, ends the saver.
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(Count(Log(), "\nCompressing Colors\n"), 2u);
    EXPECT_NE(data->Get("state.dat"), firstSave);
    EXPECT_EQ(Count(Log(), "EndDialog\n"), 1u);
    EXPECT_EQ(sys::LoadedModules(), 0);
}

TEST_F(SaverTest, AnAllowedPasswordEndsTheSaverInsideTheDialog) {
    PasswordComponent c{{TRUE}};
    Use9xPassword(c);
    Start();
    PastIgnorePeriod();
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(c.calls, 1);
    const std::string log = LogFrom("About to verify password\n");
    EXPECT_TRUE(StartsWith(log, "About to verify password\nStartDialog\nVerifying password\n"
                                "About to call VerifyPwProc\nScreenSaverProc - WM_DESTROY\n"));
    EXPECT_EQ(Count(Log(), "EndDialog"), 0u);
    // 9x: running at start, again before the dialog, and off at the end.
    const std::vector<std::pair<UINT, UINT>> calls = sys::ParameterCalls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls.front(), (std::pair<UINT, UINT>{SPI_SCREENSAVERRUNNING, 1}));
    EXPECT_EQ(calls[calls.size() - 2], (std::pair<UINT, UINT>{SPI_SCREENSAVERRUNNING, 0}));
    EXPECT_EQ(calls.back(), (std::pair<UINT, UINT>{SPI_SETSCREENSAVEACTIVE, 0}));
}

TEST_F(SaverTest, Without9xPasswordComponentTheSaverEnds) {
    sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    Start();
    PastIgnorePeriod();
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_NE(LogFrom("Verifying password\n").find("Unable to load PASSWORD.CPL. Aborting\n"),
              std::string::npos);
}

TEST_F(SaverTest, MessagesWhileThePasswordDialogIsUpAreAbsorbed) {
    PasswordComponent c{{TRUE}};
    c.during = [](HWND w) {
        SendMessageA(w, WM_MYCLOSE, 0, 0);
        SendMessageA(w, WM_CLOSE, 0, 0);
        SendMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(400, 400));
    };
    Use9xPassword(c);
    Start();
    PastIgnorePeriod();
    Input(Now() + 10, WM_KEYDOWN, kKeyA);
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_NE(LogFrom("About to call VerifyPwProc\n")
                  .find("WM_MYCLOSE: We're done!\nAbout to verify password\nWhat the...\n"
                        "WM_CLOSE...\n    ignore WM_CLOSE\nScreenSaverProc - WM_DESTROY\n"),
              std::string::npos);
    EXPECT_EQ(c.calls, 1);
}

TEST_F(SaverTest, WithoutASurfaceManagerTheCloseEndsWithoutAPassword) {
    PasswordComponent c{{FALSE}};
    Use9xPassword(c);
    Start();
    PastIgnorePeriod();
    EXPECT_EQ(Send(WM_CLOSE), 0);
    // The tick timer has stopped: nothing uses the surface manager any more.
    delete pSurfaces;
    pSurfaces = nullptr;
    ASSERT_TRUE(RunToEnd(Now() + 2000));
    EXPECT_EQ(c.calls, 0);
    EXPECT_NE(Log().find("WM_MYCLOSE: We're done!\nScreenSaverProc - WM_DESTROY\n"),
              std::string::npos);
}

} // namespace
