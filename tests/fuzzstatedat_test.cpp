// fuzz_statedat in the ordinary build: its seeds replayed the way libFuzzer gives them, in a
// scratch folder of the process's own inside $TMPDIR, and a set-up that cannot make that folder.
// The fuzz targets link libFuzzer's main only under clang; their sources are compiled here as
// they stand.
//
// The scratch folder is made once per process, so every case meets it in a child process of its
// own (a death test): the test process itself never makes one.
#include "fuzz/FuzzSupport.cpp"
#include "fuzz/fuzz_statedat.cpp"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kSeeds = VELLIUM_FIXTURES "/../../fuzz/corpus/statedat";

std::vector<std::string> Seeds() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(kSeeds))
        out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Inside the child a failed check ends it with its reason, which the parent shows.
void Require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(2);
}

// The pid of a process that has ended.
pid_t GonePid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(FuzzStateDatTest, TheSeedsReplayInAPrivateFolderOfTheProcessInsideTmpdir) {
    test::TempDir tmp;
    test::ScopedEnv env("TMPDIR", tmp.Path());
    // Folders that processes left behind: one of a process that has gone, one of this one's
    // parent, which lives.
    const std::string gone = tmp.File("vellium-fuzz-" + std::to_string(GonePid()) + "-aB3dE9");
    const std::string alive = tmp.File("vellium-fuzz-" + std::to_string(::getppid()) + "-xY7zW2");
    std::filesystem::create_directories(gone + "/data");
    std::filesystem::create_directories(alive);
    const std::vector<std::string> seeds = Seeds();
    ASSERT_GT(seeds.size(), 10u);
    EXPECT_EXIT(
        {
            LLVMFuzzerInitialize(nullptr, nullptr);
            const std::string& root = fuzz::Root();
            Require(root.rfind(tmp.File("vellium-fuzz-"), 0) == 0, root + " lies in $TMPDIR");
            struct stat st;
            Require(::stat(root.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700,
                    root + " is its owner's alone");
            Require(std::filesystem::exists(root + "/drawing.rdr"), "the saved drawing is there");
            Require(!std::filesystem::exists(gone), "the folder of a process that has gone goes");
            Require(std::filesystem::exists(alive), "the folder of a live process stays");
            int resumable = 0;
            for (const std::string& seed : seeds) {
                const std::string bytes = test::ReadFile(seed);
                const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
                if (bytes.rfind("$ROOT/drawing.rdr", 0) == 0) {
                    // The saved path names the drawing of this process's folder.
                    const std::string state = WithScratchPath(data, bytes.size());
                    Require(state.size() == bytes.size(), seed + " keeps its length");
                    Require(std::string(state.c_str()) == root + "/drawing.rdr",
                            seed + " names " + state.c_str());
                    ++resumable;
                }
                LLVMFuzzerTestOneInput(data, bytes.size());
            }
            Require(resumable >= 8, "the seeds resume the saved drawing");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FuzzStateDatTest, ASetUpThatCannotMakeItsFolderEndsAtOnceSayingWhy) {
    test::ScopedEnv env("TMPDIR", "/dev/null/tmp");
    EXPECT_EXIT(
        {
            LLVMFuzzerInitialize(nullptr, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "fuzz: cannot make a scratch folder in /dev/null/tmp: Not a directory");
}

TEST(FuzzStateDatTest, APathThatNoLongerFitsOrDoesNotNameTheFolderStaysAsItIs) {
    test::TempDir tmp;
    test::ScopedEnv env("TMPDIR", tmp.Path());
    EXPECT_EXIT(
        {
            const std::size_t room = std::size_t(kStatePathSize) - fuzz::Root().size() - 1;
            struct Case {
                std::string path;
                bool changed;
            };
            for (const Case& c : {
                     Case{"$ROOT/a.rdr", true},
                     Case{"$ROOT/" + std::string(room - 1, 'n'), true},
                     Case{"$ROOT/" + std::string(room, 'n'), false},
                     Case{"$ROOTa.rdr", false},
                     Case{"/elsewhere/$ROOT/a.rdr", false},
                 }) {
                std::string input = c.path;
                input.resize(std::size_t(kStatePathSize) + 40, '\0');
                const std::string state = WithScratchPath(
                    reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
                Require(state.size() == input.size(), c.path + " keeps its length");
                Require(state.substr(std::size_t(kStatePathSize)) ==
                            input.substr(std::size_t(kStatePathSize)),
                        c.path + " keeps what follows the path");
                Require((state != input) == c.changed, c.path + " changed: " + state.c_str());
                if (c.changed) {
                    Require(std::string(state.c_str()) == fuzz::Root() + c.path.substr(5),
                            c.path + " names " + state.c_str());
                }
            }
            // Cut inside its path, or with no end to it; cut after it, as long as it was.
            const std::string cut = "$ROOT/a.rdr";
            Require(WithScratchPath(reinterpret_cast<const std::uint8_t*>(cut.data()),
                                    cut.size()) == cut,
                    "a cut path stays");
            std::string cutAfter = "$ROOT/a.rdr";
            cutAfter.resize(150, '\0');
            const std::string named =
                WithScratchPath(reinterpret_cast<const std::uint8_t*>(cutAfter.data()), 150);
            Require(named.size() == 150 && std::string(named.c_str()) == fuzz::Root() + "/a.rdr",
                    "a header cut after its path names the folder's file");
            const std::string endless(std::size_t(kStatePathSize) + 4, '$');
            Require(WithScratchPath(reinterpret_cast<const std::uint8_t*>(endless.data()),
                                    endless.size()) == endless,
                    "a path without its end stays");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
