// The player's session over the saver's run: stepping forward then back gives the picture of a
// fresh replay to that stroke, every scrub position shows what rdr render --at shows at its
// moment, a run abandoned mid-stroke goes on correctly, other settings keep the position, and a
// drawing that cannot be played says why.
#include "base/Settings.h"
#include "host/Run.h"
#include "player/Session.h"
#include "tools/Replay.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

std::string Drawing(const char* name) {
    return test::ReadFile(std::string(VELLIUM_SOURCE_DIR) + "/data/" + name);
}

rdr::ReplayOptions ReplayOf(const player::Settings& s) {
    rdr::ReplayOptions o;
    o.mode = s.mode;
    o.showHand = s.showHand;
    o.speed = s.speed;
    o.handSpeed = s.handSpeed;
    return o;
}

// The screen of rdr render --at at the session's moment.
rdr::Picture At(const std::string& bytes, const player::Session& s) {
    const rdr::ReplayResult r = rdr::ReplayAt(bytes, ReplayOf(s.CurrentSettings()), s.Ms());
    EXPECT_TRUE(r.ok) << r.error;
    return r.screen;
}

TEST(PlayerSession, ForwardThenBackIsAFreshReplayToThatStroke) {
    const std::string bytes = Drawing("cat.rdr");
    player::Session s(bytes, {});
    ASSERT_EQ(s.Problem(), "");
    ASSERT_GT(s.Strokes(), 20);
    ASSERT_TRUE(s.SeekStroke(10));
    EXPECT_EQ(s.StrokesDone(), 10);
    ASSERT_TRUE(s.StepForward());
    ASSERT_TRUE(s.StepForward());
    EXPECT_EQ(s.StrokesDone(), 12);
    ASSERT_TRUE(s.StepBack());
    EXPECT_EQ(s.StrokesDone(), 11);

    player::Session fresh(bytes, {});
    ASSERT_TRUE(fresh.SeekStroke(11));
    EXPECT_EQ(s.Ms(), fresh.Ms());
    EXPECT_EQ(s.CommandsDone(), fresh.CommandsDone());
    EXPECT_EQ(s.CurrentPen().colour, fresh.CurrentPen().colour);
    EXPECT_EQ(s.Screen().pixels, fresh.Screen().pixels);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
    // The step changed the picture: the comparison can fail.
    ASSERT_TRUE(fresh.StepForward());
    EXPECT_NE(s.Screen().pixels, fresh.Screen().pixels);

    // Back from the start stays there; back from the end is the last stroke.
    ASSERT_TRUE(s.SeekStroke(0));
    ASSERT_TRUE(s.StepBack());
    EXPECT_EQ(s.StrokesDone(), 0);
    ASSERT_TRUE(s.RunTo(s.Commands()));
    EXPECT_TRUE(s.Finished());
    ASSERT_TRUE(s.StepBack());
    EXPECT_FALSE(s.Finished());
    EXPECT_EQ(s.StrokesDone(), s.Strokes() - 1);
}

// Back from the end, step after step, the screens kept on the way are those of fresh replays,
// and the run goes on right from there.
TEST(PlayerSession, StepsBackThroughKeptScreensAreFreshReplays) {
    const std::string bytes = Drawing("cat.rdr");
    player::Session s(bytes, {});
    ASSERT_TRUE(s.RunTo(s.Commands()));
    const int n = s.Strokes();
    for (int back = 1; back <= 4; ++back) {
        ASSERT_TRUE(s.StepBack());
        ASSERT_EQ(s.StrokesDone(), n - back);
        player::Session fresh(bytes, {});
        ASSERT_TRUE(fresh.SeekStroke(n - back));
        EXPECT_EQ(s.Ms(), fresh.Ms()) << back;
        EXPECT_EQ(s.CommandsDone(), fresh.CommandsDone()) << back;
        EXPECT_EQ(s.CurrentPen().colour, fresh.CurrentPen().colour) << back;
        EXPECT_EQ(s.CurrentPen().brush, fresh.CurrentPen().brush) << back;
        EXPECT_EQ(s.Screen().pixels, fresh.Screen().pixels) << back;
    }
    ASSERT_TRUE(s.StepForward());
    EXPECT_EQ(s.StrokesDone(), n - 3);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
    // Far back, beyond what is kept at a large mode, it replays.
    player::Settings big;
    big.mode = rdr::Mode{1920, 1080, 32};
    ASSERT_TRUE(s.Change(big));
    ASSERT_TRUE(s.RunTo(s.Commands()));
    ASSERT_TRUE(s.SeekStroke(n / 2));
    EXPECT_EQ(s.StrokesDone(), n / 2);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
}

