// The platform clock (real and virtual) and the C runtime's generator.
#include "platform/Platform.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Resets the platform on both sides of a test, so a virtual clock or a seed set in one cannot
// reach the next.
class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Reset(); }
    void TearDown() override { platform::Reset(); }
};

// Takes the next n values. The generator keeps its state between calls, so a comparison from the
// start of a sequence needs a new seed first.
std::vector<int> FirstOutputs(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(crt::rand());
    return out;
}

TEST_F(ClockTest, GeneratorFromSeedOneGivesTheRuntimesSequence) {
    const std::vector<int> expected = {41, 18467, 6334, 26500, 19169};
    EXPECT_EQ(FirstOutputs(5), expected);
    crt::srand(1);
    EXPECT_EQ(FirstOutputs(5), expected);
    // A reset seeds it again, as at the start of a run.
    platform::Reset();
    EXPECT_EQ(FirstOutputs(5), expected);
}

TEST_F(ClockTest, GeneratorStaysInRangeAndDependsOnTheSeed) {
    crt::srand(12345);
    std::vector<int> a = FirstOutputs(1000);
    crt::srand(12346);
    EXPECT_NE(FirstOutputs(1000), a);
    for (int v : a) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 0x7FFF);
    }
}

TEST_F(ClockTest, VirtualClockMovesOnlyWhenWaitedOn) {
    clk::UseVirtual(1'000'000'000, 5000);
    EXPECT_TRUE(clk::IsVirtual());
    EXPECT_EQ(clk::NowMs(), 5000u);
    EXPECT_EQ(clk::Seconds(), 1'000'000'000);
    EXPECT_EQ(clk::NowMs(), 5000u); // reading does not move it

    clk::SleepUntil(6999);
    // 6999 - 5000 is 1999 ms, one whole second. The single millisecond added below makes 2000 ms
    // and so the second one.
    EXPECT_EQ(clk::NowMs(), 6999u);
    EXPECT_EQ(clk::Seconds(), 1'000'000'001); // whole seconds since the start
    clk::SleepUntil(100);                     // the past: no move back
    EXPECT_EQ(clk::NowMs(), 6999u);
    clk::Advance(1);
    EXPECT_EQ(clk::NowMs(), 7000u);
    EXPECT_EQ(clk::Seconds(), 1'000'000'002);
    EXPECT_EQ(GetTickCount(), 7000u);
}

TEST_F(ClockTest, RealClockWaitsAndIgnoresAdvance) {
    EXPECT_FALSE(clk::IsVirtual());
    std::uint64_t start = clk::NowMs();
    // A real clock that did move would show at least the million milliseconds at once.
    clk::Advance(1'000'000);
    EXPECT_LT(clk::NowMs() - start, 1'000'000u);

    auto wall = std::chrono::steady_clock::now();
    clk::SleepUntil(clk::NowMs() + 30);
    // One millisecond less than asked, because NowMs counts whole ones and the wait may begin part
    // way through one.
    EXPECT_GE(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(29));

    std::time_t now = std::time(nullptr);
    // The two readings may fall on either side of a change of second.
    EXPECT_LE(std::abs(clk::Seconds() - now), 1);
}

TEST_F(ClockTest, ResetGoesBackToTheRealClock) {
    clk::UseVirtual();
    clk::Advance(10'000);
    platform::Reset();
    EXPECT_FALSE(clk::IsVirtual());
}

} // namespace
