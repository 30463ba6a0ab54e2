// Vellium.ini: each key's defaults, clamps and buffer sizes, and writes that read back.
#include "base/Settings.h"

#include "host/ResetAll.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Checks how settings are read from and written to Vellium.ini in a temporary folder. Most tests
// write the file's text through Ini, then read keys back through ReadInt, ReadText or ReadKey.
// Those calls take no path, so the tests depend on the settings code looking in the folder that
// tmp provides. Globals are reset before and after each test so that no state carries over.
struct SettingsTest : ::testing::Test {
    test::TempDir tmp;
    void SetUp() override { ResetAllGlobals(); }
    void TearDown() override { ResetAllGlobals(); }
    void Ini(const std::string& text) const { test::WriteFile(Path(), text); }
    std::string Path() const { return tmp.ConfigDir() + "/Vellium.ini"; }
};

TEST_F(SettingsTest, IntegerKeysWithTheirDefaultsAndClamps) {
    struct Case {
        const settings::IntSetting* setting;
        const char* line; // of [Configuration]; "" for a missing key
        int saver, dialog;
    };
    using namespace settings;
    // A missing key gives the default, but text that is no number reads as 0 and only then meets
    // the clamp: Delay=soon becomes 0 and is raised to 1, while HandSpeed=fast stays 0, not 50.
    // Leading digits count, as in 42s. Magic raises 0 and 2 to 5 and lowers 31 and 60 to 30.
    const Case cases[] = {
        {&RandomOrder, "", 1, 1},
        {&HideHand, "", 0, 0},
        {&IgnoreMouse, "", 0, 0},
        {&Delay, "", 1, 1},
        {&Magic, "", 5, 5},
        {&Speed, "", 50, 50},
        {&HandSpeed, "", 50, 50},
        {&ResumeDrawing, "", 1, 1},
        {&Delay, "Delay=0", 1, 1},
        {&Delay, "Delay=1000", 600, 600},
        {&Delay, "Delay=600", 600, 600},
        {&Delay, "Delay=-7", 1, 1},
        {&Delay, "Delay=soon", 1, 1},
        {&Delay, "Delay=42s", 42, 42},
        {&Magic, "Magic=2", 5, 5},
        {&Magic, "Magic=31", 30, 30},
        {&Magic, "Magic=60", 30, 30},
        {&Magic, "Magic=0", 5, 5},
        {&Magic, "Magic=12", 12, 12},
        {&Speed, "Speed=250", 250, 250},
        {&Speed, "Speed=-3", -3, -3},
        {&HandSpeed, "HandSpeed=100", 100, 100},
        {&HandSpeed, "HandSpeed=fast", 0, 0},
        {&RandomOrder, "RandomOrder=0", 0, 0},
        {&HideHand, "HideHand=7", 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting->key) + " from '" + c.line + "'");
        Ini(std::string("[Configuration]\n") + c.line + "\n");
        EXPECT_EQ(ReadInt(*c.setting), c.saver);
        EXPECT_EQ(ReadInt(*c.setting, true), c.dialog);
    }
}

TEST_F(SettingsTest, NoFileGivesEveryDefault) {
    using namespace settings;
    EXPECT_EQ(ReadText(DataPath), "");
    EXPECT_EQ(ReadText(Debug), "0");
    EXPECT_EQ(ReadText(DisplayMode), "");
    EXPECT_EQ(ReadText(AllFiles), "Enabled");
    EXPECT_EQ(ReadInt(Delay), 1);
    EXPECT_EQ(ReadInt(Magic), 5);
    EXPECT_EQ(ReadInt(RandomOrder), 1);
}

