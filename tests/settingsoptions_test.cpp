// Settings for one run from the command line: which arguments are ours, what they set, what is
// refused, and how the overrides stand in for Vellium.ini.
#include "app/SettingsOptions.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Args = std::vector<std::string>;
using Overrides = std::vector<std::pair<std::string, std::string>>;

// Checks how command-line arguments become settings that hold for one run. TakeSettingsOptions
// splits the arguments into overrides, an untouched rest and an error text; UseSettingsOptions
// then puts the overrides in force, and the ordinary settings reads return them ahead of
// Vellium.ini. Overrides are global and last until ResetSettingsGlobals, so the fixture calls it
// on both sides of each test.
struct SettingsOptionsTest : ::testing::Test {
    test::TempDir tmp;
    void SetUp() override {
        ResetAllGlobals();
        settings::ResetSettingsGlobals();
    }
    void TearDown() override {
        settings::ResetSettingsGlobals();
        ResetAllGlobals();
    }
    void Ini(const std::string& text) const {
        test::WriteFile(tmp.ConfigDir() + "/Vellium.ini", text);
    }
};

TEST_F(SettingsOptionsTest, OursAreTakenOutAndTheRestKeptInOrder) {
    struct Case {
        Args args;
        Args rest;
        // Key and value pairs in the order given; a key set twice appears twice.
        Overrides overrides;
    };
    // One or two dashes are accepted, with the value after "=" or as the next argument. A mode of
    // the form WxHxD is expanded to a full caption, so 800x600x16 becomes "800x600 - High Color
    // (16-bit)". An argument that is not recognised goes to rest without an error, which leaves it
    // for other code to judge.
    const Case cases[] = {
        {{"--root", "--hand-speed", "40"}, {"--root"}, {{"HandSpeed", "40"}}},
        {{"-speed=100", "/s"}, {"/s"}, {{"Speed", "100"}}},
        {{"--delay", "600", "-window"}, {"-window"}, {{"Delay", "600"}}},
        {{"-delay=1"}, {}, {{"Delay", "1"}}},
        {{"--hide-hand", "-show-hand"}, {}, {{"HideHand", "1"}, {"HideHand", "0"}}},
        {{"--random", "--in-order"}, {}, {{"RandomOrder", "1"}, {"RandomOrder", "0"}}},
        {{"--mode", "800x600x16"}, {}, {{"DisplayMode", "800x600 - High Color (16-bit)"}}},
        {{"--mode=640x480x8"}, {}, {{"DisplayMode", "640x480 - 256 Colors (8-bit)"}}},
        {{"-mode", "1024x768 - True Color (24-bit)"},
         {},
         {{"DisplayMode", "1024x768 - True Color (24-bit)"}}},
        // Not WxHxD: a caption, which the saver looks up as it stands.
        {{"--mode", "800x600"}, {}, {{"DisplayMode", "800x600"}}},
        {{"--mode", "800x600x"}, {}, {{"DisplayMode", "800x600x"}}},
        {{"--data", "/srv/art/../drawings/"}, {}, {{"DataPath", "/srv/drawings/"}}},
        // The framework's options and roles are not ours, nor a flag given a value.
        {{"--install", "-window-id", "0x40", "/p", "12"},
         {"--install", "-window-id", "0x40", "/p", "12"},
         {}},
        {{"--hide-hand=1", "-", "--"}, {"--hide-hand=1", "-", "--"}, {}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const app::SettingsOptions o = app::TakeSettingsOptions(c.args);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.rest, c.rest);
        EXPECT_EQ(o.overrides, c.overrides);
        EXPECT_FALSE(o.installXScreenSaver);
    }
}

TEST_F(SettingsOptionsTest, ValuesOutOfRangeOrNotNumbersAreRefused) {
    // The command line is stricter than the file. Delay=1000 in the file is clamped to 600 and 42s
    // reads as 42, but here 601, 5s and even a leading blank are errors. An option with a missing
    // or empty value is refused too.
    const Args cases[] = {
        {"--hand-speed", "0"},
        {"--hand-speed", "101"},
        {"--speed", "-5"},
        {"--speed", "fast"},
        {"--delay", "601"},
        {"--delay", "0"},
        {"--delay", "5s"},
        {"--delay", " 5"},
        {"--delay="},
        {"--delay"},
        {"--speed", "99999999999999999999"},
        {"--mode"},
        {"--mode="},
        {"--data", ""},
        {"--data"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " '" + args[1] + "'" : ""));
        const app::SettingsOptions o = app::TakeSettingsOptions(args);
        EXPECT_NE(o.error, "");
        // The error has to name the option: the dashes are skipped and the next four characters
        // looked for, so "--hand-speed" needs "hand" and "--mode=" needs "mode".
        EXPECT_NE(o.error.find(args[0].substr(args[0].find_first_not_of('-'), 4)),
                  std::string::npos)
            << o.error;
    }
    EXPECT_EQ(app::TakeSettingsOptions({"--speed", "x"}).error,
              "-speed needs a whole number from 1 to 100, not \"x\"");
}

