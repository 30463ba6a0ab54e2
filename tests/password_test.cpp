// The password exchange: the system flag of a running saver, the password component of the 9x
// family, the dialog bracket, and the display given back to the desktop and taken again.
#include "host/Password.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Faults.h"
#include "platform/system/System.h"
#include "platform/windowing/Window.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::pair<UINT, UINT>>;

// What the test component saw and answers.
HWND seenWindow = nullptr;
// Count of loaded modules at the moment the component runs. It is 1 in the cases that call it and
// has to be back to 0 once VerifyPassword returns, which shows that the module stays loaded
// exactly as long as it is needed.
int modulesDuringCall = 0;
// A BOOL rather than a bool, so that a case can answer 7 and show that any nonzero value counts as
// a yes.
BOOL answer = FALSE;

// Registered below as the export of the same name. The cast to FARPROC drops the signature, so the
// compiler does not notice if this one stops matching what VerifyPassword calls.
BOOL VerifyScreenSavePwd(HWND hwnd) {
    seenWindow = hwnd;
    modulesDuringCall = sys::LoadedModules();
    return answer;
}

std::vector<UINT> sentMessages;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    sentMessages.push_back(msg);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

struct PasswordTest : ::testing::Test {
    test::DataFolder data;
    std::unique_ptr<Stage> stage;

    // Also called by hand for each row of the verification table, so whatever a row records has to
    // be reset here. The answer is not reset; a test sets it before it verifies.
    void SetUp() override {
        NewStage(640, 480, 8, true);
        seenWindow = nullptr;
        modulesDuringCall = 0;
        sentMessages.clear();
    }
    void TearDown() override { stage.reset(); }

    // A saver in full screen at width x height x bits, its banners loaded, logging into the data
    // folder; without `init` the display is not taken.
    void NewStage(int width, int height, int bits, bool init) {
        // The old stage goes first: make_unique alone would build the new one while the old still
        // lived, and both work on the same globals, such as pSurfaces.
        stage.reset();
        stage = std::make_unique<Stage>(width, height, bits, true, init);
        if (init) pSurfaces->LoadBanners();
        strDataPath = data.Path();
        SetDebugFlag(true);
    }

    HWND Window() const { return stage->hwnd; }
    backend::Headless& Screen() { return backend::DefaultHeadless(); }
    std::string Log() const { return data.Log(); }
    void Use9x() { sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS); }
};

TEST_F(PasswordTest, TheRunningFlagIsSetOnlyOnThe9xFamily) {
    SetScreenSaverRunning(true);
    SetScreenSaverRunning(false);
    // The fixture starts on a platform outside the 9x family, where neither call may reach the
    // system parameters.
    EXPECT_TRUE(sys::ParameterCalls().empty());
    Use9x();
    SetScreenSaverRunning(true);
    SetScreenSaverRunning(false);
    // Each call gives two entries in this order, both carrying the flag: true gives 1 and 1, false
    // gives 0 and 0.
    EXPECT_EQ(sys::ParameterCalls(), (Calls{{SPI_SCREENSAVERRUNNING, 1},
                                            {SPI_SETSCREENSAVEACTIVE, 1},
                                            {SPI_SCREENSAVERRUNNING, 0},
                                            {SPI_SETSCREENSAVEACTIVE, 0}}));
}

