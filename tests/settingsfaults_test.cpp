// The settings file under load and failure: a long selection read in one reading, the dialog
// refusing a number the file cannot hold, and an OK that cannot save saying so and staying open.
#include "config/ConfigDialog.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/system/Profile.h"
#include "platform/windowing/Dialog.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using dlg::user::Click;
using dlg::user::Type;

struct SettingsFaultsTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }

    std::string Ini() const { return test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini"); }
    static std::size_t Boxes() { return backend::DefaultHeadless().MessageBoxes().size(); }
    static const backend::Headless::Box& LastBox() {
        return backend::DefaultHeadless().MessageBoxes().back();
    }
    // Opens the dialog with `user` acting in it; answers the dialog's result.
    static INT_PTR Run(std::function<void(HWND)> user) {
        dlg::DefaultInMemory().SetScript(std::move(user));
        return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr,
                               ScreenSaverConfigureDialog, 0);
    }
};

// ---- A long selection ----

TEST_F(SettingsFaultsTest, ALongSelectionIsReadFromOneOpeningOfTheSettingsFile) {
    constexpr int kNames = 3000;
    std::string selection = "[Selected Files]\n";
    Names names;
    for (int i = 1; i <= kNames; ++i) {
        names.push_back("d" + std::to_string(i) + ".rdr");
        data.Put(names.back(), "x");
        selection += "Draw" + std::to_string(i) + "=" + names.back() + "\n";
    }
    data.Settings("AllFiles=Disabled\n", selection);
    // Each drawing is opened twice to see that it is there (by the selection and by the scan);
    // the settings file once in all.
    const int opensBefore = faults::Calls(faults::Op::FileOpenRead);
    const std::size_t parsesBefore = profile::Parses();
    CFileList library;
    EXPECT_LE(faults::Calls(faults::Op::FileOpenRead) - opensBefore, 2 * kNames + 10);
    EXPECT_EQ(profile::Parses() - parsesBefore, 1u);
    EXPECT_EQ(library.SelectedFiles, names);
    EXPECT_FALSE(library.bAllFiles);
}

TEST_F(SettingsFaultsTest, ReadsOfABatchSeeItsWritesAndReadsOutsideOneSeeTheFileAsItIsNow) {
    data.Settings("Speed=1\n");
    {
        profile::ReadBatch batch;
        EXPECT_EQ(settings::ReadInt(settings::Speed), 1);
        settings::WriteText("Speed", "2");
        EXPECT_EQ(settings::ReadInt(settings::Speed), 2);
        const std::size_t parses = profile::Parses();
        EXPECT_EQ(settings::ReadInt(settings::HandSpeed), 50);
        EXPECT_EQ(settings::ReadInt(settings::Speed), 2);
        EXPECT_EQ(profile::Parses(), parses);
    }
    // Another program's change between two reads, with the same length and within the same tick
    // of the file system's clock.
    data.Settings("Speed=3\n");
    EXPECT_EQ(settings::ReadInt(settings::Speed), 3);
    data.Settings("Speed=4\n");
    EXPECT_EQ(settings::ReadInt(settings::Speed), 4);
}

TEST_F(SettingsFaultsTest, WritesMadeTogetherLeaveTheFileAsTheSameWritesOneByOne) {
    // Random files and random writes, from a small world of sections, keys, blanks, comments and
    // line ends, so that the writes often meet, replace and add to what is there.
    std::mt19937 random(15);
    auto pick = [&](std::initializer_list<const char*> from) {
        return *(from.begin() + random() % from.size());
    };
    const std::string one = data.tmp.File("one/Vellium.ini"),
                      all = data.tmp.File("all/Vellium.ini");
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const std::string eol = pick({"\n", "\r\n"});
        for (int n = int(random() % 8); n > 0; --n) {
            text += pick({"[A]", "[a]", " [B] ", "[C", "k1=1", "K1 = 2", "k2=\"3\"", "; k3=4", "",
                          "  ", "k3"});
            text += eol;
        }
        if (random() % 3 == 0 && !text.empty()) text.resize(text.size() - eol.size());
        std::vector<profile::KeyWrite> writes;
        for (int n = 1 + int(random() % 6); n > 0; --n)
            writes.push_back({pick({"A", "a", "B", "C", "D"}), pick({"k1", "K1", "k2", "k3", "k4"}),
                              pick({"x", "", "y y", "1"})});
        SCOPED_TRACE(text);
        test::WriteFile(one, text);
        test::WriteFile(all, text);
        for (const profile::KeyWrite& w : writes)
            ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, one.c_str()));
        ASSERT_TRUE(profile::WriteAll(all.c_str(), writes));
        ASSERT_EQ(test::ReadFile(all), test::ReadFile(one));
    }
}

// ---- Numbers the file cannot hold ----

