// System services: the version, system parameters, in-process components and the opener.
#include "platform/Platform.h"
#include "platform/system/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The platform keeps its settings, registered components and recorded calls outside the test
// object, so they would leak from one test into the next. Resetting on both sides means that a
// test starts from the defaults even if an earlier one stopped halfway. Derived fixtures have to
// call both methods themselves.
class SystemTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Reset(); }
    void TearDown() override { platform::Reset(); }
};

TEST_F(SystemTest, VersionIsOfTheNtFamilyUnlessATestSaysOtherwise) {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwOSVersionInfoSize, 148u);

    sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);

    sys::Reset();
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

    OSVERSIONINFOA small;
    small.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExA(&small));
    EXPECT_FALSE(GetVersionExA(nullptr));
    // Windows answers FALSE for a size the caller did not set: a caller that forgets it must
    // fail here too, not only on Windows.
    OSVERSIONINFOA unset;
    EXPECT_FALSE(GetVersionExA(&unset));
    EXPECT_EQ(unset.dwPlatformId, 0u);
}

TEST_F(SystemTest, SystemParametersAreRecordedAndScratchIsUntouched) {
    WORD scratch = 0xBEEF; // the caller's word: nothing larger may be written into it
    EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, 1, &scratch, 0));
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, &scratch, 0));
    EXPECT_EQ(scratch, 0xBEEF);
    // Each pair is the action code and its parameter, in call order. The codes are written as
    // numbers, so the test also pins the values of the two SPI constants.
    const std::vector<std::pair<UINT, UINT>> expected = {{97, 1}, {17, 0}};
    EXPECT_EQ(sys::ParameterCalls(), expected);
    sys::Reset();
    EXPECT_TRUE(sys::ParameterCalls().empty());
}

// ---- Components ------------------------------------------------------------------------------

HWND g_verifiedFor = nullptr;
// Answers 7 instead of TRUE, so that the caller can tell that the result came through unchanged.
BOOL Verify(HWND hwnd) {
    g_verifiedFor = hwnd;
    return 7;
}

TEST_F(SystemTest, RegisteredComponentLoadsByNameWithoutCase) {
    sys::RegisterModule("PASSWORD.CPL",
                        {{"VerifyScreenSavePwd", reinterpret_cast<FARPROC>(&Verify)}});
    HMODULE lib = LoadLibraryA("password.cpl");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(sys::LoadedModules(), 1);
    FARPROC proc = GetProcAddress(lib, "VerifyScreenSavePwd");
    ASSERT_NE(proc, nullptr);
    // An invented handle; Verify() only stores it, so it never has to refer to a window.
    HWND hwnd = reinterpret_cast<HWND>(std::uintptr_t(0x10001));
    // FARPROC carries no real signature, so the pointer must be cast back to the exact type of
    // Verify() before the call.
    EXPECT_EQ(reinterpret_cast<BOOL (*)(HWND)>(proc)(hwnd), 7);
    EXPECT_EQ(g_verifiedFor, hwnd);
    EXPECT_EQ(GetProcAddress(lib, "verifyscreensavepwd"), nullptr); // exports keep their case
    EXPECT_EQ(GetProcAddress(lib, "Missing"), nullptr);
    // Here a small number travels in place of the name pointer. The lookup has to recognise that
    // and not read it as text.
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCEA(1)), nullptr);

    EXPECT_TRUE(FreeLibrary(lib));
    EXPECT_EQ(sys::LoadedModules(), 0);
    // The handle was loaded once and freed once, so it is dead: lookups find nothing and a second
    // free is refused.
    EXPECT_EQ(GetProcAddress(lib, "VerifyScreenSavePwd"), nullptr);
    EXPECT_FALSE(FreeLibrary(lib));
}

TEST_F(SystemTest, LoadingTwiceSharesTheModuleUntilBothAreFreed) {
    sys::RegisterModule("PASSWORD.CPL", {});
    HMODULE a = LoadLibraryA("PASSWORD.CPL");
    HMODULE b = LoadLibraryA("Password.Cpl");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The count is of modules, not of loads. The second load adds a reference to the same handle,
    // and only the second free brings the count to 0.
    EXPECT_EQ(sys::LoadedModules(), 1);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(sys::LoadedModules(), 1);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(sys::LoadedModules(), 0);
}

TEST_F(SystemTest, MissingComponentAnswersNull) {
    EXPECT_EQ(LoadLibraryA("PASSWORD.CPL"), nullptr);
    EXPECT_EQ(LoadLibraryA("libc.so.6"), nullptr); // only in-process components exist
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    sys::RegisterModule("PASSWORD.CPL", {});
    // Unregistering ignores case just as loading does, so the component registered in capitals is
    // gone.
    sys::UnregisterModule("password.cpl");
    EXPECT_EQ(LoadLibraryA("PASSWORD.CPL"), nullptr);
    EXPECT_EQ(sys::LoadedModules(), 0);
    EXPECT_EQ(GetProcAddress(nullptr, "VerifyScreenSavePwd"), nullptr);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(std::uintptr_t(0x1234))));
}

