// Writing our files beside links, FIFOs and what killed writers left: each write replaces its own
// name in its own folder and nothing else, and the next start clears the temporaries of the dead.
#include "base/DebugLog.h"
#include "base/Settings.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/Profile.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Runs the writers and the library's start-up in a scratch folder with links, FIFOs and stale
// temporaries set up by hand, then compares directory listings, so a stray or missing entry fails
// as well as wrong contents. A table of writers feeds the first two link tests; the cleaning tests
// build a CFileList, whose constructor does the clearing. The data folder is found through the
// global strDataPath, which ResetAllGlobals empties, so those link tests set it again after each
// reset.
struct FileFaultsTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }

    std::string Ini() const { return data.tmp.ConfigDir() + "/Vellium.ini"; }
    static Names Entries(const std::string& folder) {
        Names names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool IsFifo(const std::string& path) {
        struct stat st;
        // lstat looks at the name itself, so a link to a FIFO answers false, and nothing is opened
        // that could block. A missing path answers false too.
        return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

// ---- Links at our names ----

// Each of our files, the writer that the saver or the dialog uses for it, and what it leaves.
struct Writer {
    const char* name;
    bool inConfig; // the settings folder, else the data folder
    std::function<void()> write;
    std::string written;
};

// The lambdas read strDataPath when they run, so the table can be built before the path is set. In
// the Random.lst entry the literal is split after \x05 because the a of a.rdr is a hex digit and
// would join the escape; the length 14 (5 + 5 + 4 bytes) keeps the embedded zeros.
std::vector<Writer> Writers() {
    return {
        {"Random.lst", false,
         [] {
             // No call here saves anything: Random.lst is stored when library is destroyed at the
             // end of the lambda, after its map was replaced.
             CFileList library;
             library.DrawnArray->assign({CDrawn("a.rdr", TRUE)});
         },
         std::string("\x01\0\0\0\x05"
                     "a.rdr\x01\0\0\0",
                     14)},
        {"state.dat", false,
         [] {
             files::AtomicFile out(strDataPath + "state.dat");
             files::Write("state", 1, 5, out.Get());
             out.Commit();
         },
         "state"},
        {"debug.txt", false,
         [] {
             SetDebugFlag(true);
             DebugPrint("line\n");
         },
         "line\r\n"},
        {"Vellium.ini", true, [] { settings::WriteText("Speed", "7"); }, "Speed=7"},
    };
}

TEST_F(FileFaultsTest, ALinkAtOurNameIsReplacedAndItsTargetLeftAlone) {
    const std::string outside = data.tmp.File("elsewhere/notes.txt");
    const std::string fifo = data.tmp.File("elsewhere/pipe");
    for (const Writer& w : Writers()) {
        // The regular file would show a write through the link in its contents; a writer that
        // opened the FIFO would wait for a reader.
        for (const std::string& target : {outside, fifo}) {
            SCOPED_TRACE(std::string(w.name) + " -> " + target);
            const std::string name =
                (w.inConfig ? data.tmp.ConfigDir() + "/" : data.Path()) + w.name;
            fs::remove(name);
            ResetAllGlobals();
            data.Settings("");
            strDataPath = data.Path();
            fs::remove_all(data.tmp.File("elsewhere"));
            test::WriteFile(outside, "the user's own notes\n");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // The set-up can have made this file again, and create_symlink throws when the name is
            // taken.
            fs::remove(name);
            fs::create_symlink(target, name);

            w.write();

            EXPECT_EQ(test::ReadFile(outside), "the user's own notes\n");
            EXPECT_TRUE(IsFifo(fifo));
            EXPECT_EQ(Entries(data.tmp.File("elsewhere")), (Names{"notes.txt", "pipe"}));
            // Read only when it is no link: a link to the FIFO would wait for a writer.
            ASSERT_FALSE(fs::is_symlink(name));
            EXPECT_NE(test::ReadFile(name).find(w.written), std::string::npos)
                << test::ReadFile(name);
        }
    }
}

TEST_F(FileFaultsTest, ADanglingLinkAtOurNameBecomesTheFile) {
    const std::string gone = data.tmp.File("elsewhere/gone");
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string name = (w.inConfig ? data.tmp.ConfigDir() + "/" : data.Path()) + w.name;
        fs::remove(name);
        ResetAllGlobals();
        data.Settings("");
        strDataPath = data.Path();
        fs::remove(name);
        fs::create_symlink(gone, name);
        w.write();
        // Opening a dangling link in a creating mode would make its target, so the target's
        // absence shows that the link was not followed.
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_NE(test::ReadFile(name).find(w.written), std::string::npos);
    }
}

TEST_F(FileFaultsTest, ALinkedSettingsFileOfTheUsersOwnStaysLinkedAnUnrelatedOneDoesNot) {
    struct Case {
        std::string target;
        // True when the write goes through the link. The target's file name decides: vellium.ini
        // matches in either case, vellium.conf does not.
        bool followed;
    } cases[] = {
        {"dotfiles/vellium.ini", true},
        {"dotfiles/VELLIUM.INI", true},
        {"dotfiles/vellium.conf", false},
        {"dotfiles/.bashrc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(data.tmp.File("dotfiles"));
        const std::string target = data.tmp.File(c.target);
        test::WriteFile(target, "[Configuration]\nDelay=3\n");
        fs::remove(Ini());
        fs::create_symlink(target, Ini());
        settings::WriteText("Speed", "7");
        EXPECT_EQ(fs::is_symlink(Ini()), c.followed);
        // Followed, the target gains Speed=7; refused, it keeps its one key, and the link is
        // replaced by a file holding the target's lines plus the new one.
        EXPECT_EQ(test::ReadFile(target), c.followed ? "[Configuration]\nDelay=3\nSpeed=7\n"
                                                     : "[Configuration]\nDelay=3\n");
        // Either way the settings go on from what the file showed.
        EXPECT_EQ(test::ReadFile(Ini()), "[Configuration]\nDelay=3\nSpeed=7\n");
        EXPECT_EQ(Entries(data.tmp.File("dotfiles")),
                  Names{fs::path(c.target).filename().string()});
    }
}

// ---- Temporaries of killed writers ----

TEST_F(FileFaultsTest, TheLibraryClearsTheTemporariesOfOurFilesThatNoWriterHolds) {
    // These go because they are one of our names, compared without regard to case, then .tmp and
    // exactly six letters or digits.
    const Names ours = {"Random.lst.tmpAb12Cd", "state.dat.tmpZZZZZZ", "DEBUG.TXT.tmp123456",
                        "random.LST.tmp0a0a0a"};
    // Each of these breaks the pattern somewhere: a foreign name, three or seven characters
    // instead of six, punctuation among the six, or no such suffix.
    const Names others = {"tree.rdr.tmpAbCdEf",    "Random.lst.tmpABC",    "Random.lst.tmp-x_y.z",
                          "Random.lst.tmpAbCdEfG", "Random.lst.bak",       "notes.txt",
                          "state.dat.tmp",         "xstate.dat.tmpAbCdEf", "tree.rdr"};
    for (const std::string& name : ours)
        data.Put(name, "half a save");
    for (const std::string& name : others)
        data.Put(name, "not ours");
    // A link named as a temporary was not made by a writer of ours: it stays, and so does its
    // target.
    data.Put("target.txt", "kept");
    fs::create_symlink(data.File("target.txt"), data.File("state.dat.tmpLINK00"));
    // LINK00 and FOLDER both fit the six-character pattern, so it is the kind of entry, not its
    // name, that must spare them.
    fs::create_directories(data.File("Random.lst.tmpFOLDER"));
    const std::string config = data.tmp.ConfigDir() + "/";
    test::WriteFile(config + "Vellium.ini.tmpQwErTy", "half a save");
    test::WriteFile(config + "Other.ini.tmpQwErTy", "not ours");

    // The constructor does the clearing. The library lives until the test ends, so its own
    // Random.lst is not yet stored when the folder is listed.
    CFileList library;

    Names expected = others;
    expected.insert(expected.end(), {"state.dat.tmpLINK00", "target.txt", "Random.lst.tmpFOLDER"});
    std::sort(expected.begin(), expected.end());
    Names left = Entries(data.Path());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(Entries(config), (Names{"Other.ini.tmpQwErTy", "Vellium.ini"}));
    EXPECT_EQ(data.Get("target.txt"), "kept");
}

TEST_F(FileFaultsTest, ATemporaryOfALiveWriterIsKeptAndItsSaveGoesThrough) {
    // Another process saving at the same moment: its temporary is locked until it is renamed.
    files::AtomicFile live(data.File("Random.lst"));
    ASSERT_NE(live.Get(), nullptr);
    Names before = Entries(data.Path());
    ASSERT_EQ(before.size(), 1u);
    {
        CFileList library;
        // Holder and cleaner share one process here, so a lock that works only between processes
        // would not protect the temporary.
        EXPECT_EQ(Entries(data.Path()), before);
        library.DrawnArray->clear();
    }
    files::Write("live", 1, 4, live.Get());
    EXPECT_TRUE(live.Commit());
    // The library's own store came first; the live writer's, renamed last, is what stays.
    EXPECT_EQ(data.Get("Random.lst"), "live");
    EXPECT_EQ(Entries(data.Path()), Names{"Random.lst"});
}

TEST_F(FileFaultsTest, TheTemporariesBesideALinkedSettingsFilesTargetGoToo) {
    const std::string target = data.tmp.File("dotfiles/vellium.ini");
    test::WriteFile(target, "[Configuration]\nDataPath=" + data.Path() + "\n");
    fs::remove(Ini());
    fs::create_symlink(target, Ini());
    // A killed writer can leave its temporary in either folder: beside the target when the link
    // was followed, beside the link when it was not.
    test::WriteFile(target + ".tmpAAAAAA", "half a save");
    test::WriteFile(Ini() + ".tmpBBBBBB", "half a save");
    CFileList library;
    EXPECT_EQ(Entries(data.tmp.File("dotfiles")), Names{"vellium.ini"});
    EXPECT_EQ(Entries(data.tmp.ConfigDir()), Names{"Vellium.ini"});
    EXPECT_EQ(strDataPath, data.Path());
}

} // namespace