TEST(PlayerSession, EveryScrubPositionIsTheScreenAtItsMoment) {
    const std::string bytes = Drawing("cat.rdr");
    player::Settings settings;
    settings.mode = rdr::Mode{320, 240, 32};
    player::Session s(bytes, settings);
    ASSERT_EQ(s.Problem(), "");
    const int n = s.Commands();
    // Forward, back, to the first command and past the end.
    for (const int c : {n / 2, n / 4, 3 * n / 4, 1, n - 1, 0, n + 10}) {
        s.RunTo(c);
        EXPECT_GE(s.CommandsDone(), std::min(c, n)) << c << " " << s.Problem() << " " << s.Ms();
        EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels) << "command " << c << " at " << s.Ms();
    }
    EXPECT_TRUE(s.Finished());
    const rdr::ReplayResult whole = rdr::Replay(bytes, ReplayOf(settings));
    EXPECT_EQ(s.Ms(), whole.elapsedMs);
    EXPECT_EQ(s.Screen().pixels, whole.screen.pixels);
    EXPECT_EQ(s.StrokesDone(), s.Strokes());
}

TEST(PlayerSession, FramesOnTheWayAreThoseOfTheReplay) {
    const std::string bytes = Drawing("cat.rdr");
    player::Session s(bytes, {});
    std::vector<std::uint64_t> seen;
    ASSERT_TRUE(s.SeekStroke(3, [&](const rdr::Frame& f) {
        seen.push_back(f.ms);
        return true;
    }));
    ASSERT_TRUE(s.StepForward([&](const rdr::Frame& f) {
        seen.push_back(f.ms);
        return true;
    }));
    rdr::ReplayOptions o;
    std::vector<std::uint64_t> replayed;
    o.onFrame = [&](const rdr::Frame& f) {
        if (f.ms > s.Ms()) return false;
        replayed.push_back(f.ms);
        return true;
    };
    rdr::Replay(bytes, o);
    // The first frames come with the start, before the session was asked for anything.
    ASSERT_LE(seen.size(), replayed.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(
        std::vector<std::uint64_t>(replayed.end() - std::ptrdiff_t(seen.size()), replayed.end()),
        seen);
}

TEST(PlayerSession, ARunAbandonedMidStrokeGoesOnFromTheStart) {
    const std::string bytes = Drawing("cat.rdr");
    player::Session s(bytes, {});
    ASSERT_TRUE(s.SeekStroke(5));
    int frames = 0;
    EXPECT_FALSE(s.StepForward([&](const rdr::Frame&) { return ++frames < 2; }));
    EXPECT_EQ(frames, 2);
    ASSERT_TRUE(s.SeekStroke(8));
    EXPECT_EQ(s.StrokesDone(), 8);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
    ASSERT_TRUE(s.StepBack());
    EXPECT_EQ(s.StrokesDone(), 7);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
}

TEST(PlayerSession, OtherSettingsKeepThePosition) {
    const std::string bytes = Drawing("cat.rdr");
    player::Session s(bytes, {});
    ASSERT_TRUE(s.SeekStroke(12));
    const rdr::Picture withHand = s.Screen();
    player::Settings hidden;
    hidden.showHand = false;
    ASSERT_TRUE(s.Change(hidden));
    EXPECT_EQ(s.StrokesDone(), 12);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
    EXPECT_NE(s.Screen().pixels, withHand.pixels);
    player::Settings bigger;
    bigger.mode = rdr::Mode{800, 600, 16};
    ASSERT_TRUE(s.Change(bigger));
    EXPECT_EQ(s.StrokesDone(), 12);
    EXPECT_EQ(s.Screen().width, 800);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
}

TEST(PlayerSession, ADamagedDrawingPlaysWithWarningsAndATooBigOneSaysWhy) {
    std::string bytes = Drawing("cat.rdr");
    bytes.resize(bytes.size() - 3);
    player::Session cut(bytes, {});
    EXPECT_EQ(cut.Problem(), "");
    ASSERT_FALSE(cut.Warnings().empty());
    EXPECT_NE(cut.Warnings().back().find("offset"), std::string::npos);
    EXPECT_TRUE(cut.RunTo(cut.Commands()));
    EXPECT_TRUE(cut.Finished());

    player::Session empty("", {});
    EXPECT_EQ(empty.Problem(), "");
    EXPECT_FALSE(empty.Warnings().empty());
    EXPECT_EQ(empty.Commands(), 0);
    EXPECT_TRUE(empty.StepForward());
    EXPECT_TRUE(empty.StepBack());

    // Paper fills at the largest mode, more than a replay paints.
    std::string huge = Drawing("cat.rdr");
    player::Settings big;
    big.mode = rdr::Mode{4096, 4096, 32};
    while (rdr::ReplayWork(huge, big.mode) <= rdr::kMaxReplayWork)
        huge += std::string("\x04\x00\x00\x00\x00\x00", 6);
    player::Session tooBig(huge, big);
    EXPECT_NE(tooBig.Problem().find("more than the player plays"), std::string::npos)
        << tooBig.Problem();
    EXPECT_FALSE(tooBig.StepForward());
}

// The seam the session stands on: a run paused after every tick and looped again presents the
// same frames at the same moments as one left alone.
TEST(PlayerSession, APausedRunKeepsItsMoments) {
    const std::string bytes = Drawing("cat.rdr");
    const rdr::ReplayResult whole = rdr::Replay(bytes, {});
    player::Session s(bytes, {});
    for (int i = 0; i < 40 && !s.Finished(); ++i)
        ASSERT_TRUE(s.RunTo(s.CommandsDone() + 1));
    EXPECT_EQ(s.Screen().pixels, At(bytes, s).pixels);
    ASSERT_TRUE(s.RunTo(s.Commands()));
    EXPECT_EQ(s.Ms(), whole.elapsedMs);
    EXPECT_EQ(s.Screen().pixels, whole.screen.pixels);
}

} // namespace

// The player draws at the saver's pace as the user set it; what the file lacks or holds out of
// range is the saver's default or clamp.
TEST(PlayerSession, StartsWithTheHandAndSpeedsOfTheSettingsFile) {
    struct Case {
        const char* file;
        bool showHand;
        int speed, handSpeed;
    };
    const Case cases[] = {
        {"", true, 50, 50},
        {"[Configuration]\nHideHand=1\nSpeed=80\nHandSpeed=20\n", false, 80, 20},
        {"[Configuration]\nHideHand=0\nSpeed=7\n", true, 7, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempDir tmp;
        settings::ResetSettingsGlobals();
        if (*c.file) test::WriteFile(tmp.ConfigDir() + "/Vellium.ini", c.file);
        const player::Settings s = player::UserSettings();
        EXPECT_EQ(s.showHand, c.showHand);
        EXPECT_EQ(s.speed, c.speed);
        EXPECT_EQ(s.handSpeed, c.handSpeed);
        EXPECT_EQ(s.mode.width, player::Settings{}.mode.width);
    }
}
