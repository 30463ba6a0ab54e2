// The drawing catalogue: the data folder, the scan, the selection and the list in use.
#include "library/FileList.h"

#include "base/DebugLog.h"
#include "host/ResetAll.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using Names = std::vector<std::string>;

// Builds CFileList objects from settings and files laid out in a scratch folder and checks what
// they publish. Construction does the work: it sets the global strDataPath, scans the folder,
// reads the selection and points pCurrentList at one of its two lists. Files, settings and the
// virtual clock must therefore be ready before Make(), and a later change to the settings shows in
// a newly built list, not in an existing one.
struct FileListTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }
    // pCurrentList points into the object itself, so the list stays at one address on the heap
    // until reset() or scope end.
    std::unique_ptr<CFileList> Make() { return std::make_unique<CFileList>(); }
    static Names Sorted(Names v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(FileListTest, DataPathGetsOneSeparatorAndForwardSlashes) {
    const std::string root = data.tmp.Path();
    struct Case {
        std::string setting, expected;
    } cases[] = {
        {root + "/Art", root + "/Art/"},
        {root + "/Art/", root + "/Art/"},
        {root + "\\Art", root + "/Art/"},
        {root + "\\Art\\", root + "/Art/"},
    };
    for (const Case& c : cases) {
        data.RawSettings("[Configuration]\nDataPath=" + c.setting + "\n");
        auto list = Make();
        EXPECT_EQ(strDataPath, c.expected) << c.setting;
    }
}

TEST_F(FileListTest, EmptyDataPathIsTheUserDataFolderAndIsCreated) {
    // An empty value, a missing key and an empty file each count as no path; the folder is removed
    // in each round so that its creation is tested anew.
    for (const char* ini : {"[Configuration]\nDataPath=\n", "[Configuration]\n", ""}) {
        std::filesystem::remove_all(data.tmp.UserDataDir());
        data.RawSettings(ini);
        auto list = Make();
        EXPECT_EQ(strDataPath, data.tmp.UserDataDir() + "/") << ini;
        EXPECT_TRUE(std::filesystem::is_directory(data.tmp.UserDataDir())) << ini;
    }
}

TEST_F(FileListTest, ScanListsDrawingsLowerCasedButNeverSplash) {
    for (const char* name :
         {"splash.rdr", "Splash2.rdr", "Tree.RDR", "Splash.rdr", "notes.txt", "rdr", "x.rdrx"})
        data.Put(name, "x");
    std::filesystem::create_directories(data.File("folder.rdr"));
    auto list = Make();
    // The folder holds both splash.rdr and Splash.rdr, yet splash.rdr is expected once. The names
    // rdr and x.rdrx fail because the extension must be exactly .rdr, and folder.rdr because it is
    // a folder.
    EXPECT_EQ(Sorted(list->AvailableFiles), (Names{"splash.rdr", "splash2.rdr", "tree.rdr"}));
    EXPECT_TRUE(list->bAllFiles);
    EXPECT_EQ(list->pCurrentList, &list->AvailableFiles);
}

TEST_F(FileListTest, MissingDataFolderGivesEmptyListsAndSplash) {
    data.RawSettings("[Configuration]\nDataPath=" + data.tmp.File("nowhere") +
                     "\nAllFiles=Disabled\n[Selected Files]\nDraw1=a.rdr\n");
    auto list = Make();
    EXPECT_TRUE(list->AvailableFiles.empty());
    EXPECT_TRUE(list->SelectedFiles.empty());
    EXPECT_EQ(list->pCurrentList, &list->AvailableFiles);
    // With nothing to choose from, the answer is the splash path, given although neither the file
    // nor its folder exists.
    EXPECT_EQ(list->GetNextDrawing(false), data.tmp.File("nowhere/splash.rdr"));
}

TEST_F(FileListTest, SelectionIsLowerCasedAndOpensOnACaseSensitiveFileSystem) {
    data.Put("Cat.RDR", "cat");
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=Cat.RDR\n");
    auto list = Make();
    EXPECT_EQ(list->SelectedFiles, Names{"cat.rdr"});
    EXPECT_EQ(list->pCurrentList, &list->SelectedFiles);
    EXPECT_FALSE(list->bAllFiles);
    const std::string path = list->GetNextDrawing(false);
    EXPECT_EQ(path, data.File("cat.rdr"));
    // The disk has Cat.RDR and the path says cat.rdr, so a plain fopen would fail on a
    // case-sensitive file system; files::Open has to find the file regardless of case.
    std::FILE* f = files::Open(path, "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(FileListTest, SelectionStopsAtTheFirstEmptyOrVanishedEntry) {
    data.Put("a.rdr", "a");
    data.Put("b.rdr", "b");
    struct Case {
        // Keys are read from Draw1 upwards until one is missing, empty or names no file. In the
        // last case Draw1 and Draw2 give b.rdr and a.rdr, and the absent Draw3 hides Draw4. A file
        // named twice is kept twice.
        const char* keys;
        Names expected;
    } cases[] = {
        {"Draw1=a.rdr\nDraw2=gone.rdr\nDraw3=b.rdr\n", {"a.rdr"}},
        {"Draw1=a.rdr\nDraw2=\nDraw3=b.rdr\n", {"a.rdr"}},
        {"Draw1=a.rdr\nDraw2=a.rdr\n", {"a.rdr", "a.rdr"}},
        {"Draw2=a.rdr\n", {}},
        {"Draw1=b.rdr\nDraw2=A.rdr\nDraw4=b.rdr\n", {"b.rdr", "a.rdr"}},
    };
    for (const Case& c : cases) {
        data.Settings("AllFiles=Disabled\n", std::string("[Selected Files]\n") + c.keys);
        auto list = Make();
        EXPECT_EQ(list->SelectedFiles, c.expected) << c.keys;
    }
}

TEST_F(FileListTest, AllFilesMustBeExactlyEnabledToIgnoreTheSelection) {
    data.Put("a.rdr", "a");
    data.Put("b.rdr", "b");
    struct Case {
        const char* allFiles; // null: key missing
        const char* selection;
        // False needs both a value other than Enabled and a selection that is not empty. In the
        // last case Draw1 names no file, so reading stops before b.rdr and the library falls back
        // to the whole folder.
        bool expectAll;
    } cases[] = {
        {nullptr, "Draw1=b.rdr\n", true},
        {"Enabled", "Draw1=b.rdr\n", true},
        {"enabled", "Draw1=b.rdr\n", false},
        {"Disabled", "Draw1=b.rdr\n", false},
        {"Disabled", "", true},
        {"Disabled", "Draw1=gone.rdr\nDraw2=b.rdr\n", true},
    };
    for (const Case& c : cases) {
        const std::string line = c.allFiles ? std::string("AllFiles=") + c.allFiles + "\n" : "";
        data.Settings(line, std::string("[Selected Files]\n") + c.selection);
        auto list = Make();
        const std::string what =
            std::string(c.allFiles ? c.allFiles : "(none)") + " " + c.selection;
        EXPECT_EQ(list->bAllFiles, c.expectAll) << what;
        EXPECT_EQ(list->pCurrentList, c.expectAll ? &list->AvailableFiles : &list->SelectedFiles)
            << what;
        EXPECT_EQ(list->DrawnArray->size(), list->pCurrentList->size()) << what;
    }
}

TEST_F(FileListTest, FileExistsOpensFilesOnlyWithoutRegardToCase) {
    data.Put("Tree.rdr", "t");
    std::filesystem::create_directories(data.File("dir.rdr"));
    EXPECT_TRUE(CFileList::FileExists(data.Path(), "Tree.rdr"));
    EXPECT_TRUE(CFileList::FileExists(data.Path(), "tree.rdr"));
    EXPECT_FALSE(CFileList::FileExists(data.Path(), "dir.rdr"));
    EXPECT_FALSE(CFileList::FileExists(data.Path(), "gone.rdr"));
}

TEST_F(FileListTest, WriteSelectedFilesEndsTheListWithAnEmptyKey) {
    for (const char* name : {"a.rdr", "b.rdr", "c.rdr", "d.rdr"})
        data.Put(name, "x");
    data.Settings("AllFiles=Disabled\n",
                  "[Selected Files]\nDraw1=a.rdr\nDraw2=b.rdr\nDraw3=c.rdr\nDraw4=d.rdr\n");
    auto list = Make();
    // Two names replace four. An empty Draw3 ends the list; without it the old Draw3 and Draw4
    // would still be read, giving c, a, c, d.
    CFileList::WriteSelectedFiles({"c.rdr", "a.rdr"});
    EXPECT_EQ(list->SelectedFiles, (Names{"a.rdr", "b.rdr", "c.rdr", "d.rdr"}));
    // The old list must go first: assignment alone would build the new one before the old one is
    // destroyed and stores its map.
    list.reset();
    list = Make();
    EXPECT_EQ(list->SelectedFiles, (Names{"c.rdr", "a.rdr"}));
    CFileList::WriteSelectedFiles({});
    list.reset();
    list = Make();
    EXPECT_TRUE(list->SelectedFiles.empty());
    EXPECT_TRUE(list->bAllFiles);
}

TEST_F(FileListTest, ConstructionSeedsTheGeneratorWithTheTime) {
    clk::UseVirtual(1234567);
    auto list = Make();
    const int first = crt::rand(), second = crt::rand();
    // Equal numbers prove the seed, and also that the constructor leaves the sequence at its start
    // after seeding.
    crt::srand(1234567);
    EXPECT_EQ(crt::rand(), first);
    EXPECT_EQ(crt::rand(), second);
}

TEST_F(FileListTest, ResetDropsTheLibraryWithoutStoringTheMap) {
    data.Put("a.rdr", "a");
    pFileList = new CFileList();
    pFileList->GetNextDrawing(false);
    ResetAllGlobals();
    EXPECT_EQ(pFileList, nullptr);
    EXPECT_EQ(strDataPath, "");
    // A list destroyed in the ordinary way stores this file, so its absence shows that the reset
    // skips the store.
    EXPECT_FALSE(data.Has("Random.lst"));
}

} // namespace