TEST_F(PasswordTest, VerifyPasswordAsksTheComponentOnlyOnThe9xFamily) {
    struct Case {
        const char* name;
        bool nt;
        int component; // 0 none, 1 without the export, 2 with it
        BOOL answer;
        // Only a component that was reached and answered FALSE refuses. The NT row answers FALSE
        // too and is still allowed, because nobody asks it.
        bool allowed;
        std::string log;
    };
    for (const Case& c : {
             Case{"NT", true, 2, FALSE, true, "Verifying password\n"},
             Case{"9x without component", false, 0, FALSE, true,
                  "Verifying password\nUnable to load PASSWORD.CPL. Aborting\n"},
             Case{"9x without export", false, 1, FALSE, true,
                  "Verifying password\nUnable to get VerifyPwProc address. Aborting\n"},
             Case{"9x refused", false, 2, FALSE, false,
                  "Verifying password\nAbout to call VerifyPwProc\n"},
             Case{"9x allowed", false, 2, TRUE, true,
                  "Verifying password\nAbout to call VerifyPwProc\n"},
             Case{"9x allowed by any nonzero", false, 2, 7, true,
                  "Verifying password\nAbout to call VerifyPwProc\n"},
         }) {
        SCOPED_TRACE(c.name);
        // A new stage for each row. The data folder is a member of the fixture and stays, so the
        // exact comparison of the log relies on the log starting anew with the setup.
        TearDown();
        SetUp();
        if (!c.nt) Use9x();
        // Loads but exports nothing, so the failure comes at the lookup of the function. The two
        // registrations spell the file name differently, and both have to be found, so the match
        // must ignore case.
        if (c.component == 1) sys::RegisterModule("password.cpl", {});
        if (c.component == 2)
            sys::RegisterModule(
                "Password.Cpl",
                {{"VerifyScreenSavePwd", reinterpret_cast<FARPROC>(&VerifyScreenSavePwd)}});
        answer = c.answer;
        EXPECT_EQ(VerifyPassword(Window()), c.allowed);
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(sys::LoadedModules(), 0) << "unloaded after each verification";
        if (c.component == 2 && !c.nt) {
            EXPECT_EQ(seenWindow, Window());
            EXPECT_EQ(modulesDuringCall, 1);
        } else {
            EXPECT_EQ(seenWindow, nullptr);
        }
    }
}

TEST_F(PasswordTest, TheDialogBracketSendsSetCursor) {
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Recording";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "Recording", "Screen Saver", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
    // Drops what the creation of the window sent, so that only the bracket's own messages are
    // compared.
    sentMessages.clear();
    StartDialog(hwnd);
    EXPECT_TRUE(bInDialog);
    EXPECT_EQ(sentMessages, std::vector<UINT>{WM_SETCURSOR});
    EndDialog(hwnd);
    EXPECT_FALSE(bInDialog);
    EXPECT_EQ(sentMessages, (std::vector<UINT>{WM_SETCURSOR, WM_SETCURSOR}));
    EXPECT_EQ(win::QueueLength(), 0u) << "sent, not posted";
    EXPECT_EQ(Log(), "StartDialog\nEndDialog\n");
}

TEST_F(PasswordTest, LeavingFullScreenGreysTheScreenAndGivesTheDisplayBack) {
    NewStage(640, 480, 32, true);
    Use9x();
    // White on the screen before the call, so that the grey found afterwards can only come from
    // LeaveFullScreen.
    pSurfaces->EraseBackground(0x00FFFFFF, FALSE);
    const std::vector<COLORREF> paper = stage->PaperPixels();
    ASSERT_TRUE(Screen().Exclusive());
    ASSERT_EQ(Screen().Screen().front(), 0xFFFFFFu);
    // Taking the display has already counted calls, so the test compares with this starting value.
    const int modeCalls = faults::Calls(faults::Op::SetDisplayMode);
    std::vector<std::uint32_t> lastShown;
    // Keeps the last frame shown in the saver's mode. Frames presented after the switch are
    // ignored by their width, which works because the desktop is not 640 wide. The lambda refers
    // to a local, so it is removed again after the call.
    Screen().OnPresent([&] {
        if (Screen().ModeWidth() == 640)
            lastShown.assign(Screen().Screen().begin(), Screen().Screen().end());
    });
    LeaveFullScreen(Window());
    Screen().OnPresent(nullptr);
    // The grey reached the screen before the display went back to the desktop.
    ASSERT_EQ(lastShown.size(), 640u * 480u);
    // The first pixel, the last one, and index 320 * 240 = 76800, which is the start of row 120 at
    // 640 pixels a row.
    for (const std::uint32_t pixel : {lastShown.front(), lastShown[320 * 240], lastShown.back()})
        EXPECT_EQ(pixel, 0x5A5A5Au);
    EXPECT_EQ(Screen().ModeWidth(), Screen().ScreenWidth());
    EXPECT_EQ(stage->PaperPixels(), paper) << "the paper copy stays";
    EXPECT_EQ(faults::Calls(faults::Op::SetDisplayMode), modeCalls + 1);
    EXPECT_FALSE(Screen().Exclusive());
    EXPECT_TRUE(bInDialog);
    EXPECT_EQ(Log(), "StartDialog\n");
    EXPECT_EQ(sys::ParameterCalls(),
              (Calls{{SPI_SCREENSAVERRUNNING, 1}, {SPI_SETSCREENSAVEACTIVE, 1}}));
}

