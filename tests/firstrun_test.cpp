// The first use of the user's data folder: what it is given from a shipped folder.
#include "app/FirstRun.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

struct FirstRunTest : ::testing::Test {
    test::TempDir tmp;
    void SetUp() override {
        ResetAllGlobals();
        settings::ResetSettingsGlobals();
    }
    void TearDown() override {
        settings::ResetSettingsGlobals();
        ResetAllGlobals();
    }
};

TEST_F(FirstRunTest, OnlyWhatTheSaverReadsIsCopied) {
    const std::string shipped = tmp.File("shipped");
    for (const char* name : {"tree.rdr", "CAT.RDR", "preview.bmp", "settings.html", "SOURCES.md",
                             "tree.svg", "README", "preview.bmp.orig", "src/cat.svg"})
        test::WriteFile(shipped + "/" + name, name);

    EXPECT_EQ(app::FillUserDataFolder(shipped), 4);
    EXPECT_EQ(Names(tmp.UserDataDir()),
              (std::set<std::string>{"tree.rdr", "CAT.RDR", "preview.bmp", "settings.html"}));
    EXPECT_EQ(test::ReadFile(tmp.UserDataDir() + "/settings.html"), "settings.html");
}

// The source tree's data folder is the shipped one of a build that is not installed, and what
// the package lays out in share/vellium: it holds nothing but what the saver reads.
TEST_F(FirstRunTest, TheSourceTreesDataFolderIsCopiedWhole) {
    const std::string shipped = app::ShippedDataFolder();
    ASSERT_EQ(fs::path(shipped), fs::weakly_canonical(fs::path(VELLIUM_SOURCE_DIR) / "data"));
    const std::set<std::string> names = Names(shipped);
    EXPECT_TRUE(names.count("splash.rdr"));
    EXPECT_TRUE(names.count("preview.bmp"));
    EXPECT_TRUE(names.count("settings.html"));

    EXPECT_EQ(app::FillUserDataFolder(), int(names.size()));
    EXPECT_EQ(Names(tmp.UserDataDir()), names);
}

} // namespace
