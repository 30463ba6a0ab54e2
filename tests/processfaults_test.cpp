// The saver's process among others and under faults of its display: one saver per user and
// display, what a refused start says, and an orderly end when the display goes away or the
// process is ended from below the message loop.
#include "platform/scrnsave/ScrnSave.h"

#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// The headless screen of a named display, with a look at every wait of the loop.
class FaultScreen : public backend::Headless {
  public:
    FaultScreen() : Headless(1024, 768, 32) {}
    std::string DisplayName() const override { return display; }
    // The hook runs before the real wait, so a test can end the run, lose the display or exit the
    // process from the place where the saver would be asleep. A count of 0 shows that the loop was
    // never entered.
    bool WaitForInput(std::uint64_t deadlineMs) override {
        ++waits;
        if (onWait) onWait();
        return Headless::WaitForInput(deadlineMs);
    }
    // The text on stderr is the trace that the exit test looks for, since the process that prints
    // it is gone by then.
    void Abandon() override { std::fputs("backend abandoned\n", stderr); }

    std::string display;
    // It may stay empty, in which case the wait is only counted.
    std::function<void()> onWait;
    int waits = 0;
};

// A drawing of many short strokes, so that a run stands inside one for a while.
void PutDrawing(const test::DataFolder& data) {
    test::RenderFileBuilder file = test::RenderFileBuilder::Pressure(600, 450);
    file.FillPaper().SetColor(0, 0x00204A87).SetBrush(1).SetPenSize(3);
    // The strokes lie 9 rows apart, from y = 40 to 40 + 9 * 39 = 391, inside the 450 rows of the
    // picture.
    for (WORD i = 0; i < 40; ++i) {
        const WORD y = WORD(40 + 9 * i);
        file.Stroke({{60, y}, {test::WithPressure(200, 9), y}, {test::WithPressure(340, 12), y}});
    }
    ASSERT_TRUE(file.WriteTo(data.File("lines.rdr")));
}

class ProcessFaultsTest : public ::testing::Test {
  protected:
    // The backend is set last, after the globals and the saver's own state are back at their
    // start. The virtual clock keeps the delays of a run from costing real time.
    void SetUp() override {
        ResetAllGlobals();
        scrnsave::Reset();
        clk::UseVirtual();
        backend::Set(&screen);
    }
    // The screen is a member of the fixture and dies after this, so the backend pointer is cleared
    // first.
    void TearDown() override {
        backend::Set(nullptr);
        scrnsave::Reset();
        ResetAllGlobals();
    }

    int Run(std::vector<std::string> args) {
        return scrnsave::Run(scrnsave::ParseCommandLine(args, nullptr));
    }

    // Holds the lock of a display as another saver would; -1 when it cannot.
    int HoldLock(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A flock belongs to the open file description and not to the process. The lock taken here
        // therefore conflicts with the saver's own open of the same file, though both run in one
        // process. LOCK_NB makes a lock that is already held fail at once instead of blocking the
        // test.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;
        }
        // The caller owns the descriptor, and closing it releases the lock.
        return fd;
    }

    test::DataFolder data{"Debug=1\nMagic=5\nDelay=1\n"};
    // Points the runtime folder at the test's temporary one, so the locks made by HoldLock and by
    // the saver meet there and not in the user's own folder. It reads data.tmp and so must be
    // declared after data.
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", data.tmp.Path()};
    FaultScreen screen;
};

TEST(ScreenLockName, AnyDisplayNameIsOnePlainFileNameOfItsOwn) {
    EXPECT_EQ(scrnsave::ScreenLockName(""), "vellium-screen.lock");
    EXPECT_EQ(scrnsave::ScreenLockName(":0.0"), "vellium-screen-%3A0.0.lock");
    EXPECT_EQ(scrnsave::ScreenLockName("offscreen"), "vellium-screen-offscreen.lock");
    EXPECT_EQ(scrnsave::ScreenLockName(":1.0", "vellium-screen-1000"),
              "vellium-screen-1000-%3A1.0.lock");
    // This name and the same with a 'y' added differ only beyond the length limit, so plain
    // cutting would give both the same file.
    const std::string longName(300, 'x');
    // "a/b", "a%2Fb" and "a%2fb" must stay apart, so the escape sign itself has to be escaped.
    // With three characters for each '%', 21 of them and an 'x' make exactly 64, while 64 of them
    // would make 192.
    const std::vector<std::string> names = {":0.0",
                                            ":1.0",
                                            "host:0.0",
                                            "../../../etc/passwd",
                                            "/tmp/.X11-unix/X0",
                                            "a/b",
                                            "a%2Fb",
                                            "a%2fb",
                                            "..",
                                            ".",
                                            "~",
                                            "\n\t\x7f\xff",
                                            "wayland:wayland-0",
                                            longName,
                                            longName + "y",
                                            std::string(64, '%'),
                                            std::string(21, '%') + "x"};
    std::set<std::string> seen;
    for (const std::string& display : names) {
        const std::string name = scrnsave::ScreenLockName(display);
        EXPECT_EQ(name.find('/'), std::string::npos) << display;
        EXPECT_EQ(name.rfind("vellium-screen-", 0), 0u) << display;
        // The prefix has 15 characters, the part made from the display at most 64 and ".lock" 5.
        EXPECT_LE(name.size(), 15u + 64u + 5u) << display;
        for (unsigned char c : name)
            EXPECT_TRUE(c > ' ' && c < 0x7F) << display;
        EXPECT_TRUE(seen.insert(name).second) << display << " shares " << name;
    }
}

