// Vellium in ~/.xscreensaver's programs: the entry added once, the rest of the file kept, and
// --install-xscreensaver's file handling.
#include "app/XScreenSaver.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace {

// The backslash and 'n' are two characters of the file that end a program's entry. No further
// backslash follows, so the list stops with this line.
const std::string kEntry = "\t\t\"Vellium\"  vellium --root\t\t\t\t    \\n\n";
const std::string kHeader = "programs:\t\t\t\t\t\t\t\t      \\\n";

TEST(XScreenSaverPrograms, EntryGoesAtTheEndOfTheListKeepingEveryOtherLine) {
    const std::string before = "# XScreenSaver Preferences File\n"
                               "timeout:\t0:10:00\n"
                               "programs:\t\t\t\t\t\t\t\t      \\\n"
                               "  \"Qix (solid)\"  qix -root -solid\t\t    \\n\\\n"
                               "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
                               "\t\t\t\tmaze --root\t\t    \\n\n"
                               "\n"
                               "pointerHysteresis:  10\n";
    // The list is written anew in one layout: two tabs before an entry and fixed tabs after it.
    // Maze was last and ended without a continuation; now that an entry follows, it gains a
    // backslash at the end of its line. Lines outside the list stay as they were.
    const std::string after = "# XScreenSaver Preferences File\n"
                              "timeout:\t0:10:00\n" +
                              kHeader +
                              "\t\t\"Qix (solid)\"  qix -root -solid\t\t\t\t    \\n\\\n"
                              "\t\t- GL: \t\t\t\tsuperquadrics --root\t\t\t\t    \\n\\\n"
                              "\t\tmaze --root\t\t\t\t    \\n\\\n" +
                              kEntry +
                              "\n"
                              "pointerHysteresis:  10\n";
    // The file has a list of its own, so the system's is not used.
    EXPECT_EQ(app::AddToPrograms(before, "*programs: ignored --root \\n\n"), after);
}

TEST(XScreenSaverPrograms, WithoutProgramsTheSystemListIsTakenOver) {
    // System resources are written with a leading '*' and stand among others that must not be
    // copied.
    const std::string appDefaults = "! comment\n"
                                    "*fade:\t\tTrue\n"
                                    "*programs:\t\t\t\t      \\\n"
                                    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                                    "-\t\t\t\tpyro --root\t\t\t\t    \\n\n"
                                    "*hacks.maze.name: Maze\n";
    // The list is taken over under the plain name "programs:", with the disabled state of pyro
    // kept.
    const std::string list = kHeader + "\t\tmaze --root\t\t\t\t    \\n\\\n" +
                             "\t\t-\t\t\t\tpyro --root\t\t\t\t    \\n\\\n" + kEntry;
    EXPECT_EQ(app::AddToPrograms("", appDefaults), list);
    // The file's last line has no newline, so it gets one and then a blank line before the list.
    // The case below already ends in a blank line and gets no second one.
    EXPECT_EQ(app::AddToPrograms("mode: one\nselected: 3", appDefaults),
              "mode: one\nselected: 3\n\n" + list);
    EXPECT_EQ(app::AddToPrograms("mode: one\n\n", appDefaults), "mode: one\n\n" + list);
    // With no list on either side, the new one holds the single entry.
    EXPECT_EQ(app::AddToPrograms("mode: random\n", ""), "mode: random\n\n" + kHeader + kEntry);
    // An empty list in the user's file is the user's: nothing comes from the system's.
    EXPECT_EQ(app::AddToPrograms("programs:\n", appDefaults), kHeader + kEntry);
}

TEST(XScreenSaverPrograms, AnEntryThatRunsVelliumIsEnough) {
    // What counts is the command: it may be disabled with '-', follow a visual such as "GL:",
    // carry a title or none, be given by its full path and have any options.
    const char* listed[] = {
        "\"Vellium\"  vellium --root",
        "- \"Vellium\"  vellium --root",
        "-\t\t\t\tvellium --root --hide-hand",
        "  GL: \t\"Drawings\" /usr/bin/vellium --root",
        "vellium",
    };
    for (const char* entry : listed) {
        SCOPED_TRACE(entry);
        const std::string file =
            "lock: False\nprograms: \\\n  qix --root \\n\\\n  " + std::string(entry) + " \\n\n";
        // The file must come back byte for byte, so not even its layout is tidied when there is
        // nothing to add.
        EXPECT_EQ(app::AddToPrograms(file, ""), file);
    }
    // Near misses: a longer program name, the word as an argument of another program, a title with
    // no command after it, and a visual with nothing at all.
    const char* others[] = {
        "\"Vellium\" xvellium --root",     "phosphor --program vellium", "\"vellium\"", "GL:",
        "- GL: \"Velium\" velliumx -root",
    };
    for (const char* entry : others) {
        SCOPED_TRACE(entry);
        const std::string file = "programs: " + std::string(entry) + "\n";
        const std::string added = app::AddToPrograms(file, "");
        EXPECT_NE(added, file);
        EXPECT_NE(added.find(kEntry), std::string::npos);
        // Adding must recognise its own entry, or each run would append another.
        EXPECT_EQ(app::AddToPrograms(added, ""), added);
    }
}