TEST_F(SettingsOptionsTest, DataFolderIsMadeAbsoluteFromHomeOrTheCurrentFolder) {
    test::ScopedEnv home("HOME", "/home/ada");
    const auto data = [](const std::string& arg) {
        const app::SettingsOptions o = app::TakeSettingsOptions({"--data", arg});
        // A refused argument leaves no override, so an empty string is returned instead of
        // indexing an empty vector.
        return o.overrides.empty() ? std::string() : o.overrides[0].second;
    };
    // Only a "~" that stands alone or before a slash means HOME; "~ada/art" is an ordinary
    // relative name under the current folder.
    EXPECT_EQ(data("~/art"), "/home/ada/art");
    EXPECT_EQ(data("~"), "/home/ada/");
    EXPECT_EQ(data("~ada/art"), (std::filesystem::current_path() / "~ada/art").string());
    EXPECT_EQ(data("art/./new"), (std::filesystem::current_path() / "art/new").string());
}

TEST_F(SettingsOptionsTest, InstallXScreenSaverIsAFlag) {
    const app::SettingsOptions o = app::TakeSettingsOptions({"-install-xscreensaver"});
    EXPECT_TRUE(o.installXScreenSaver);
    EXPECT_TRUE(o.rest.empty());
    // A flag given a value is not taken as the flag.
    EXPECT_FALSE(app::TakeSettingsOptions({"--install-xscreensaver=yes"}).installXScreenSaver);
}

TEST_F(SettingsOptionsTest, OverridesStandInForTheFileUntilReset) {
    // Each key that is overridden below has a different value here, so a read shows which source
    // it came from.
    Ini("[Configuration]\nHandSpeed=20\nHideHand=1\nDelay=30\nDataPath=/srv/file\n"
        "DisplayMode=800x600 - High Color (16-bit)\nRandomOrder=1\n");
    app::UseSettingsOptions(
        app::TakeSettingsOptions({"--hand-speed", "90", "--hide-hand", "--show-hand", "--data",
                                  "/srv/cli", "--mode", "1024x768x24", "--in-order"}));
    using namespace settings;
    EXPECT_EQ(ReadInt(HandSpeed), 90);
    EXPECT_EQ(ReadInt(HandSpeed, true), 90);
    EXPECT_EQ(ReadInt(HideHand), 0) << "the last of two flags wins";
    EXPECT_EQ(ReadInt(RandomOrder), 0);
    EXPECT_EQ(ReadInt(Delay), 30) << "a key without an override comes from the file";
    EXPECT_EQ(ReadText(DataPath), "/srv/cli");
    EXPECT_EQ(ReadText(DisplayMode), "1024x768 - True Color (24-bit)");

    // The file still holds its own values, so dropping the overrides brings 20 and /srv/file back.
    ResetSettingsGlobals();
    EXPECT_EQ(ReadInt(HandSpeed), 20);
    EXPECT_EQ(ReadText(DataPath), "/srv/file");
}

TEST_F(SettingsOptionsTest, OverridesKeepTheClampsAndBuffersOfTheFile) {
    using namespace settings;
    // SetOverride takes text that the command line would refuse, and the reads treat it like file
    // text: key case is ignored, 0 is raised to 1, and " -7x" skips the blank and stops at the x.
    SetOverride("delay", "0");
    SetOverride("MAGIC", "31");
    SetOverride("Speed", " -7x");
    EXPECT_EQ(ReadInt(Delay), 1);
    EXPECT_EQ(ReadInt(Magic), 30);
    EXPECT_EQ(ReadInt(Speed), -7);
    SetOverride("Speed", "soon");
    EXPECT_EQ(ReadInt(Speed), 0);
    SetOverride("Speed", "4294967297");
    EXPECT_EQ(ReadInt(Speed), 1) << "wraps modulo 2^32 as the profile's integers do";

    SetOverride("DataPath", std::string(400, 'd'));
    EXPECT_EQ(ReadText(DataPath), std::string(259, 'd'));
    // 300 characters exceed both limits, so the saver's 99 and the dialog's 255 each show.
    SetOverride("DisplayMode", std::string(300, 'm'));
    EXPECT_EQ(ReadText(DisplayMode).size(), 99u);
    EXPECT_EQ(ReadText(DisplayMode, true).size(), 255u);
}

} // namespace