TEST_F(PasswordTest, LeavingFullScreenSetsTheDesktopModeAlsoWhenItIsTheSaversOwn) {
    // The saver runs in the desktop's own mode, so the size cannot show whether the mode was set;
    // only the count of calls can.
    NewStage(Screen().ScreenWidth(), Screen().ScreenHeight(), Screen().ScreenBits(), true);
    CDisplayMode* desktop = GetDisplayModeList()->GetDesktopMode();
    ASSERT_NE(desktop, nullptr);
    ASSERT_EQ(desktop->strCaption, pCurrentMode->strCaption);
    const int modeCalls = faults::Calls(faults::Op::SetDisplayMode);
    LeaveFullScreen(Window());
    EXPECT_EQ(faults::Calls(faults::Op::SetDisplayMode), modeCalls + 1);
}

TEST_F(PasswordTest, ReenteringFullScreenTakesTheDisplayAndTheSaversModeAgain) {
    LeaveFullScreen(Window());
    // The surfaces must really be lost here, or the restores below would prove nothing.
    ASSERT_NE(pSurfaces->pFront->IsLost(), DD_OK);
    const int restores = faults::Calls(faults::Op::Restore);
    const int modeCalls = faults::Calls(faults::Op::SetDisplayMode);
    ReenterFullScreen(Window());
    EXPECT_TRUE(Screen().Exclusive());
    EXPECT_EQ(Screen().ModeWidth(), 640);
    EXPECT_EQ(Screen().ModeHeight(), 480);
    EXPECT_EQ(faults::Calls(faults::Op::SetDisplayMode), modeCalls + 1);
    // Front, canvas and the two banners make 4 surfaces, and 4 * 2 = 8 restores.
    EXPECT_EQ(faults::Calls(faults::Op::Restore), restores + 8) << "four surfaces, twice";
    for (LPDIRECTDRAWSURFACE s : {pSurfaces->pFront, pSurfaces->pCanvas, pSurfaces->pSavingBanner,
                                  pSurfaces->pRestoringBanner}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->IsLost(), DD_OK);
    }
    EXPECT_FALSE(bInDialog);
    EXPECT_EQ(Log(), "StartDialog\nEndDialog\n");
}

TEST_F(PasswordTest, WithoutDirectDrawTheBracketStillRuns) {
    // No display is taken, so both calls have to cope with a null pDirectDraw and still switch
    // bInDialog.
    NewStage(640, 480, 8, false);
    ASSERT_EQ(pSurfaces->pDirectDraw, nullptr);
    LeaveFullScreen(Window());
    EXPECT_TRUE(bInDialog);
    ReenterFullScreen(Window());
    EXPECT_FALSE(bInDialog);
    const std::string log = Log();
    // Compares from the bracket's first line on, since the setup may have logged before it. If
    // that line is missing, find gives npos and substr throws, which fails the test.
    EXPECT_EQ(log.substr(log.find("StartDialog")), "StartDialog\nEndDialog\n");
}

} // namespace