TEST(XScreenSaverPrograms, OnlyTheResourceItselfCounts) {
    // A comment, another resource ending in "programs", an escaped backslash before "n".
    const std::string file = "! programs: vellium --root\n"
                             "ignoreUninstalledPrograms: False\n"
                             "programs: xmessage a\\\\nvellium \\n\n";
    const std::string added = app::AddToPrograms(file, "");
    EXPECT_EQ(added, "! programs: vellium --root\n"
                     "ignoreUninstalledPrograms: False\n" +
                         kHeader + "\t\txmessage a\\\\nvellium\t\t\t\t    \\n\\\n" + kEntry);
}

TEST(XScreenSaverPrograms, DamagedFilesGiveAListWithTheEntry) {
    // A fixed seed, and the generator used without a distribution, gives the same files with any
    // standard library, so a failure can be repeated.
    std::mt19937 random(7);
    // Pieces that mean something to the parser, put together in any order, reach odd states far
    // sooner than random bytes would.
    const std::string pieces[] = {"programs:", "*programs :", "\\",      "\\n",  "\n", "\"", "-",
                                  "GL:",       " ",           "vellium", "\r\n", "\t", "x"};
    for (int round = 0; round < 2000; ++round) {
        std::string file;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            file += pieces[random() % std::size(pieces)];
        // The same text serves as the user's file and as the system's list, so both readings face
        // the damage.
        const std::string added = app::AddToPrograms(file, file);
        // Whatever came in, the result must be a file in which the entry is found again.
        EXPECT_EQ(app::AddToPrograms(added, ""), added) << "from '" << file << "'";
    }
}

struct InstallXScreenSaverTest : ::testing::Test {
    // Declared before home, which takes its path: members are built in this order and destroyed in
    // reverse, so HOME is set for no longer than the folder exists.
    test::TempDir tmp;
    test::ScopedEnv home{"HOME", tmp.Path()};
    std::string File() const { return tmp.File(".xscreensaver"); }
    std::string Backup() const { return tmp.File(".xscreensaver.vellium.bak"); }
};

TEST_F(InstallXScreenSaverTest, AddsOnceAndKeepsTheFileAsItWas) {
    const std::string original = "mode: one\nprograms:\t\\\n  qix --root \\n\n";
    test::WriteFile(File(), original);
    // Private to its owner, which a newly made file would not normally be, so losing the mode in
    // the update shows.
    std::filesystem::permissions(File(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    EXPECT_EQ(app::InstallXScreenSaver(), 0);
    const std::string updated = test::ReadFile(File());
    EXPECT_EQ(updated, app::AddToPrograms(original, ""));
    // The copy holds the file as it was before the change.
    EXPECT_EQ(test::ReadFile(Backup()), original);
    EXPECT_EQ(std::filesystem::status(File()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Marks the copy, so that a second run that wrote it again would be noticed.
    test::WriteFile(Backup(), "older");
    EXPECT_EQ(app::InstallXScreenSaver(), 0);
    EXPECT_EQ(test::ReadFile(File()), updated);
    EXPECT_EQ(test::ReadFile(Backup()), "older") << "nothing to add: no new copy";
    // Nothing of the temporary file may stay behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.File(".xscreensaver.vellium.tmp")));
}

TEST_F(InstallXScreenSaverTest, MakesTheFileWhenThereIsNone) {
    EXPECT_EQ(app::InstallXScreenSaver(), 0);
    const std::string made = test::ReadFile(File());
    EXPECT_NE(made.find(kEntry), std::string::npos);
    // The new file starts straight with the list, with no blank line before it.
    EXPECT_EQ(made.substr(0, kHeader.size()), kHeader);
    // There was no earlier file to keep a copy of.
    EXPECT_FALSE(std::filesystem::exists(Backup()));
}

TEST_F(InstallXScreenSaverTest, FilesItCannotUseAreLeftAlone) {
    // A directory has the right name but cannot be read as a file.
    std::filesystem::create_directory(File());
    EXPECT_EQ(app::InstallXScreenSaver(), 1);
    // Removing works on an empty directory alone, so this would also throw if something had been
    // put inside.
    std::filesystem::remove(File());

    // Far larger than any resource file.
    test::WriteFile(File(), std::string(5u << 20, 'x'));
    EXPECT_EQ(app::InstallXScreenSaver(), 1);
    // 5u << 20 is 5 MiB. The size is unchanged, so the refusal came before anything was written.
    EXPECT_EQ(std::filesystem::file_size(File()), 5u << 20);
    EXPECT_FALSE(std::filesystem::exists(Backup()));
}

} // namespace
