// Drawing names that differ only in case: each file keeps a name that finds it, one record each
// in the drawn map and Random.lst, and every one is shown, chosen from the selection and resumed.
#include "library/FileList.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

struct LibraryFaultsTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }
    static Names Sorted(Names v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // What each listed name opens: the file's bytes, which the tests make its own name.
    Names Opened(const Names& names) const {
        Names bytes;
        for (const std::string& name : names) {
            std::FILE* f = files::Open(strDataPath + name, "rb");
            std::string text(64, '\0');
            text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
            if (f) std::fclose(f);
            bytes.push_back(text);
        }
        return Sorted(bytes);
    }
};

TEST_F(LibraryFaultsTest, EachFileOfACaseOnlyClashIsListedUnderANameThatFindsIt) {
    struct Case {
        Names files;
        Names listed;
    } cases[] = {
        // The lower-case name finds the file spelled so; the others keep their spelling.
        {{"Tree.rdr", "tree.rdr"}, {"Tree.rdr", "tree.rdr"}},
        {{"TREE.rdr", "Tree.RDR", "tree.rdr", "cat.rdr"},
         {"TREE.rdr", "Tree.RDR", "cat.rdr", "tree.rdr"}},
        // A folder spelled in lower case takes the name, so the file keeps its own.
        {{"Tree.rdr", "tree.rdr/"}, {"Tree.rdr"}},
        // No clash: lower case, as always.
        {{"Tree.RDR", "Cat.rdr"}, {"cat.rdr", "tree.rdr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0]);
        std::filesystem::remove_all(data.Path());
        std::filesystem::create_directories(data.Path());
        Names own;
        for (const std::string& name : c.files) {
            if (name.back() == '/') {
                std::filesystem::create_directories(data.File(name));
            } else {
                data.Put(name, name);
                own.push_back(name);
            }
        }
        CFileList library;
        EXPECT_EQ(Sorted(library.AvailableFiles), c.listed);
        EXPECT_EQ(Opened(library.AvailableFiles), Sorted(own));
        std::set<std::string> records;
        for (const CDrawn& d : *library.DrawnArray)
            records.insert(d.strPath);
        EXPECT_EQ(records.size(), library.AvailableFiles.size());
    }
}

TEST_F(LibraryFaultsTest, WhereUpperAndLowerCaseNamesClashWhicheverIsFirstTakesTheLowerCase) {
    // Without a file spelled in lower case, the name finds the first that the folder lists.
    data.Put("TREE.rdr", "TREE.rdr");
    data.Put("Tree.rdr", "Tree.rdr");
    CFileList library;
    ASSERT_EQ(library.AvailableFiles.size(), 2u);
    EXPECT_EQ(Opened(library.AvailableFiles), (Names{"TREE.rdr", "Tree.rdr"}));
    EXPECT_EQ(std::count(library.AvailableFiles.begin(), library.AvailableFiles.end(), "tree.rdr"),
              1);
}

TEST_F(LibraryFaultsTest, EveryFileOfAClashIsShownOnceACycleAndStoredOnce) {
    data.Put("Tree.rdr", "Tree.rdr");
    data.Put("tree.rdr", "tree.rdr");
    data.Put("TREE.RDR", "TREE.RDR");
    Names shown;
    {
        CFileList library;
        for (bool random : {true, true, true}) {
            const std::string path = library.GetNextDrawing(random);
            shown.push_back(path.substr(strDataPath.size()));
        }
    }
    EXPECT_EQ(Opened(shown), (Names{"TREE.RDR", "Tree.rdr", "tree.rdr"}));
    // Random.lst: three records, each drawn.
    CFileList again;
    std::FILE* f = files::Open(strDataPath + "Random.lst", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<CDrawn> stored;
    ASSERT_TRUE(ReadDrawnMap(f, stored));
    std::fclose(f);
    Names names;
    for (const CDrawn& d : stored) {
        names.push_back(d.strPath);
        EXPECT_TRUE(d.bDrawn) << d.strPath;
    }
    EXPECT_EQ(Sorted(names), Sorted(again.AvailableFiles));
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(LibraryFaultsTest, ASelectedClashingNameKeepsItsSpellingAndAPlainOneIsLowerCased) {
    data.Put("Tree.rdr", "Tree.rdr");
    data.Put("tree.rdr", "tree.rdr");
    data.Put("Cat.rdr", "Cat.rdr");
    data.Settings(
        "AllFiles=Disabled\n",
        "[Selected Files]\nDraw1=Tree.rdr\nDraw2=TREE.rdr\nDraw3=CAT.RDR\nDraw4=tree.rdr\n");
    CFileList library;
    // TREE.rdr is spelled like no file: the open finds the first of the folder's spellings.
    ASSERT_EQ(library.SelectedFiles.size(), 4u);
    EXPECT_EQ(library.SelectedFiles[0], "Tree.rdr");
    EXPECT_EQ(library.SelectedFiles[2], "cat.rdr");
    EXPECT_EQ(library.SelectedFiles[3], "tree.rdr");
    Names first = Opened({library.SelectedFiles[0]}), last = Opened({library.SelectedFiles[3]});
    EXPECT_EQ(first, Names{"Tree.rdr"});
    EXPECT_EQ(last, Names{"tree.rdr"});
}

TEST_F(LibraryFaultsTest, ResumingAClashingDrawingPositionsAtItsOwnRecordAndKeepsItsPath) {
    data.Put("a.rdr", "a.rdr");
    data.Put("Tree.rdr", "Tree.rdr");
    data.Put("tree.rdr", "tree.rdr");
    for (const std::string name : {"Tree.rdr", "tree.rdr"}) {
        SCOPED_TRACE(name);
        CFileList library;
        std::string path = strDataPath + name;
        library.SetRenderIndex(path);
        // Lower-cased only where that finds the same file, as always.
        EXPECT_EQ(path, name == "tree.rdr" ? ToLowerName(strDataPath + name) : strDataPath + name);
        ASSERT_GE(library.RenderIndex, 0);
        EXPECT_EQ((*library.DrawnArray)[library.RenderIndex].strPath, name);
        EXPECT_EQ(library.strLastDrawing, name);
    }
    // A path that finds the same file lower-cased is lower-cased, as always.
    CFileList library;
    std::string path = strDataPath + "A.RDR";
    library.SetRenderIndex(path);
    EXPECT_EQ(path, ToLowerName(strDataPath + "A.RDR"));
    EXPECT_EQ(library.strLastDrawing, "a.rdr");
}

} // namespace
