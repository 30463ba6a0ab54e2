// Files and folders: names found without case, the folder search, atomic replacement.
#include "platform/system/Faults.h"
#include "platform/system/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own temporary folder and a clean fault table. Tests build files
// with Make, call the platform functions with names spelled in another case or with backslashes,
// then look at the real folder through Entries or test::ReadFile, so a wrong match shows up as an
// extra or differently spelled entry.
class FilesTest : public ::testing::Test {
  protected:
    // Injected faults outlive a single test object, so they are reset on both sides: a test that
    // stops early at an ASSERT leaves nothing armed for the next one.
    void SetUp() override { faults::Reset(); }
    void TearDown() override { faults::Reset(); }

    // Returns the full path with the spelling given. Callers pass nested names such as
    // "Data/Art/Tree.RDR" without making the folders first, so the helpers used here have to
    // create the parents.
    std::string Make(const std::string& name, const std::string& bytes = "x") const {
        std::string path = dir.File(name);
        test::WriteFile(path, bytes);
        return path;
    }
    // Lists files and folders alike, and "" lists the temporary folder itself. Directory iteration
    // has no set order, so names are sorted bytewise, which puts upper case first: "New" comes
    // before "c".
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.File(folder)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

// Reads from the current position until fread gives 0, which means end of file or an error alike.
// The caller still owns the stream and closes it.
std::string ReadAll(std::FILE* f) {
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

TEST(FilesNames, NormaliseTurnsBackslashes) {
    EXPECT_EQ(files::Normalise("C:\\Art\\tree.rdr"), "C:/Art/tree.rdr");
    EXPECT_EQ(files::Normalise("\\"), "/");
    EXPECT_EQ(files::Normalise("a/b"), "a/b");
}

TEST_F(FilesTest, ResolveFindsEachComponentWithoutCase) {
    Make("Data/Art/Tree.RDR");
    const std::string base = dir.Path();
    // Each component that exists takes its on-disk spelling. From the first missing one on, the
    // rest stays as asked: "/data/nope/tree.rdr" becomes "/Data/nope/tree.rdr". A trailing slash,
    // "." and ".." are kept rather than collapsed, and a file in the middle of a path ends the
    // matching in the same way.
    struct {
        std::string asked, expected;
    } cases[] = {
        {base + "/data/art/tree.rdr", base + "/Data/Art/Tree.RDR"},
        {base + "\\DATA\\art\\TREE.rdr", base + "/Data/Art/Tree.RDR"},
        {base + "/Data/Art/Tree.RDR", base + "/Data/Art/Tree.RDR"},
        {base + "/data/art/", base + "/Data/Art/"},
        {base + "/data/./art/../art/tree.rdr", base + "/Data/./Art/../Art/Tree.RDR"},
        {base + "/data/art/new.rdr", base + "/Data/Art/new.rdr"},
        {base + "/data/nope/tree.rdr", base + "/Data/nope/tree.rdr"},
        {base + "/data/art/tree.rdr/x", base + "/Data/Art/Tree.RDR/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::Resolve(c.asked), c.expected) << c.asked;
}

// Needs a case-sensitive file system, since the two names differ only in case. With both present,
// an exact match has to win over whichever the folder scan meets first.
TEST_F(FilesTest, ResolvePrefersTheExactName) {
    Make("d/tree.rdr", "lower");
    Make("d/TREE.RDR", "upper");
    EXPECT_EQ(files::Resolve(dir.File("d/TREE.RDR")), dir.File("d/TREE.RDR"));
    EXPECT_EQ(files::Resolve(dir.File("d/tree.rdr")), dir.File("d/tree.rdr"));
}

TEST_F(FilesTest, ResolveRelativeName) {
    Make("Rel/Debug.TXT");
    std::string cwd = fs::current_path().string();
    // The working directory belongs to the whole process. Only EXPECT checks stand between the two
    // chdir calls, so a failed check still reaches the one that restores it.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // A relative name comes back relative, with no "./" or absolute prefix added.
    EXPECT_EQ(files::Resolve("rel/debug.txt"), "Rel/Debug.TXT");
    EXPECT_EQ(files::Resolve("new.txt"), "new.txt");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST_F(FilesTest, OpenFindsLowerCasedName) {
    Make("Data/Tree.RDR", "tree bytes");
    std::FILE* f = files::Open(dir.File("data/tree.rdr"), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "tree bytes");
    std::fclose(f);
}

TEST_F(FilesTest, OpenForWritingUsesTheExistingFile) {
    Make("Data/State.DAT", "old");
    std::FILE* f = files::Open(dir.File("data/state.dat"), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("+more", f);
    std::fclose(f);
    EXPECT_EQ(test::ReadFile(dir.File("Data/State.DAT")), "old+more");

    // The folder is found without case while the new file keeps the spelling asked for. The
    // listing below proves that neither call made a second file beside the existing one.
    f = files::Open(dir.File("DATA/Random.lst"), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(Entries("Data"), (std::vector<std::string>{"Random.lst", "State.DAT"}));
}

TEST_F(FilesTest, OpenAnswersNullForWhatIsNotAFile) {
    fs::create_directories(dir.File("Folder.rdr"));
    // Opening a FIFO normally blocks until the other end is opened, so an Open that went straight
    // to fopen would hang here instead of failing.
    ASSERT_EQ(::mkfifo(dir.File("pipe.rdr").c_str(), 0600), 0);
    for (const char* mode : {"rb", "r", "wb", "ab", "r+b"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(files::Open(dir.File("folder.rdr"), mode), nullptr);
        EXPECT_EQ(files::Open(dir.File("pipe.rdr"), mode), nullptr); // and does not wait
    }
    EXPECT_EQ(files::Open(dir.File("missing.rdr"), "rb"), nullptr);
    // Opening for writing does not create missing folders, and the next check shows that an
    // unknown mode string gives null too.
    EXPECT_EQ(files::Open(dir.File("nofolder/x.rdr"), "wb"), nullptr);
    EXPECT_EQ(files::Open(dir.File("x"), "q"), nullptr);
}

// Any mode that can write, "r+b" included, counts as a write open; only the plain read modes
// consult the read fault.
TEST_F(FilesTest, OpenFaultsFollowTheMode) {
    const std::string path = Make("f.bin", "abc");
    struct {
        const char* mode;
        faults::Op op, other;
    } cases[] = {
        {"rb", faults::Op::FileOpenRead, faults::Op::FileOpenWrite},
        {"r", faults::Op::FileOpenRead, faults::Op::FileOpenWrite},
        {"wb", faults::Op::FileOpenWrite, faults::Op::FileOpenRead},
        {"ab", faults::Op::FileOpenWrite, faults::Op::FileOpenRead},
        {"r+b", faults::Op::FileOpenWrite, faults::Op::FileOpenRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        faults::Reset();
        // Arming the opposite operation first shows that the open ignores it; arming its own
        // operation afterwards must make the same call fail.
        faults::Inject(c.other, E_FAIL, -1);
        std::FILE* f = files::Open(path, c.mode);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        faults::Inject(c.op, E_FAIL);
        EXPECT_EQ(files::Open(path, c.mode), nullptr);
    }
}

TEST_F(FilesTest, LengthKeepsThePosition) {
    std::FILE* f = files::Open(Make("f.bin", "0123456789"), "rb");
    ASSERT_NE(f, nullptr);
    // Starts away from both ends: Length must report 10 and put the position back at 3, so the
    // next byte read is '3'. A version that left the stream at the end would give EOF.
    ASSERT_EQ(std::fseek(f, 3, SEEK_SET), 0);
    EXPECT_EQ(files::Length(f), 10);
    EXPECT_EQ(std::fgetc(f), '3');
    std::fclose(f);
    EXPECT_EQ(files::Length(nullptr), -1);
}

TEST_F(FilesTest, ExistsAndIsDirectoryWithoutCase) {
    Make("Data/Tree.RDR");
    EXPECT_TRUE(files::Exists(dir.File("data/tree.rdr")));
    EXPECT_TRUE(files::Exists(dir.File("DATA")));
    EXPECT_FALSE(files::Exists(dir.File("data/bush.rdr")));
    EXPECT_TRUE(files::IsDirectory(dir.File("data\\")));
    EXPECT_FALSE(files::IsDirectory(dir.File("data/tree.rdr")));
    EXPECT_FALSE(files::IsDirectory(dir.File("nothing")));
}

TEST_F(FilesTest, MakeDirectories) {
    EXPECT_TRUE(files::MakeDirectories(dir.File("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.File("a/b/c")));
    // Succeeds because "a/b" already exists under another spelling. The next call reuses those
    // folders and creates only "New", so the listing holds "New" and "c" with no parallel "A"
    // tree.
    EXPECT_TRUE(files::MakeDirectories(dir.File("A\\B"))); // exists without case
    EXPECT_TRUE(files::MakeDirectories(dir.File("A/b/New/")));
    EXPECT_EQ(Entries("a/b"), (std::vector<std::string>{"New", "c"}));
    Make("file");
    // A regular file in the path cannot become a folder, so the call fails, as it does for an
    // empty path.
    EXPECT_FALSE(files::MakeDirectories(dir.File("file/sub")));
    EXPECT_FALSE(files::MakeDirectories(""));
}

// One search result reduced to the fields the tests compare. The defaulted equality lets whole
// vectors go into EXPECT_EQ.
struct Found {
    std::string name;
    DWORD attributes;
    DWORD size;
    bool operator==(const Found&) const = default;
};

// Runs a complete search and returns the matches in the order they were delivered. FindFirstFileA
// already fills in the first match, hence the do-while; an invalid handle gives an empty list and
// is not closed. The checks inside also cover every caller: sizes fit the low half, a finished
// search stays finished, and closing succeeds.
std::vector<Found> FindAll(const std::string& pattern) {
    std::vector<Found> found;
    WIN32_FIND_DATAA data;
    HANDLE_FIND h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_FIND_HANDLE) return found;
    do {
        found.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
        EXPECT_EQ(data.nFileSizeHigh, 0u);
    } while (FindNextFileA(h, &data));
    EXPECT_FALSE(FindNextFileA(h, &data)); // stays at the end
    EXPECT_TRUE(FindClose(h));
    return found;
}

// Drops sizes and attributes and sorts, for tests where the file system's order does not matter.
// Duplicates would remain and fail the comparison.
std::vector<std::string> Names(std::vector<Found> found) {
    std::vector<std::string> names;
    for (const Found& f : found)
        names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Adds a folder of near misses: mixed case, a longer extension, a temporary-style suffix and a
// directory whose name ends in ".rdr". The sizes differ so that a result paired with the wrong
// file is noticed. SetUp calls the base version itself, because overriding it would otherwise skip
// the fault reset.
class FindTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        Make("Art/a.rdr", "aaaa");
        Make("Art/Tree.RDR", "tt");
        Make("Art/splash.rdr", "s");
        Make("Art/notes.txt", "n");
        Make("Art/b.rdrx", "b");
        Make("Art/c.rdr.tmpAbC123", "t");
        fs::create_directories(dir.File("Art/x.rdr"));
    }
};

TEST_F(FindTest, ListsMatchesInFileSystemOrderWithAttributes) {
    std::vector<Found> found = FindAll(dir.File("art/*.rdr"));
    std::vector<std::string> order; // what the file system itself gives
    DIR* d = ::opendir(dir.File("Art").c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Repeats the "*.rdr" match by hand for the two spellings present. "b.rdrx" and
        // "c.rdr.tmpAbC123" drop out because the extension must end the name.
        if (name.size() > 4 && (name.ends_with(".rdr") || name.ends_with(".RDR")))
            order.push_back(name);
    }
    ::closedir(d);
    // Must be fatal, since the loop below indexes both lists by the same counter.
    ASSERT_EQ(found.size(), order.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].name, order[i]);

    // Sorted only after the order check, so that the contents can be compared with a fixed list.
    // "Tree.RDR" leads because upper case sorts before lower case.
    std::sort(found.begin(), found.end(), [](auto& l, auto& r) { return l.name < r.name; });
    EXPECT_EQ(found, (std::vector<Found>{{"Tree.RDR", FILE_ATTRIBUTE_NORMAL, 2},
                                         {"a.rdr", FILE_ATTRIBUTE_NORMAL, 4},
                                         {"splash.rdr", FILE_ATTRIBUTE_NORMAL, 1},
                                         {"x.rdr", FILE_ATTRIBUTE_DIRECTORY, 0}}));
}

TEST_F(FindTest, PatternsMatchWithoutCase) {
    using V = std::vector<std::string>;
    const std::string art = dir.File("Art/");
    // "*" must not report "." or "..", and "?" stands for exactly one character, so "?.rdr" finds
    // only "a.rdr" and "x.rdr". "**s*.*" needs an s with a dot somewhere after it, which only
    // "notes.txt" and "splash.rdr" have. Matching covers the whole name, so "*.rdr" leaves out
    // "b.rdrx" while "*.rdr*" takes it.
    struct {
        std::string pattern;
        V expected;
    } cases[] = {
        {art + "*.RDR", {"Tree.RDR", "a.rdr", "splash.rdr", "x.rdr"}},
        {art + "*",
         {"Tree.RDR", "a.rdr", "b.rdrx", "c.rdr.tmpAbC123", "notes.txt", "splash.rdr", "x.rdr"}},
        {art + "?.rdr", {"a.rdr", "x.rdr"}},
        {art + "t*E.rdr", {"Tree.RDR"}},
        {art + "*.rdr*", {"Tree.RDR", "a.rdr", "b.rdrx", "c.rdr.tmpAbC123", "splash.rdr", "x.rdr"}},
        {art + "**s*.*", {"notes.txt", "splash.rdr"}},
        {art + "notes.txt", {"notes.txt"}},
        {dir.Path() + "\\ART\\*.txt", {"notes.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(FindAll(c.pattern)), c.expected) << c.pattern;
}

TEST_F(FindTest, NothingToListAnswersInvalid) {
    WIN32_FIND_DATAA data;
    // Four ways to have no result: no match, a missing folder, a file used as a folder, and an
    // empty pattern after the slash.
    for (std::string pattern : {dir.File("Art/*.bmp"), dir.File("Missing/*.rdr"),
                                dir.File("Art/a.rdr/*"), dir.File("Art/")}) {
        EXPECT_EQ(FindFirstFileA(pattern.c_str(), &data), INVALID_FIND_HANDLE) << pattern;
    }
    EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_FIND_HANDLE);
    EXPECT_FALSE(FindNextFileA(INVALID_FIND_HANDLE, &data));
    EXPECT_FALSE(FindClose(INVALID_FIND_HANDLE));
}

// The handle value is kept after FindClose on purpose: both later calls must recognise it as
// closed and answer false.
TEST_F(FindTest, ClosedHandleIsRefused) {
    WIN32_FIND_DATAA data;
    HANDLE_FIND h = FindFirstFileA(dir.File("Art/*").c_str(), &data);
    ASSERT_NE(h, INVALID_FIND_HANDLE);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_FALSE(FindClose(h));
}

TEST_F(FindTest, UnreadableFolderAnswersInvalid) {
    // Root bypasses permission bits, so the folder would still be readable and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    // Mode 0300 leaves write and search but takes away read, so the folder can be entered but not
    // listed. The mode is put back at the end so that its contents can be listed and removed
    // again.
    ASSERT_EQ(::chmod(dir.File("Art").c_str(), 0300), 0);
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(dir.File("Art/*.rdr").c_str(), &data), INVALID_FIND_HANDLE);
    ::chmod(dir.File("Art").c_str(), 0700);
}

TEST_F(FilesTest, DeleteFileWithoutCase) {
    Make("Data/State.DAT");
    fs::create_directories(dir.File("Data/Folder"));
    EXPECT_TRUE(DeleteFileA(dir.File("data\\state.dat").c_str()));
    EXPECT_FALSE(fs::exists(dir.File("Data/State.DAT")));
    EXPECT_FALSE(DeleteFileA(dir.File("data/state.dat").c_str()));
    // A folder is refused even when its name matches, and the final listing confirms that it is
    // still there.
    EXPECT_FALSE(DeleteFileA(dir.File("data/folder").c_str()));
    EXPECT_FALSE(DeleteFileA(nullptr));
    EXPECT_EQ(Entries("Data"), std::vector<std::string>{"Folder"});
}

TEST_F(FilesTest, AtomicFileReplacesOnCommitOnly) {
    const std::string path = Make("d/Random.lst", "old");
    {
        // The target is asked for in another case, yet the temporary name seen below starts with
        // the on-disk spelling, so the commit replaces "Random.lst" rather than adding
        // "random.lst".
        files::AtomicFile file(dir.File("D/random.lst"));
        ASSERT_NE(file.Get(), nullptr);
        ASSERT_EQ(files::Write("new!", 1, 4, file.Get()), 4u);
        std::vector<std::string> during = Entries("d");
        ASSERT_EQ(during.size(), 2u);
        // The target's name is a prefix of the temporary one and so sorts first, which puts the
        // temporary file at index 1. It sits in the same folder as the target, which keeps the
        // final rename within one file system.
        EXPECT_TRUE(during[1].starts_with("Random.lst.tmp")) << during[1];
        EXPECT_EQ(test::ReadFile(path), "old");
        EXPECT_TRUE(file.Commit());
        // A commit works once; a second call reports false and leaves the new contents alone.
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(test::ReadFile(path), "new!");
    EXPECT_EQ(Entries("d"), std::vector<std::string>{"Random.lst"});
    {
        // Leaving the scope without Commit must drop the temporary file and keep the target as it
        // was.
        files::AtomicFile file(path);
        files::Write("abandoned", 1, 9, file.Get());
    }
    EXPECT_EQ(test::ReadFile(path), "new!");
    EXPECT_EQ(Entries("d"), std::vector<std::string>{"Random.lst"});
}

TEST_F(FilesTest, AtomicFileFailuresKeepTheOldFile) {
    const std::string path = Make("state.dat", "previous state");
    for (faults::Op op :
         {faults::Op::FileOpenWrite, faults::Op::FileWrite, faults::Op::FileRename}) {
        SCOPED_TRACE(int(op));
        faults::Reset();
        faults::Inject(op, E_FAIL);
        {
            files::AtomicFile file(path);
            // Only the open fault leaves no stream. The writes below then receive null, which
            // files::Write has to accept.
            EXPECT_EQ(file.Get() == nullptr, op == faults::Op::FileOpenWrite);
            files::Write("first", 1, 5, file.Get());
            // With the write fault armed, the first write fails and this one goes through. Commit
            // must still refuse, because a file holding only "second" would be missing its start.
            files::Write("second", 1, 6, file.Get());
            EXPECT_FALSE(file.Commit());
        }
        EXPECT_EQ(test::ReadFile(path), "previous state");
        EXPECT_EQ(Entries(""), std::vector<std::string>{"state.dat"});
        // Both writes consult the write fault, giving 2 calls; the temporary file is opened once
        // and the rename is tried once.
        EXPECT_EQ(faults::Calls(op), op == faults::Op::FileWrite ? 2 : 1);
    }
}

TEST_F(FilesTest, AtomicFileNoticesARealFailedWrite) {
    const std::string path = Make("big.dat", "small");
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it turns into an ordinary write error that the code under test can see.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered, so the old value can be restored without privileges. The 64
    // KiB block is far above 1024 bytes, so the data cannot all reach the disk.
    limited.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool committed;
    {
        files::AtomicFile file(path);
        std::string block(64 * 1024, 'z');
        // The result is not checked here: whether the error appears now or when buffered data is
        // flushed, Commit has to report it.
        files::Write(block.data(), 1, block.size(), file.Get());
        committed = file.Commit();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    // Checked only after the limit and the signal are restored, since both apply to the whole
    // process, including the test runner's own output.
    EXPECT_FALSE(committed);
    EXPECT_EQ(test::ReadFile(path), "small");
    EXPECT_EQ(Entries(""), std::vector<std::string>{"big.dat"});
}

TEST_F(FilesTest, AtomicFileModes) {
    const std::string kept = Make("kept", "x");
    // 0604 is not what a usual umask would produce, so finding it afterwards shows that the mode
    // was carried over from the replaced file.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    ASSERT_TRUE(files::WriteAtomically(kept, "y", 1));
    // A new file should get 0666 less the umask: with 022 that is 0644. The umask is set so the
    // result does not depend on the environment, then put back because it is process-wide.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(files::WriteAtomically(dir.File("fresh"), "y", 1));
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ASSERT_EQ(::stat(dir.File("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, WriteAtomically) {
    const std::string path = dir.File("Random.lst");
    // The explicit length keeps the zero bytes, at which a plain literal would be cut: 5 + 5 + 4 =
    // 14. The literal is split after \x05 because the "a" that follows is a hex digit and would be
    // taken into the escape.
    const std::string bytes("\x01\0\0\0\x05"
                            "a.rdr\x01\0\0\0",
                            14);
    ASSERT_TRUE(files::WriteAtomically(path, bytes.data(), bytes.size()));
    EXPECT_EQ(test::ReadFile(path), bytes);
    // Zero bytes is a valid write, not a failure: the old contents are replaced by an empty file.
    ASSERT_TRUE(files::WriteAtomically(path, "", 0));
    EXPECT_EQ(test::ReadFile(path), "");

    // Puts real contents back, so that the failing rounds below have something to lose.
    test::WriteFile(path, bytes);
    for (faults::Op op :
         {faults::Op::FileOpenWrite, faults::Op::FileWrite, faults::Op::FileRename}) {
        faults::Reset();
        faults::Inject(op, E_FAIL);
        EXPECT_FALSE(files::WriteAtomically(path, "xx", 2)) << int(op);
        EXPECT_EQ(test::ReadFile(path), bytes);
    }
    EXPECT_EQ(Entries(""), std::vector<std::string>{"Random.lst"});
    EXPECT_FALSE(files::WriteAtomically(dir.File("missing/x"), "xx", 2));
}

TEST_F(FilesTest, InjectedWriteFailureWritesNothing) {
    const std::string path = dir.File("out.bin");
    std::FILE* f = files::Open(path, "wb");
    ASSERT_NE(f, nullptr);
    faults::Inject(faults::Op::FileWrite, E_FAIL);
    // The fault applies to one call: this write reports 0 and puts nothing in the file, while the
    // next goes through. The file ending up as exactly "def" shows that no part of "abc" leaked
    // out.
    EXPECT_EQ(files::Write("abc", 1, 3, f), 0u);
    EXPECT_EQ(files::Write("def", 1, 3, f), 3u);
    EXPECT_EQ(files::Write("g", 1, 1, nullptr), 0u);
    std::fclose(f);
    EXPECT_EQ(test::ReadFile(path), "def");
}

TEST_F(FilesTest, UserFolders) {
    EXPECT_EQ(files::ConfigDir(), dir.ConfigDir());
    EXPECT_EQ(files::UserDataDir(), dir.UserDataDir());
    // Takes the override away, since while set it would hide the XDG and HOME rules tested in the
    // loop.
    test::ScopedEnv own("VELLIUM_CONFIG_DIR", std::nullopt);
    test::ScopedEnv home("HOME", "/home/u");
    // An absolute XDG path is used with "/vellium" appended. Unset, empty and relative values all
    // fall back to the defaults under HOME.
    struct {
        std::optional<std::string> config, data;
        std::string expectedConfig, expectedData;
    } cases[] = {
        {"/c", "/d", "/c/vellium", "/d/vellium"},
        {std::nullopt, std::nullopt, "/home/u/.config/vellium", "/home/u/.local/share/vellium"},
        {"", "", "/home/u/.config/vellium", "/home/u/.local/share/vellium"},
        {"relative", "rel", "/home/u/.config/vellium", "/home/u/.local/share/vellium"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        test::ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(files::ConfigDir(), c.expectedConfig);
        EXPECT_EQ(files::UserDataDir(), c.expectedData);
    }
    // The override wins over the other variables and is used as it stands, with no "/vellium"
    // added.
    test::ScopedEnv mine("VELLIUM_CONFIG_DIR", "/mine");
    EXPECT_EQ(files::ConfigDir(), "/mine");
}

} // namespace