TEST_F(SettingsTest, TextKeysAreCutToTheirBuffers) {
    struct Case {
        const settings::TextSetting* setting;
        std::size_t saver, dialog; // characters kept of a long value
    };
    using namespace settings;
    // Debug and DisplayMode keep 99 characters for the saver but 255 for the dialog, so one long
    // value reads back differently in each.
    for (const Case c : {Case{&DataPath, 259, 259}, Case{&Debug, 99, 255},
                         Case{&DisplayMode, 99, 255}, Case{&AllFiles, 39, 39}}) {
        SCOPED_TRACE(c.setting->key);
        const std::string value(400, 'v');
        Ini(std::string("[Configuration]\n") + c.setting->key + "=" + value + "\n");
        EXPECT_EQ(ReadText(*c.setting), value.substr(0, c.saver));
        EXPECT_EQ(ReadText(*c.setting, true), value.substr(0, c.dialog));
    }
}

TEST_F(SettingsTest, NamesAreComparedWithoutCaseButValuesAreNot) {
    // Blanks around the key and the value are dropped. Lower-case enabled differs from the
    // default, Enabled, so it must have come from the file.
    Ini("[CONFIGURATION]\ndelay = 7 \nallfiles=enabled\n");
    EXPECT_EQ(settings::ReadInt(settings::Delay), 7);
    EXPECT_EQ(settings::ReadText(settings::AllFiles), "enabled");
}

TEST_F(SettingsTest, SelectedFilesAreReadByKeyWithTheirBuffer) {
    // Draw2 is present but empty, so it reads as empty and not as the fallback x; the absent Draw4
    // does get its fallback. Draw3 is cut from 80 characters to 63, as the size of 64 includes the
    // terminating null.
    Ini("[Selected Files]\nDraw1=a.rdr\nDraw2=\nDraw3=" + std::string(80, 'n') + "\n");
    EXPECT_EQ(settings::ReadKey(settings::kSelectedFiles, "Draw1", "", 64), "a.rdr");
    EXPECT_EQ(settings::ReadKey(settings::kSelectedFiles, "Draw2", "x", 64), "");
    EXPECT_EQ(settings::ReadKey(settings::kSelectedFiles, "Draw3", "", 64), std::string(63, 'n'));
    EXPECT_EQ(settings::ReadKey(settings::kSelectedFiles, "Draw4", "none", 64), "none");
}

TEST_F(SettingsTest, WritesCreateTheFileAndReadBack) {
    settings::WriteInt(settings::Delay.key, 1000);
    settings::WriteInt(settings::Speed.key, -5);
    // This is 4294967299; only its low 32 bits survive the round trip, so 3 comes back.
    settings::WriteInt(settings::HandSpeed.key, (1LL << 32) + 3);
    settings::WriteText(settings::DisplayMode.key, "800x600 - High Color (16 bit)");
    settings::WriteKey(settings::kSelectedFiles, "Draw1", "b.rdr");
    EXPECT_EQ(settings::ReadInt(settings::Delay), 600); // written as given, clamped when read
    EXPECT_EQ(settings::ReadInt(settings::Speed), -5);
    EXPECT_EQ(settings::ReadInt(settings::HandSpeed), 3);
    EXPECT_EQ(settings::ReadText(settings::DisplayMode), "800x600 - High Color (16 bit)");
    EXPECT_EQ(settings::ReadKey(settings::kSelectedFiles, "draw1", "", 64), "b.rdr");
    // The raw text is checked as well, since ReadInt returns 600 whether the file holds 600 or
    // 1000.
    const std::string file = test::ReadFile(Path());
    EXPECT_NE(file.find("Delay=1000"), std::string::npos);
    EXPECT_NE(file.find("Speed=-5"), std::string::npos);
}

TEST_F(SettingsTest, AWriteReplacesTheValue) {
    // Magic is there to show that a write to Delay leaves its neighbour alone.
    Ini("[Configuration]\nDelay=5\nMagic=9\n");
    settings::WriteInt(settings::Delay.key, 8);
    EXPECT_EQ(settings::ReadInt(settings::Delay), 8);
    EXPECT_EQ(settings::ReadInt(settings::Magic), 9);
}

} // namespace
