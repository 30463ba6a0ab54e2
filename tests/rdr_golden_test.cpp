// Golden pictures: the small drawings of tests/fixtures/rdr, written in the text form, replayed
// by the saver on the headless backend and compared pixel for pixel with the stored PNGs.
//
// The first line of each text says how to render it ("# render --mode 200x150x8 --at 2.5").
// VELLIUM_UPDATE_GOLDENS=1 writes the pictures anew instead of comparing.
#include "tools/Cli.h"
#include "tools/Png.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include "tests/support/Png.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string FixtureDir() {
    return std::string(VELLIUM_FIXTURES) + "/rdr";
}

std::vector<std::string> Fixtures() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FixtureDir()))
        if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Rendering {
    rdr::ReplayOptions options;
    std::optional<std::uint64_t> atMs;
};

// The options of the text's first line.
Rendering RenderLine(const std::string& text) {
    const std::string prefix = "# render ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << "a golden text starts with '# render OPTIONS'";
    std::istringstream line(text.substr(prefix.size(), text.find('\n') - prefix.size()));
    std::vector<std::string> args{"render"};
    for (std::string word; line >> word;)
        args.push_back(word);
    const rdr::Args parsed =
        rdr::ParseArgs(args, 1, {{"--mode", "--speed", "--hand-speed", "--at"}, {"--no-hand"}});
    Rendering r;
    r.options = rdr::PlaybackOptions(parsed);
    if (const std::string* at = parsed.Value("--at"))
        r.atMs = std::uint64_t(std::llround(std::stod(*at) * 1000));
    return r;
}

class RdrGoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RdrGoldenTest, RendersAsStored) {
    const std::string name = GetParam();
    const std::string text = test::ReadFile(FixtureDir() + "/" + name + ".txt");
    rdr::Document doc;
    rdr::TextError error;
    ASSERT_TRUE(rdr::Assemble(text, &doc, &error)) << error.line << ":" << error.message;
    const std::string bytes = rdr::Serialize(doc);
    ASSERT_TRUE(rdr::Analyse(doc).Whole());

    const Rendering how = RenderLine(text);
    const rdr::ReplayResult r =
        how.atMs ? rdr::ReplayAt(bytes, how.options, *how.atMs) : rdr::Replay(bytes, how.options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.finished, !how.atMs);

    const std::string golden = FixtureDir() + "/" + name + ".png";
    if (std::getenv("VELLIUM_UPDATE_GOLDENS")) {
        std::string why;
        ASSERT_TRUE(rdr::WritePng(golden, r.screen, &why)) << why;
        return;
    }
    test::Picture stored;
    ASSERT_TRUE(test::ReadPng(golden, &stored)) << golden << " (VELLIUM_UPDATE_GOLDENS=1 makes it)";
    ASSERT_EQ(stored.width, r.screen.width);
    ASSERT_EQ(stored.height, r.screen.height);
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < stored.pixels.size(); ++i)
        if (stored.pixels[i] != r.screen.pixels[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at " << first % std::size_t(stored.width) << ","
                          << first / std::size_t(stored.width);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RdrGoldenTest, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// The tool's picture is the one the test reads: the PNG of `rdr render` holds the replay's screen.
TEST(RdrGoldenToolTest, RenderWritesTheReplaysScreen) {
    test::TempDir tmp;
    const std::string text = test::ReadFile(FixtureDir() + "/soft_plain_8.txt");
    test::WriteFile(tmp.File("a.txt"), text);
    std::ostringstream out, err;
    ASSERT_EQ(rdr::RunRdr({"asm", tmp.File("a.txt"), "-o", tmp.File("a.rdr")}, out, err), 0)
        << err.str();
    ASSERT_EQ(
        rdr::RunRdr({"render", tmp.File("a.rdr"), "--mode", "200x150x8", "-o", tmp.File("a.png")},
                    out, err),
        0)
        << err.str();
    test::Picture written, stored;
    ASSERT_TRUE(test::ReadPng(tmp.File("a.png"), &written));
    ASSERT_TRUE(test::ReadPng(FixtureDir() + "/soft_plain_8.png", &stored));
    EXPECT_TRUE(written == stored);
}

} // namespace