struct LockCase {
    const char* held;    // the display another saver covers
    const char* running; // the display of this start
    bool refused;
    const char* said;
};

TEST_F(ProcessFaultsTest, ASaverStandsAsideOnlyForAnotherOnTheSameDisplayAndSaysSo) {
    const LockCase cases[] = {
        {":1.0", ":2.0", false, ""},
        {":1.0", ":1.0", true,
         "vellium: another Vellium already covers display :1.0; this one ends\n"},
        {"", "", true, "vellium: another Vellium already covers the screen; this one ends\n"},
        {"", ":1.0", false, ""},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " held, starting on " + c.running);
        // All cases share one fixture, so what the last start found out about the lock and its
        // count of waits are cleared first.
        scrnsave::Reset();
        screen.waits = 0;
        screen.display = c.running;
        // A saver that does start is told to end at its first wait. It returns 0 just as a refused
        // one does, so the checks below tell the two apart by ScreenHeldElsewhere, the count of
        // waits and the message.
        screen.onWait = [] { scrnsave::RequestEnd(); };
        const int other = HoldLock(data.tmp.File(scrnsave::ScreenLockName(c.held)));
        ASSERT_GE(other, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run({"/s"}), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        // Releases the lock before the next case, which may need the same name.
        close(other);
        EXPECT_EQ(scrnsave::ScreenHeldElsewhere(), c.refused);
        EXPECT_EQ(screen.waits == 0, c.refused);
        EXPECT_EQ(said, c.said);
    }
}

TEST_F(ProcessFaultsTest, OnlyARegularFileOfTheUsersOwnAtTheNameIsTheLock) {
    const std::string name = data.tmp.File("vellium-screen.lock");
    // A lock held elsewhere, and a link to it where this saver's belongs.
    const std::string elsewhere = data.tmp.File("elsewhere.lock");
    const int other = HoldLock(elsewhere);
    ASSERT_GE(other, 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), name.c_str()), 0);
    // If the saver followed the link it would find the lock held and stand aside; that it reaches
    // a wait shows that it did not.
    screen.onWait = [] { scrnsave::RequestEnd(); };
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_FALSE(scrnsave::ScreenHeldElsewhere());
    EXPECT_GT(screen.waits, 0);
    close(other);

    // A held file of another user's at the name.
    ASSERT_EQ(unlink(name.c_str()), 0);
    const int foreign = HoldLock(name);
    ASSERT_GE(foreign, 0);
    // Giving a file to another user needs root. Without it the rest is skipped, but the part with
    // the link has run by then. GTEST_SKIP returns from the test, so the descriptor is closed
    // before it.
    if (fchown(foreign, 65534, 65534) != 0) {
        close(foreign);
        GTEST_SKIP() << "only root gives a file away";
    }
    scrnsave::Reset();
    screen.waits = 0;
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_FALSE(scrnsave::ScreenHeldElsewhere());
    EXPECT_GT(screen.waits, 0);
    close(foreign);
}

struct LostCase {
    const char* name;
    bool insideCommand; // the loss is seen in a wait inside a stroke
};

TEST_F(ProcessFaultsTest, ADisplayThatGoesEndsInOrderWithStatusOne) {
    PutDrawing(data);
    for (const LostCase& c :
         {LostCase{"between ticks", false}, LostCase{"inside a stroke", true}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so the second case repeats its steps here.
        ResetAllGlobals();
        scrnsave::Reset();
        clk::UseVirtual();
        backend::Set(&screen);
        // The files left by the first case would satisfy the checks of the second, so they are
        // removed.
        std::remove(data.File("state.dat").c_str());
        std::remove(data.File("Random.lst").c_str());
        int seen = 0;
        bool lost = false;
        screen.onWait = [&] {
            // Waits of the wrong kind are passed over, and the display goes at the third that
            // fits, when the drawing is under way. Once lost is set the hook does nothing more, so
            // the loss is reported a single time.
            if (lost || drawState != DS_DRAWING || bInCommand != c.insideCommand || ++seen < 3)
                return;
            lost = true;
            scrnsave::DisplayLost();
        };
        EXPECT_EQ(Run({"/s"}), 1);
        EXPECT_TRUE(lost);
        EXPECT_TRUE(data.Has("state.dat"));
        EXPECT_TRUE(data.Has("Random.lst"));
        EXPECT_NE(data.Log().find("SaveDrawingState"), std::string::npos);
    }
}

TEST_F(ProcessFaultsTest, AnExitFromBelowTheLoopFirstSavesTheDrawingAndTheDrawnMap) {
    PutDrawing(data);
    int seen = 0;
    // As Qt's X platform does when its server has gone: exit from inside a wait.
    screen.onWait = [&] {
        // std::exit runs the exit handlers but does not unwind the stack, so nothing that relies
        // on the loop returning can do the saving.
        if (drawState == DS_DRAWING && !bInCommand && ++seen == 3) std::exit(1);
    };
    // EXPECT_EXIT runs the saver in a child process. The files and the log it leaves on disk are
    // all that the parent can check afterwards.
    EXPECT_EXIT(Run({"/s"}), testing::ExitedWithCode(1), "backend abandoned");
    EXPECT_TRUE(data.Has("state.dat"));
    EXPECT_TRUE(data.Has("Random.lst"));
    EXPECT_NE(data.Log().find("CleanUp"), std::string::npos);
}

} // namespace
