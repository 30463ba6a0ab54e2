// The time-lapse video of rdr render --video: decoded back, its frames are the screens of
// rdr render --at at their moments (within the codec's loss), the same options give the same
// frames, and an output that cannot be written is told and leaves nothing behind.
#include "tools/Cli.h"
#include "tools/Replay.h"
#include "tools/Video.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Drawing(const char* name) {
    return test::ReadFile(std::string(VELLIUM_SOURCE_DIR) + "/data/" + name);
}

// The mean difference of the channels of two pictures of one size.
double MeanDifference(const rdr::Picture& a, const rdr::Picture& b) {
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum +=
                std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
    return sum / (3.0 * double(a.pixels.size()));
}

int Rdr(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream out, errors;
    const int status = rdr::RunRdr(args, out, errors);
    if (err) *err = errors.str();
    return status;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Codec {
    const char* ext;
    double tolerance; // mean channel difference a frame may have
};

class VideoFrames : public testing::TestWithParam<Codec> {};

TEST_P(VideoFrames, AreTheScreensAtTheirMoments) {
    test::TempDir tmp;
    const std::string bytes = Drawing("cat.rdr");
    const std::string out = tmp.File(std::string("cat.") + GetParam().ext);
    constexpr int kFps = 10;
    constexpr double kLength = 4;
    std::string err;
    ASSERT_EQ(Rdr({"render", "--quiet", VELLIUM_SOURCE_DIR "/data/cat.rdr", "--video", out, "--fps",
                   "10", "--length", "4"},
                  &err),
              rdr::kExitOk)
        << err;
    std::vector<rdr::Picture> frames;
    ASSERT_TRUE(rdr::ReadVideo(out, &frames, &err)) << err;

    const rdr::ReplayOptions options;
    const rdr::ReplayResult whole = rdr::Replay(bytes, options);
    ASSERT_TRUE(whole.ok) << whole.error;
    rdr::VideoOptions video;
    video.fps = kFps;
    video.lengthSeconds = kLength;
    const std::uint64_t n = rdr::VideoDrawingFrames(whole.elapsedMs, video);
    ASSERT_EQ(n, 40u);
    // The drawing, then the final picture held.
    ASSERT_EQ(frames.size(), n + std::size_t(video.holdSeconds * kFps));
    double third = 0; // how far the frame a third of the way in is from its own moment
    for (const std::uint64_t i : {std::uint64_t(0), n / 3, n / 2, n - 1}) {
        const std::uint64_t ms = rdr::VideoFrameMs(whole.elapsedMs, n, i);
        const rdr::ReplayResult at = rdr::ReplayAt(bytes, options, ms);
        ASSERT_TRUE(at.ok) << at.error;
        EXPECT_LT(MeanDifference(frames[i], at.screen), GetParam().tolerance)
            << "frame " << i << " at " << ms << " ms";
        if (i == n / 3) third = MeanDifference(frames[i], at.screen);
    }
    EXPECT_LT(MeanDifference(frames.back(), whole.screen), GetParam().tolerance);
    // Far from a frame of another moment: the comparison tells frames apart.
    EXPECT_GT(MeanDifference(frames[n / 3], whole.screen), 3 * std::max(third, 0.5));
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFrames,
                         testing::Values(Codec{"mp4", 1.0}, Codec{"webm", 2.0}, Codec{"gif", 1.5}),
                         [](const auto& p) { return std::string(p.param.ext); });

TEST(Video, SameOptionsGiveTheSameFramesAtTheScaledSize) {
    test::TempDir tmp;
    std::vector<std::vector<rdr::Picture>> runs(2);
    for (int run = 0; run < 2; ++run) {
        const std::string out = tmp.File("v" + std::to_string(run) + ".mp4");
        std::string err;
        ASSERT_EQ(Rdr({"render", "--quiet", VELLIUM_SOURCE_DIR "/data/cat.rdr", "--video", out,
                       "--fps", "5", "--length", "2", "--scale", "0.5", "--mode", "320x240x32"},
                      &err),
                  rdr::kExitOk)
            << err;
        ASSERT_TRUE(rdr::ReadVideo(out, &runs[std::size_t(run)], &err)) << err;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0][0].width, 160);
    EXPECT_EQ(runs[0][0].height, 120);
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_EQ(runs[0][i].pixels, runs[1][i].pixels) << "frame " << i;
}

TEST(Video, AnOutputThatCannotBeWrittenIsToldAndLeavesNothing) {
    test::TempDir tmp;
    test::WriteFile(tmp.File("plain"), "x");
    fs::create_directories(tmp.File("folder.mp4"));
    const std::vector<std::string> before = Entries(tmp.Path());
    for (const std::string& out :
         {tmp.File("plain/v.mp4"), tmp.File("missing/v.webm"), tmp.File("folder.mp4")}) {
        std::string err;
        EXPECT_EQ(Rdr({"render", "--quiet", VELLIUM_SOURCE_DIR "/data/cat.rdr", "--video", out,
                       "--length", "1", "--fps", "2"},
                      &err),
                  rdr::kExitBadInput)
            << out;
        EXPECT_NE(err.find(out), std::string::npos) << err;
        EXPECT_EQ(Entries(tmp.Path()), before) << out;
    }
}

TEST(Video, BadOptionsAreRefused) {
    const std::string file = VELLIUM_SOURCE_DIR "/data/cat.rdr";
    const std::vector<std::vector<std::string>> cases = {
        {"render", file, "--video", "v.avi"},
        {"render", file, "--video", "v.mp4", "--fps", "0"},
        {"render", file, "--video", "v.mp4", "--fps", "121"},
        {"render", file, "--video", "v.mp4", "--length", "0"},
        {"render", file, "--video", "v.mp4", "--length", "x"},
        {"render", file, "--video", "v.mp4", "--scale", "5"},
        {"render", file, "--video", "v.mp4", "--at", "3"},
        {"render", file, "--video", "v.mp4", "-o", "v.png"},
        {"render", file, "-o", "v.png", "--fps", "10"},
    };
    for (const auto& args : cases) {
        std::string err;
        EXPECT_EQ(Rdr(args, &err), rdr::kExitBadArguments) << args.back();
        EXPECT_FALSE(fs::exists("v.mp4"));
    }
}

TEST(Video, AVideoLargerThan4096OnASideIsRefused) {
    test::TempDir tmp;
    std::string err;
    EXPECT_EQ(Rdr({"render", "--quiet", VELLIUM_SOURCE_DIR "/data/cat.rdr", "--video",
                   tmp.File("v.mp4"), "--mode", "2048x1536x32", "--scale", "2.5"},
                  &err),
              rdr::kExitBadInput);
    EXPECT_NE(err.find("5120 x 3840"), std::string::npos) << err;
    EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{});
}

TEST(Video, AMissingDrawingIsToldAndWritesNothing) {
    test::TempDir tmp;
    std::string err;
    EXPECT_EQ(Rdr({"render", "--quiet", tmp.File("gone.rdr"), "--video", tmp.File("v.mp4")}, &err),
              rdr::kExitBadInput);
    EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{});
    EXPECT_NE(err.find("gone.rdr"), std::string::npos) << err;
}

} // namespace