TEST_F(SystemTest, ResetForgetsComponents) {
    sys::RegisterModule("PASSWORD.CPL", {});
    // The module is deliberately left loaded, so Reset() has to drop a live module as well as its
    // registration.
    ASSERT_NE(LoadLibraryA("PASSWORD.CPL"), nullptr);
    platform::Reset();
    EXPECT_EQ(sys::LoadedModules(), 0);
    EXPECT_EQ(LoadLibraryA("PASSWORD.CPL"), nullptr);
}

// ---- The opener ------------------------------------------------------------------------------

// A folder for one test with a recording opener: a program that writes its argument count, each
// argument and its working folder, one per line, into a file.
class OpenerTest : public SystemTest {
  protected:
    void SetUp() override {
        SystemTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array,
        // and root_ can be set only afterwards.
        char pattern[] = "/tmp/vellium-opener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        record_ = root_ / "argv.txt";
        opener_ = root_ / "opener";
        // For a call with one argument the record has three lines: "1", the argument and the
        // working folder. The first echo overwrites the file, so a later run does not add to an
        // earlier one.
        std::ofstream script(opener_);
        script << "#!/bin/sh\n"
               << "out='" << record_.string() << "'\n"
               << "echo \"$#\" > \"$out\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
               << "pwd >> \"$out\"\n";
        // Closing flushes the script to disk, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        ASSERT_EQ(chmod(opener_.c_str(), 0755), 0);
        sys::SetOpener(opener_.string());
    }
    void TearDown() override {
        // An opener still running could write into the folder while it is being removed, so the
        // wait comes first.
        sys::WaitForOpeners();
        fs::remove_all(root_);
        SystemTest::TearDown();
    }

    // If the opener never ran there is no record, the stream fails to open and the list is empty.
    std::vector<std::string> Recorded() const {
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root_, record_, opener_;
};

TEST_F(OpenerTest, FolderWithShellMetacharactersReachesTheOpenerAsOneArgument) {
    // Were any shell to interpret this name, touch would create a file called pwned. The checks
    // below look for it in the places where such a command could have run, and the recorded
    // argument shows that the name was not split or expanded.
    const fs::path folder = root_ / "Draw ings; $(touch pwned) `touch pwned` 'q\" & | *";
    fs::create_directories(folder);
    const std::string file = (folder / "settings.html").string();
    std::ofstream(file) << "<html></html>";

    HINSTANCE r = ShellExecuteA(nullptr, "open", file.c_str(), nullptr, folder.c_str(),
                                3 /* SW_SHOWMAXIMIZED */);
    // Following the Windows convention, a result above 32 means success and anything up to 32 is
    // an error code.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(r), 32u);
    sys::WaitForOpeners();

    const std::vector<std::string> expected = {"1", file, folder.string()};
    EXPECT_EQ(Recorded(), expected);
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    ASSERT_EQ(sys::ShellCalls().size(), 1u);
    EXPECT_EQ(sys::ShellCalls()[0], (std::vector<std::string>{opener_.string(), file}));
}

TEST_F(OpenerTest, MissingWorkingFolderLeavesTheCurrentOne) {
    const std::string file = (root_ / "settings.html").string();
    // A null, an empty and a nonexistent folder are treated alike: the opener still starts, in the
    // current folder of the test.
    for (const char* dir : {static_cast<const char*>(nullptr), "", "/no/such/folder"}) {
        SCOPED_TRACE(dir ? dir : "(null)");
        HINSTANCE r = ShellExecuteA(nullptr, nullptr, file.c_str(), nullptr, dir, 1);
        EXPECT_GT(reinterpret_cast<std::uintptr_t>(r), 32u);
        // The opener runs as a process of its own, so its record is complete only after this wait.
        sys::WaitForOpeners();
        const std::vector<std::string> expected = {"1", file, fs::current_path().string()};
        EXPECT_EQ(Recorded(), expected);
    }
}

TEST_F(OpenerTest, FailuresAnswerAtMost32) {
    const std::string file = (root_ / "settings.html").string();
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(
                  ShellExecuteA(nullptr, "print", file.c_str(), nullptr, nullptr, 1)),
              32u);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(
                  ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, 1)),
              32u);
    // Both calls above are turned down before an opener is tried, so neither may appear in the
    // list of calls.
    EXPECT_TRUE(sys::ShellCalls().empty());

    sys::SetOpener((root_ / "no-such-opener").string());
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(
                  ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1)),
              32u);
    sys::WaitForOpeners();
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(OpenerTest, TheDesktopOpenerIsXdgOpenFoundOnThePath) {
    fs::copy_file(opener_, root_ / "xdg-open");
    const char* oldPath = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = oldPath ? oldPath : "";
    // Now only the test folder is searched, so a real xdg-open on the machine cannot be started.
    // The script still works, because it names /bin/sh by full path and uses only commands built
    // into the shell.
    setenv("PATH", root_.c_str(), 1);
    // Drops the opener chosen in SetUp(), so that the default one is looked up.
    sys::Reset();
    const std::string file = (root_ / "settings.html").string();
    HINSTANCE r = ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1);
    sys::WaitForOpeners();
    // The path is restored before the first check, since a failing ASSERT would leave the test
    // early and pass the changed path on to later tests.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(r), 32u);
    ASSERT_EQ(sys::ShellCalls().size(), 1u);
    EXPECT_EQ(sys::ShellCalls()[0], (std::vector<std::string>{"xdg-open", file}));
    EXPECT_EQ(Recorded().size(), 3u);
}

} // namespace
