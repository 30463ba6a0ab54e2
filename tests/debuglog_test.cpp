// The debug log: the switch, the emptying at the first line, CR LF, text written as it stands.
#include "base/DebugLog.h"

#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/system/Faults.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Sets the data path directly in the global the log uses, so most tests need no settings file. The
// reset comes first and the path after it, so that every test starts with the log off and nothing
// written.
struct DebugLogTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        strDataPath = data.Path();
    }
    void TearDown() override { ResetAllGlobals(); }
    // The bytes as they are in the file, so that CR LF can be checked.
    std::string Raw() const { return data.Get("debug.txt"); }
};

TEST_F(DebugLogTest, OnlyTheExactTextOneSwitchesTheLogOn) {
    struct Case {
        const char* line; // the Debug line of [Configuration], or "" for none
        bool on;
    };
    // Blanks around an unquoted value and the case of the key do not matter, so "debug = 1 "
    // switches the log on. Quotes keep the blank, so " 1" is not the text 1, and 01 is not either.
    for (const Case c :
         {Case{"", false}, Case{"Debug=0\n", false}, Case{"Debug=01\n", false},
          Case{"Debug=\" 1\"\n", false}, Case{"Debug=yes\n", false}, Case{"Debug=true\n", false},
          Case{"Debug=1\n", true}, Case{"debug = 1 \n", true}}) {
        SCOPED_TRACE(c.line);
        // Needed in every round: no setting clears the flag once it is on, and the file is emptied
        // only at the first line after a reset.
        ResetAllGlobals();
        strDataPath = data.Path();
        data.Put("debug.txt", "earlier run\r\n");
        data.Settings(c.line);
        ReadDebugSetting(100);
        EXPECT_EQ(DebugEnabled(), c.on);
        DebugPrint("line\n");
        EXPECT_EQ(Raw(), c.on ? "line\r\n" : "earlier run\r\n");
    }
}

TEST_F(DebugLogTest, NoSettingEverClearsTheFlag) {
    data.Settings("Debug=1\n");
    ReadDebugSetting(100);
    data.Settings("Debug=0\n");
    ReadDebugSetting(256);
    EXPECT_TRUE(DebugEnabled());
}

TEST_F(DebugLogTest, TheFirstLineEmptiesTheFileAndLaterLinesAppend) {
    data.Put("debug.txt", "earlier run\r\n");
    SetDebugFlag(true);
    DebugPrint("first\n");
    EXPECT_EQ(Raw(), "first\r\n");
    DebugPrint("second\n");
    DebugPrint("third\n");
    EXPECT_EQ(Raw(), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(DebugLogTest, EveryLineFeedBecomesCarriageReturnLineFeed) {
    SetDebugFlag(true);
    DebugPrint("a\nb\n");
    DebugPrint("\nSetStartIndex: 0\n");
    // Text without a line feed gets none added, so a following line would continue on the same
    // one.
    DebugPrint("Failed to read in data");
    EXPECT_EQ(Raw(), "a\r\nb\r\n\r\nSetStartIndex: 0\r\nFailed to read in data");
}

TEST_F(DebugLogTest, PercentSignsAreWrittenAsTheyStand) {
    SetDebugFlag(true);
    DebugPrint("Opened file 100%s%d.rdr\n");
    // The name is put in for %s and not read as a format again, so its own %d and %n stay as they
    // are.
    DebugPrintF("Opened file %s\n", "50%d%n.rdr");
    EXPECT_EQ(Raw(), "Opened file 100%s%d.rdr\r\nOpened file 50%d%n.rdr\r\n");
}

TEST_F(DebugLogTest, FormattedLinesTakeTheCallersConversions) {
    SetDebugFlag(true);
    DebugPrintF("\nbuffIndex: %d exceeded: %d remaining: %d\n", 99998, 2, 2);
    // Long enough to show up a line that is cut while it is formatted.
    DebugPrintF("Display Mode: %s\n", std::string(300, 'x').c_str());
    EXPECT_EQ(Raw(), "\r\nbuffIndex: 99998 exceeded: 2 remaining: 2\r\nDisplay Mode: " +
                         std::string(300, 'x') + "\r\n");
}

TEST_F(DebugLogTest, AnEmptyTextEmptiesTheFileOnlyAsTheFirstLine) {
    data.Put("debug.txt", "earlier run\r\n");
    SetDebugFlag(true);
    // Even an empty text counts as the first line, so it empties the file.
    DebugPrint("");
    EXPECT_TRUE(data.Has("debug.txt"));
    EXPECT_EQ(Raw(), "");
    DebugPrint("line\n");
    DebugPrint("");
    EXPECT_EQ(Raw(), "line\r\n");
}

TEST_F(DebugLogTest, OffWritesNothingAndDoesNotEmpty) {
    data.Put("debug.txt", "earlier run\r\n");
    DebugPrint("line\n");
    DebugPrintF("%d\n", 1);
    EXPECT_EQ(Raw(), "earlier run\r\n");
    // Switched on later in the run, the log still starts afresh.
    SetDebugFlag(true);
    DebugPrint("now\n");
    EXPECT_EQ(Raw(), "now\r\n");
}

TEST_F(DebugLogTest, TheFileFollowsTheDataPathOfEachLine) {
    SetDebugFlag(true);
    DebugPrint("one\n");
    test::TempDir other;
    // The file name is appended directly to the path, so the slash has to be given.
    strDataPath = other.Path() + "/";
    DebugPrint("two\n");
    EXPECT_EQ(Raw(), "one\r\n");
    EXPECT_EQ(test::ReadFile(other.File("debug.txt")), "two\r\n");
}

TEST_F(DebugLogTest, AnEmptyDataPathMeansTheCurrentFolder) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(data.Path());
    strDataPath.clear();
    SetDebugFlag(true);
    DebugPrint("here\n");
    // The current folder belongs to the whole process, so it is put back before anything is
    // checked.
    std::filesystem::current_path(old);
    EXPECT_EQ(Raw(), "here\r\n");
}

TEST_F(DebugLogTest, AFileThatCannotBeOpenedLosesTheLineQuietly) {
    data.Put("debug.txt", "earlier run\r\n");
    SetDebugFlag(true);
    // The emptying open fails: the old content stays and is never emptied later.
    faults::Inject(faults::Op::FileOpenWrite, E_FAIL, 1);
    // The single injected failure is used up by the emptying open; the open that appends then
    // succeeds, so this line is still written.
    DebugPrint("one\n");
    EXPECT_EQ(Raw(), "earlier run\r\none\r\n");
    faults::Inject(faults::Op::FileOpenWrite, E_FAIL, 1);
    // The file is past its first line, so the only open is the one that appends, and its failure
    // costs this line alone.
    DebugPrint("lost\n");
    DebugPrint("three\n");
    EXPECT_EQ(Raw(), "earlier run\r\none\r\nthree\r\n");
}

TEST_F(DebugLogTest, AFolderThatDoesNotExistIsNoFailure) {
    strDataPath = data.Path() + "missing/";
    SetDebugFlag(true);
    DebugPrint("line\n");
    // The log does not create the missing folder; the line is dropped.
    EXPECT_FALSE(std::filesystem::exists(data.Path() + "missing"));
}

} // namespace