TEST_F(SettingsFaultsTest, OkRefusesANumberTooLargeForTheFileAndKeepsTheDialogOpen) {
    struct Field {
        int id;
        const char* key;
        const char* label;
    } fields[] = {{IDC_HANDSPEED, "HandSpeed", "Hand Speed"},
                  {IDC_SPEED, "Speed", "Stroke Speed"},
                  {IDC_DELAY, "Delay", "Delay between drawings"},
                  {IDC_MAGIC, "Magic", "Ignore initial input"}};
    const char* refused[] = {"3000000000", "2147483648", "99999999999", " 4294967296 ",
                             "184467440737095516160"};
    for (const Field& f : fields) {
        for (const char* typed : refused) {
            SCOPED_TRACE(std::string(f.key) + " " + typed);
            data.Settings("Speed=7\n");
            data.Put("state.dat", std::string(300, '\0'));
            const std::string before = Ini();
            const std::size_t boxes = Boxes();
            EXPECT_EQ(Run([&](HWND d) {
                          Type(d, f.id, typed);
                          Click(d, IDC_HIDEHAND);
                          EXPECT_TRUE(Click(d, IDOK));
                          EXPECT_FALSE(dlg::Ended(d));
                          ASSERT_EQ(Boxes(), boxes + 1);
                          EXPECT_EQ(LastBox().owner, d);
                          EXPECT_NE(LastBox().text.find(f.label), std::string::npos);
                          EXPECT_NE(LastBox().text.find("2147483647"), std::string::npos);
                          EXPECT_EQ(Ini(), before);
                          // Mended, the same OK goes through.
                          Type(d, f.id, "2147483647");
                          EXPECT_TRUE(Click(d, IDOK));
                          EXPECT_TRUE(dlg::Ended(d));
                      }),
                      1);
            EXPECT_EQ(Boxes(), boxes + 1);
            EXPECT_EQ(settings::ReadKey(settings::kConfiguration, f.key, "", 40), "2147483647");
            EXPECT_EQ(settings::ReadInt(settings::HideHand), 1);
            EXPECT_FALSE(data.Has("state.dat"));
        }
    }
}

TEST_F(SettingsFaultsTest, ANumberTheFileHoldsGoesBackAsItWas) {
    // A negative value shows as its unsigned form; unchanged, it is no number typed.
    data.Settings("Speed=-3\nHandSpeed=-1294967296\n");
    const std::size_t boxes = Boxes();
    EXPECT_EQ(Run([](HWND d) {
                  EXPECT_EQ(dlg::Text(d, IDC_HANDSPEED), "3000000000");
                  Click(d, IDOK);
              }),
              1);
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_EQ(settings::ReadKey(settings::kConfiguration, "Speed", "", 40), "-3");
    EXPECT_EQ(settings::ReadKey(settings::kConfiguration, "HandSpeed", "", 40), "-1294967296");
}

// ---- An OK that cannot save ----

TEST_F(SettingsFaultsTest, AnOkThatCannotSaveSaysSoNamingTheFileAndKeepsTheDialogOpen) {
    const std::string path = data.tmp.ConfigDir() + "/Vellium.ini";
    struct Case {
        const char* what;
        std::function<void()> fail, mend;
    } cases[] = {
        {"a full disk", [] { faults::Inject(faults::Op::FileWrite, E_FAIL, -1); },
         [] { faults::Reset(); }},
        {"no temporary file", [] { faults::Inject(faults::Op::FileOpenWrite, E_FAIL, -1); },
         [] { faults::Reset(); }},
        {"no rename", [] { faults::Inject(faults::Op::FileRename, E_FAIL, -1); },
         [] { faults::Reset(); }},
        // A file where the folder should be: no folder can be made, even by root.
        {"no folder",
         [this] {
             std::filesystem::remove_all(data.tmp.ConfigDir());
             test::WriteFile(data.tmp.ConfigDir(), "not a folder");
         },
         [this] {
             std::filesystem::remove(data.tmp.ConfigDir());
             data.Settings("");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.Settings("Speed=7\n");
        data.Put("state.dat", std::string(300, '\0'));
        const std::string before = Ini();
        const std::size_t boxes = Boxes();
        EXPECT_EQ(Run([&](HWND d) {
                      Type(d, IDC_SPEED, "42");
                      c.fail();
                      EXPECT_TRUE(Click(d, IDOK));
                      // Nothing was written.
                      const bool unchanged =
                          !std::filesystem::is_regular_file(path) || Ini() == before;
                      c.mend();
                      EXPECT_TRUE(unchanged);
                      EXPECT_FALSE(dlg::Ended(d));
                      ASSERT_EQ(Boxes(), boxes + 1);
                      EXPECT_EQ(LastBox().owner, d);
                      EXPECT_NE(LastBox().text.find(path), std::string::npos) << LastBox().text;
                      // The saved drawing is kept.
                      EXPECT_TRUE(data.Has("state.dat"));
                      EXPECT_TRUE(Click(d, IDOK));
                      EXPECT_TRUE(dlg::Ended(d));
                  }),
                  1);
        EXPECT_EQ(settings::ReadInt(settings::Speed), 42);
        EXPECT_FALSE(data.Has("state.dat"));
        EXPECT_EQ(std::filesystem::directory_iterator(data.tmp.ConfigDir())->path().filename(),
                  "Vellium.ini");
    }
}

TEST_F(SettingsFaultsTest, EveryKeyOfAnOkReachesTheFileTogetherOrNotAtAll) {
    // The third replacement of the file fails: were each key a write of its own, the file would
    // end with the keys before it and after it, and without it.
    faults::Inject(faults::Op::FileRename, E_FAIL, 1, 2);
    const std::string before = Ini();
    Run([](HWND d) {
        Type(d, IDC_SPEED, "42");
        Click(d, IDOK);
        if (!dlg::Ended(d)) Click(d, IDCANCEL);
    });
    faults::Reset();
    const std::string after = Ini();
    if (after == before) return;
    for (const char* key :
         {"AllFiles=", "ResumeDrawing=", "RandomOrder=", "IgnoreMouse=", "HideHand=",
          "DisplayMode=", "Speed=42", "HandSpeed=", "Delay=", "Magic="})
        EXPECT_NE(after.find(key), std::string::npos) << key << " in\n" << after;
}

} // namespace
