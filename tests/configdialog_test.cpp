// The configuration dialog over the in-memory controls: what the start shows, moving drawings
// between the lists, what OK writes and Cancel does not, Help, and the log.
#include "config/ConfigDialog.h"

#include "base/DisplayModes.h"
#include "base/Settings.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/System.h"
#include "platform/windowing/Dialog.h"
#include "platform/windowing/Window.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using dlg::user::Click;
using dlg::user::Select;
using dlg::user::Type;

// Each test owns a fresh data folder, and the saver's globals are reset on both sides of it, so no
// test depends on what another left behind. Tests write settings and drawings first, then act
// inside the running dialog through a script, and read the settings file once the dialog has
// ended.
struct ConfigDialogTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }

    // Gives every drawing the same dummy content; the tests here look at names only, so none has
    // to be a readable drawing.
    void Drawings(const Names& names) {
        for (const std::string& name : names)
            data.Put(name, "drawing");
    }
    // Opens the dialog with `user` acting in it; answers the dialog's result.
    static INT_PTR Run(std::function<void(HWND)> user) {
        // The script has to be in place before DialogBoxParamA, which is modal and returns only
        // when the dialog has ended. Expectations inside `user` therefore run during this call,
        // and a null `user` simply lets the dialog end.
        dlg::DefaultInMemory().SetScript(std::move(user));
        return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr,
                               ScreenSaverConfigureDialog, 0);
    }
    // Opens the dialog, lets `user` act and presses OK.
    static void RunOk(std::function<void(HWND)> user) {
        // The inner lambda only borrows `user`, which lives as long as this call. The result 1 is
        // what tells OK from Cancel, which gives 0.
        EXPECT_EQ(Run([&](HWND d) {
                      user(d);
                      EXPECT_TRUE(Click(d, IDOK));
                  }),
                  1);
    }
    // Answers the whole text, so a comparison also covers the order of the keys and any key that
    // should not be there.
    std::string Ini() const { return test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini"); }
    static std::string Key(const std::string& key, const char* section = settings::kConfiguration) {
        return settings::ReadKey(section, key, "<none>", 400);
    }
    // The keys count from 1: Draw(1) reads Draw1.
    static std::string Draw(int i) { return Key("Draw" + std::to_string(i), "Selected Files"); }
    // Highlights add up in these list boxes, so one Select per entry ends with all of them
    // highlighted.
    static void SelectEvery(HWND d, int id) {
        for (std::size_t i = 0; i < dlg::Items(d, id).size(); ++i)
            Select(d, id, int(i));
    }
    // The range is half open: Indexes(0, 5) gives 0, 1, 2, 3, 4.
    static std::vector<int> Indexes(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }
};

// ---- Dialog start ----

TEST_F(ConfigDialogTest, StartShowsTheNumbersAndFlagsAsTheFileHoldsThem) {
    // With no lines the defaults show. HideHand=3 counts as checked, as any plain 1 would.
    // Speed=-3 wraps to 2^32 - 3 = 4294967293, and Delay=abc reads as 0, not as the default 1 that
    // a missing key gets.
    struct Case {
        std::string lines;
        Names numbers;            // Speed 1022, HandSpeed 1023, Delay 1028, Magic 1053
        std::vector<bool> checks; // IgnoreMouse, HideHand, RandomOrder, ResumeDrawing
    } cases[] = {
        {"", {"50", "50", "1", "5"}, {false, false, true, true}},
        {"Speed=7\nHandSpeed=80\nDelay=900\nMagic=2\nIgnoreMouse=1\nHideHand=3\nRandomOrder=0\n"
         "ResumeDrawing=0\n",
         {"7", "80", "900", "2"},
         {true, true, false, false}},
        // Shown as unsigned numbers, unclamped: the saver clamps when it reads them.
        {"Speed=-3\nDelay=abc\nMagic=1000\n",
         {"4294967293", "50", "0", "1000"},
         {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Replaces the settings of the round before: HandSpeed is 80 in the second case and back
        // at its default 50 in the third, which does not name it.
        data.Settings(c.lines);
        Run([&](HWND d) {
            EXPECT_EQ((Names{dlg::Text(d, IDC_SPEED), dlg::Text(d, IDC_HANDSPEED),
                             dlg::Text(d, IDC_DELAY), dlg::Text(d, IDC_MAGIC)}),
                      c.numbers);
            std::vector<bool> checks;
            // The order of these ids must match the order of the flags in Case::checks.
            for (int id : {IDC_IGNOREMOUSE, IDC_HIDEHAND, IDC_RANDOM, IDC_RESUME})
                checks.push_back(IsDlgButtonChecked(d, id) == BST_CHECKED);
            EXPECT_EQ(checks, c.checks);
        });
    }
}

TEST_F(ConfigDialogTest, ListsShowTheSelectionAndTheOtherDrawingsSorted) {
    // The names are in mixed case because the lists show them in lower case. Two files must stay
    // out of the available list: splash.rdr, and cat.rdr.bak, whose name goes on after .rdr.
    Drawings({"Tree.rdr", "cat.rdr", "Ant.rdr", "dog.rdr", "splash.rdr", "cat.rdr.bak"});
    // The selected list keeps the order of the Draw keys (dog before tree), while the available
    // one is sorted. allFiles is the expected state of Select All, not the setting: the third case
    // has AllFiles=Disabled but an empty selection, and the box is checked all the same.
    struct Case {
        std::string lines, selection;
        Names selected, available;
        bool allFiles;
    } cases[] = {
        {"AllFiles=Disabled\n",
         "Draw1=dog.rdr\nDraw2=Tree.rdr\n",
         {"dog.rdr", "tree.rdr"},
         {"ant.rdr", "cat.rdr"},
         false},
        // Select All shows the library's choice; the selection is listed all the same.
        {"",
         "Draw1=dog.rdr\nDraw2=Tree.rdr\n",
         {"dog.rdr", "tree.rdr"},
         {"ant.rdr", "cat.rdr"},
         true},
        {"AllFiles=Disabled\n", "", {}, {"ant.rdr", "cat.rdr", "dog.rdr", "tree.rdr"}, true},
        // An available name is left out when a selected entry begins with it.
        {"AllFiles=Disabled\n",
         "Draw1=cat.rdr.bak\n",
         {"cat.rdr.bak"},
         {"ant.rdr", "dog.rdr", "tree.rdr"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines + c.selection);
        data.Settings(c.lines, "[Selected Files]\n" + c.selection);
        Run([&](HWND d) {
            EXPECT_EQ(dlg::Items(d, IDC_SELECTED), c.selected);
            EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE), c.available);
            EXPECT_EQ(IsDlgButtonChecked(d, IDC_SELECTALL) == BST_CHECKED, c.allFiles);
            // Select and Remove are enabled exactly when Select All is off.
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_SELECT)) != FALSE, !c.allFiles);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_REMOVE)) != FALSE, !c.allFiles);
        });
    }
}

TEST_F(ConfigDialogTest, MissingDataFolderGivesEmptyLists) {
    // The path names a folder that is never created; the dialog has to open regardless.
    data.RawSettings("[Configuration]\nDataPath=" + data.tmp.File("nowhere") + "\n");
    Run([](HWND d) {
        EXPECT_TRUE(dlg::Items(d, IDC_SELECTED).empty());
        EXPECT_TRUE(dlg::Items(d, IDC_AVAILABLE).empty());
    });
}

TEST_F(ConfigDialogTest, ModeBoxListsTheModesAndShowsTheOneTheSaverUses) {
    // The headless screen of 1280 x 1024 offers five sizes at 8, 16 and 24 bits. The saver takes
    // the mode of exactly the setting's caption, else 640 x 480 in 256 colours: a search by
    // prefix or without case would offer another mode, which OK would then make the saver's.
    struct Case {
        const char* setting;
        // The position in the box, three depths to each size: 800x600 is the second size and 16
        // bits the second depth, so 1 * 3 + 1 = 4. 1280x1024 is the fifth size at the third depth,
        // so 4 * 3 + 2 = 14. A setting that matches no caption falls back to 0.
        int index;
    } cases[] = {
        {"800x600 - High Color (16-bit)", 4},
        {"1280x1024 - True Color (24-bit)", 14},
        {"", 0},
        {"640x480", 0},
        {"640x480 - 256 colors", 0},
        {"1280X1024 - TRUE", 0},
        {"1024x768 - True Color (32-bit)", 0},
        {"nothing like it", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        data.Settings(std::string("DisplayMode=") + c.setting + "\n");
        Run([&](HWND d) {
            const Names items = dlg::Items(d, IDC_DISPLAYMODE);
            // An assertion because the lines below index up to 14. It leaves only this lambda; the
            // dialog and the rest of the test carry on.
            ASSERT_EQ(items.size(), 15u);
            EXPECT_EQ(items[0], "640x480 - 256 Colors (8-bit)");
            EXPECT_EQ(items[1], "640x480 - High Color (16-bit)");
            EXPECT_EQ(items[4], "800x600 - High Color (16-bit)");
            EXPECT_EQ(items[14], "1280x1024 - True Color (24-bit)");
            EXPECT_EQ(dlg::FindControl(d, IDC_DISPLAYMODE)->droppedHeight, 200);
            EXPECT_EQ(SendDlgItemMessageA(d, IDC_DISPLAYMODE, CB_GETCURSEL, 0, 0), c.index);
            // The text field and the highlighted entry must agree, since OK writes a caption and
            // not an index.
            EXPECT_EQ(dlg::Text(d, IDC_DISPLAYMODE), items[std::size_t(c.index)]);
        });
    }
}

TEST_F(ConfigDialogTest, OkWithoutAChangeKeepsTheModeTheSaverRunsIn) {
    // A screen smaller than 640 x 480 lists no mode: the saver then runs in the desktop's.
    struct Case {
        // On the 600 x 400 screen the list is empty, so the caption OK writes is built from the
        // desktop's own size and depth.
        int width, height;
        std::string used;
    } cases[] = {{1280, 1024, "640x480 - 256 Colors (8-bit)"},
                 {600, 400, "600x400 - True Color (32-bit)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        backend::Headless screen(c.width, c.height);
        // The screen is installed before the dialog opens, because the mode list depends on it.
        backend::Set(&screen);
        // None of the three is a caption from the list, so OK replaces each with the mode in use
        // and does not write the old text back.
        for (const char* setting : {"", "640x480", "no such mode"}) {
            SCOPED_TRACE(setting);
            data.Settings(std::string("DisplayMode=") + setting + "\n");
            RunOk([](HWND) {});
            EXPECT_EQ(Key("DisplayMode"), c.used);
        }
        // `screen` ends with this round of the loop, so the backend must let go of its address
        // first.
        backend::Set(nullptr);
    }
}

TEST_F(ConfigDialogTest, InstructionsNameTheDrawingsWebsiteOnlyWhenOneIsSet) {
    const std::string instructions =
        "Select the drawings you would like to see from the list of available drawings. Click on "
        "Select All to select all available drawings.";
    // A website of blanks only counts as none, and blanks around a real one are cut off before it
    // is appended. The first element spells out its type so that the plain braces after it can be
    // converted to it.
    for (const auto& [lines, shown] : {std::pair<std::string, std::string>{"", instructions},
                                       {"DrawingsWebsite=   \n", instructions},
                                       {"DrawingsWebsite=  https://art.example.net/  \n",
                                        instructions + " To add more drawings visit: "
                                                       "https://art.example.net/"}}) {
        SCOPED_TRACE(lines);
        data.Settings(lines);
        Run([&](HWND d) { EXPECT_EQ(dlg::Text(d, IDC_INSTRUCTIONS), shown); });
    }
}

// ---- Select All, Select, Remove ----

TEST_F(ConfigDialogTest, SelectAllTogglesTheMoveButtonsAndLeavesTheListsUsable) {
    // No settings are written, so Select All starts checked by default and the move buttons start
    // disabled.
    Drawings({"a.rdr", "b.rdr"});
    Run([](HWND d) {
        ASSERT_EQ(IsDlgButtonChecked(d, IDC_SELECTALL), BST_CHECKED);
        // The lists still take a highlight while the move buttons are disabled.
        EXPECT_TRUE(Select(d, IDC_AVAILABLE, 0));
        // Click answers false for a disabled button, and nothing moves.
        EXPECT_FALSE(Click(d, IDC_SELECT));
        EXPECT_TRUE(Click(d, IDC_SELECTALL));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SELECTALL), BST_UNCHECKED);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_SELECT)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_REMOVE)));
        // The highlight made before Select All was turned off is still there, so this click moves
        // a.rdr without a new Select.
        EXPECT_TRUE(Click(d, IDC_SELECT));
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{"a.rdr"}));
        EXPECT_TRUE(Click(d, IDC_SELECTALL));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SELECTALL), BST_CHECKED);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_SELECT)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_REMOVE)));
    });
}

TEST_F(ConfigDialogTest, SelectMovesTheFirst25HighlightedAndLeavesTheRestHighlighted) {
    Names names;
    // The leading zero makes the sorted order the numeric one: without it d10 would come before
    // d2, and `names` could not be compared with the box directly.
    for (int i = 0; i < 30; ++i)
        names.push_back("d" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".rdr");
    Drawings(names);
    // One drawing has to be selected from the start. With an empty selection Select All would come
    // up checked and the Select button disabled.
    Drawings({"zz.rdr"});
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=zz.rdr\n");
    Run([&](HWND d) {
        ASSERT_EQ(dlg::Items(d, IDC_AVAILABLE), names);
        SelectEvery(d, IDC_AVAILABLE);
        EXPECT_TRUE(Click(d, IDC_SELECT));
        // One click moves at most 25 entries. They go behind zz.rdr although they sort before it,
        // because the selection box appends.
        Names selected{"zz.rdr"};
        selected.insert(selected.end(), names.begin(), names.begin() + 25);
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), selected);
        // Entries that have just arrived are not highlighted, so a click on Remove would not send
        // them straight back.
        EXPECT_EQ(dlg::Selection(d, IDC_SELECTED), std::vector<int>{});
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE), Names(names.begin() + 25, names.end()));
        // The five left over, d25 to d29, were at 25 to 29 and are now at 0 to 4, still
        // highlighted. The next click moves them without a new Select, which makes 1 + 25 + 5 = 31
        // selected.
        EXPECT_EQ(dlg::Selection(d, IDC_AVAILABLE), Indexes(0, 5));
        EXPECT_TRUE(Click(d, IDC_SELECT));
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED).size(), 31u);
        EXPECT_TRUE(dlg::Items(d, IDC_AVAILABLE).empty());
    });
}

TEST_F(ConfigDialogTest, RemoveAndSelectKeepTheBoxOrderOfEachList) {
    Drawings({"ant.rdr", "cat.rdr", "dog.rdr", "tree.rdr", "emu.rdr"});
    data.Settings("AllFiles=Disabled\n",
                  "[Selected Files]\nDraw1=dog.rdr\nDraw2=ant.rdr\nDraw3=tree.rdr\n");
    Run([](HWND d) {
        // emu.rdr was created last but takes its sorted place; the other three are in the
        // selection and so are not listed here.
        ASSERT_EQ(dlg::Items(d, IDC_AVAILABLE), (Names{"cat.rdr", "emu.rdr"}));
        // Highlighted from the bottom up on purpose: the move goes by position in the box and not
        // by the order of the clicks. Removing entry 0 first must also not make the move miss
        // tree.rdr at 2.
        Select(d, IDC_SELECTED, 2);
        Select(d, IDC_SELECTED, 0);
        EXPECT_TRUE(Click(d, IDC_REMOVE));
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{"ant.rdr"}));
        // The available box puts each into its sorted place.
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE),
                  (Names{"cat.rdr", "dog.rdr", "emu.rdr", "tree.rdr"}));
        // The selection box appends, in the order of the highlighted entries.
        Select(d, IDC_AVAILABLE, 3);
        // Again highlighted in reverse, tree.rdr before cat.rdr, yet cat.rdr is appended first
        // because it stands higher in the available box.
        Select(d, IDC_AVAILABLE, 0);
        EXPECT_TRUE(Click(d, IDC_SELECT));
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{"ant.rdr", "cat.rdr", "tree.rdr"}));
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE), (Names{"dog.rdr", "emu.rdr"}));
        // Nothing highlighted: nothing moves.
        EXPECT_TRUE(Click(d, IDC_SELECT));
        EXPECT_TRUE(Click(d, IDC_REMOVE));
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED).size(), 3u);
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE).size(), 2u);
    });
}

TEST_F(ConfigDialogTest, LongNamesMoveWholeAndAreStoredWhole) {
    // 154 characters with the ending, long enough to show up a name that is cut on its way between
    // the boxes or into the file.
    const std::string longName = std::string(150, 'x') + ".rdr";
    Drawings({longName, "a.rdr"});
    data.Settings("AllFiles=Disabled\n");
    RunOk([&](HWND d) {
        // AllFiles=Disabled with no selected file still opens with Select All checked, so this
        // click turns it off and enables the move buttons.
        Click(d, IDC_SELECTALL);
        // The long name is at 1, behind a.rdr. It goes across, back and across again, so both
        // directions have to carry it whole.
        Select(d, IDC_AVAILABLE, 1);
        Click(d, IDC_SELECT);
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{longName}));
        Select(d, IDC_SELECTED, 0);
        Click(d, IDC_REMOVE);
        Select(d, IDC_AVAILABLE, 1);
        Click(d, IDC_SELECT);
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{longName}));
    });
    // Read back from the file after OK, which covers the writing as well as the moves.
    EXPECT_EQ(Draw(1), longName);
}

TEST_F(ConfigDialogTest, OnlyPlainClicksAndTheDialogCommandsAct) {
    Drawings({"a.rdr"});
    data.Settings("AllFiles=Disabled\n");
    Run([](HWND d) {
        // The empty selection has switched Select All on; it must be off, or a Select that was
        // wrongly obeyed would move nothing and go unnoticed.
        Click(d, IDC_SELECTALL);
        Select(d, IDC_AVAILABLE, 0);
        // The whole wParam is matched: a notification code other than 0 is not a click.
        for (int id : {IDC_SELECT, IDC_SELECTALL, IDOK, IDCANCEL, IDC_HELPBUTTON})
            EXPECT_EQ(ScreenSaverConfigureDialog(d, WM_COMMAND, MAKEWPARAM(id, 1), 0), FALSE);
        // Changing a field or choosing a mode must neither move a drawing nor end the dialog,
        // which the list and Ended show afterwards.
        EXPECT_TRUE(Type(d, IDC_SPEED, "12"));
        EXPECT_TRUE(Type(d, IDC_DISPLAYMODE, "typed"));
        EXPECT_TRUE(Select(d, IDC_DISPLAYMODE, 2));
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE), (Names{"a.rdr"}));
        EXPECT_FALSE(dlg::Ended(d));
        // The bare id is a click with notification code 0; with code 1 the value was id + 65536.
        // The answer is FALSE although the drawing moves, so the list has to be checked and not
        // the return value.
        EXPECT_EQ(ScreenSaverConfigureDialog(d, WM_COMMAND, IDC_SELECT, 0), FALSE);
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{"a.rdr"}));
        EXPECT_EQ(ScreenSaverConfigureDialog(d, WM_PAINT, 0, 0), FALSE);
        // Unlike Select, Cancel is answered with TRUE, and it ends the dialog at once.
        EXPECT_EQ(ScreenSaverConfigureDialog(d, WM_COMMAND, IDCANCEL, 0), TRUE);
        EXPECT_TRUE(dlg::Ended(d));
    });
}

// ---- OK and Cancel ----

TEST_F(ConfigDialogTest, OkWritesEveryKeyInItsOrderAndNeitherDataPathNorDebug) {
    // Both keys are in the file beforehand, so the comparison shows that OK leaves them as they
    // were, in front of the keys it adds.
    data.RawSettings("[Configuration]\nDataPath=" + data.Path() + "\nDebug=0\n");
    RunOk([](HWND d) {
        // Text that is no number is written as 0, and so is a negative one; blanks around a number
        // are dropped, so " 12 " becomes 12. Delay goes into the file as 900, without a limit.
        Type(d, IDC_SPEED, "abc");
        Type(d, IDC_HANDSPEED, "-5");
        Type(d, IDC_DELAY, "900");
        Type(d, IDC_MAGIC, " 12 ");
        // Each click flips a default: RandomOrder and ResumeDrawing go from 1 to 0, IgnoreMouse
        // from 0 to 1. HideHand is left alone and is written as 0.
        Click(d, IDC_RANDOM);
        Click(d, IDC_IGNOREMOUSE);
        Click(d, IDC_RESUME);
        Type(d, IDC_DISPLAYMODE, "1234x567 - Weird");
    });
    // The whole file is compared, so the order of the keys counts. There is no [Selected Files]
    // section, because Select All is on.
    EXPECT_EQ(Ini(), "[Configuration]\nDataPath=" + data.Path() +
                         "\nDebug=0\nAllFiles=Enabled\nResumeDrawing=0\nRandomOrder=0\n"
                         "IgnoreMouse=1\nHideHand=0\nDisplayMode=1234x567 - Weird\nSpeed=0\n"
                         "HandSpeed=0\nDelay=900\nMagic=12\n");
    // What the saver then reads: the delay is clamped.
    EXPECT_EQ(settings::ReadInt(settings::Delay), 600);
}

TEST_F(ConfigDialogTest, OkWritesWhatTheDialogShowedWhenNothingChanged) {
    // Each number and flag given here differs from its default, so a dialog that wrote defaults
    // over the settings would fail. IgnoreMouse, ResumeDrawing and AllFiles are left out and are
    // expected as the defaults the dialog shows.
    data.Settings("Speed=7\nHandSpeed=80\nDelay=3\nMagic=9\nHideHand=1\nRandomOrder=0\n"
                  "DisplayMode=800x600 - High Color (16-bit)\n");
    RunOk([](HWND) {});
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"Speed", "7"},
                                     {"HandSpeed", "80"},
                                     {"Delay", "3"},
                                     {"Magic", "9"},
                                     {"HideHand", "1"},
                                     {"RandomOrder", "0"},
                                     {"IgnoreMouse", "0"},
                                     {"ResumeDrawing", "1"},
                                     {"AllFiles", "Enabled"},
                                     {"DisplayMode", "800x600 - High Color (16-bit)"}})
        EXPECT_EQ(Key(key), value) << key;
}

TEST_F(ConfigDialogTest, DisplayModeIsTheChosenCaptionOrTheTypedTextCutTo99) {
    // Entry 5 is the second size at the third depth. Typed text need not match a mode: it is
    // stored as it stands up to 99 characters, so 150 letters lose 51, and an emptied field is
    // stored as empty.
    struct Case {
        std::function<void(HWND)> user;
        std::string written;
    } cases[] = {
        {[](HWND d) { Select(d, IDC_DISPLAYMODE, 5); }, "800x600 - True Color (24-bit)"},
        {[](HWND d) { Type(d, IDC_DISPLAYMODE, "no such mode"); }, "no such mode"},
        {[](HWND d) { Type(d, IDC_DISPLAYMODE, std::string(150, 'm')); }, std::string(99, 'm')},
        {[](HWND d) { Type(d, IDC_DISPLAYMODE, ""); }, ""},
    };
    // The settings are not rewritten between rounds, so each dialog opens with the mode the one
    // before it wrote.
    for (const Case& c : cases) {
        RunOk(c.user);
        EXPECT_EQ(Key("DisplayMode"), c.written);
    }
}

TEST_F(ConfigDialogTest, SelectAllLeavesTheOldSelectionInTheFile) {
    Drawings({"a.rdr", "b.rdr", "c.rdr"});
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=a.rdr\nDraw2=b.rdr\n");
    RunOk([](HWND d) {
        Click(d, IDC_SELECTALL);
        // Neither a highlight nor an emptied selection box may reach the file. The box is emptied
        // by a direct message because Remove is disabled while Select All is on.
        Select(d, IDC_AVAILABLE, 0);
        SendDlgItemMessageA(d, IDC_SELECTED, LB_RESETCONTENT, 0, 0);
    });
    EXPECT_EQ(Key("AllFiles"), "Enabled");
    // Draw3 is missing and not empty: with Select All on, OK does not even add the key that ends
    // the list.
    EXPECT_EQ((Names{Draw(1), Draw(2), Draw(3)}), (Names{"a.rdr", "b.rdr", "<none>"}));
}

TEST_F(ConfigDialogTest, SelectionIsWrittenInBoxOrderEndedByAnEmptyKey) {
    Drawings({"a.rdr", "b.rdr", "c.rdr", "d.rdr"});
    data.Settings("AllFiles=Disabled\n",
                  "[Selected Files]\nDraw1=a.rdr\nDraw2=b.rdr\nDraw3=c.rdr\nDraw4=d.rdr\n");
    RunOk([](HWND d) {
        // Entries 1 and 3 are b.rdr and d.rdr. What is left moves up, so c.rdr goes from Draw3 to
        // Draw2 and the empty end key lands on Draw3.
        Select(d, IDC_SELECTED, 1);
        Select(d, IDC_SELECTED, 3);
        Click(d, IDC_REMOVE);
    });
    EXPECT_EQ(Key("AllFiles"), "Disabled");
    // Keys past the empty one stay, and are never read.
    EXPECT_EQ((Names{Draw(1), Draw(2), Draw(3), Draw(4)}), (Names{"a.rdr", "c.rdr", "", "d.rdr"}));
    // A new library reads the file as the saver would, and stops at the empty Draw3 before it gets
    // to the old d.rdr.
    CFileList library;
    EXPECT_EQ(library.SelectedFiles, (Names{"a.rdr", "c.rdr"}));
    EXPECT_FALSE(library.bAllFiles);
}

TEST_F(ConfigDialogTest, AnEmptySelectionIsWrittenAsAnEmptyFirstKey) {
    Drawings({"a.rdr", "b.rdr"});
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=a.rdr\n");
    RunOk([](HWND d) {
        Select(d, IDC_SELECTED, 0);
        Click(d, IDC_REMOVE);
    });
    // The file says Disabled because the box was off, but the library below treats an empty
    // selection as all files.
    EXPECT_EQ(Key("AllFiles"), "Disabled");
    EXPECT_EQ(Draw(1), "");
    // The saver then shows every drawing.
    CFileList library;
    EXPECT_TRUE(library.bAllFiles);
}

TEST_F(ConfigDialogTest, OkDeletesTheSavedDrawingAndCancelDoesNot) {
    // Only the presence of the file is checked, not its content.
    data.Put("state.dat", std::string(300, '\0'));
    const std::string before = Ini();
    // Cancel is tried before OK, since OK deletes the very file that Cancel has to keep. The
    // script changes a field and a flag first, so an unchanged settings file means the changes
    // were dropped.
    EXPECT_EQ(Run([](HWND d) {
                  Type(d, IDC_SPEED, "99");
                  Click(d, IDC_HIDEHAND);
                  Click(d, IDCANCEL);
              }),
              0);
    EXPECT_TRUE(data.Has("state.dat"));
    EXPECT_EQ(Ini(), before);
    // Escape, and a dialog closed by the window manager, are Cancel too.
    EXPECT_EQ(Run(nullptr), 0);
    EXPECT_EQ(Ini(), before);
    RunOk([](HWND) {});
    EXPECT_FALSE(data.Has("state.dat"));
}

TEST_F(ConfigDialogTest, ReopeningShowsWhatOkWrote) {
    Drawings({"a.rdr", "b.rdr", "c.rdr"});
    data.Settings("AllFiles=Disabled\n");
    RunOk([](HWND d) {
        Click(d, IDC_SELECTALL);
        // Highlighted as c.rdr, then a.rdr; the selection is still written in box order, a.rdr
        // first.
        Select(d, IDC_AVAILABLE, 2);
        Select(d, IDC_AVAILABLE, 0);
        Click(d, IDC_SELECT);
        Type(d, IDC_DELAY, "42");
        Click(d, IDC_HIDEHAND);
        Click(d, IDC_RESUME);
        // Entry 7 is the third size at the second depth. The file stores its caption, and the
        // second dialog has to find the same entry by it.
        Select(d, IDC_DISPLAYMODE, 7);
    });
    // Opened without new settings, so all it shows comes from the file that OK has just written.
    Run([](HWND d) {
        EXPECT_EQ(dlg::Items(d, IDC_SELECTED), (Names{"a.rdr", "c.rdr"}));
        EXPECT_EQ(dlg::Items(d, IDC_AVAILABLE), (Names{"b.rdr"}));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SELECTALL), BST_UNCHECKED);
        EXPECT_EQ(dlg::Text(d, IDC_DELAY), "42");
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_HIDEHAND), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_RESUME), BST_UNCHECKED);
        EXPECT_EQ(SendDlgItemMessageA(d, IDC_DISPLAYMODE, CB_GETCURSEL, 0, 0), 7);
    });
}

// ---- Dialog end ----

TEST_F(ConfigDialogTest, TheEndTearsDownAndStoresTheDrawnMapOnCancelToo) {
    Drawings({"a.rdr", "b.rdr"});
    // The script presses nothing, so the dialog ends as Cancel. The library and the mode list
    // exist only while it is open, so they have to be checked in here.
    Run([](HWND) {
        EXPECT_NE(pFileList, nullptr);
        EXPECT_NE(GetDisplayModeList(), nullptr);
    });
    EXPECT_EQ(pFileList, nullptr);
    EXPECT_TRUE(data.Has("Random.lst"));
    // A new library loads after the dialog's own is gone; its map has one entry for each of the
    // two drawings. The pointer is asserted because the next line follows it.
    CFileList library;
    ASSERT_NE(library.DrawnArray, nullptr);
    EXPECT_EQ(library.DrawnArray->size(), 2u);
}

TEST_F(ConfigDialogTest, DebugLogHasTheDialogLinesAroundTheLibraryAndCleanUp) {
    Drawings({"a.rdr"});
    data.Settings("Debug=1\n");
    RunOk([](HWND) {});
    // The log file has CR LF at its line ends, but this text has plain line feeds, as the expected
    // strings below do.
    const std::string log = data.Log();
    const std::string start = "WM_INITDIALOG\nIn CreateDrawnArray\n";
    // Compared from the first character, so nothing may be logged before the dialog's own line.
    EXPECT_EQ(log.substr(0, start.size()), start) << log;
    EXPECT_NE(log.find("InitDisplayModes\n"), std::string::npos);
    // Two lines in one string: the saved drawing is cleared directly after OK is logged. The
    // wording has to match the log letter for letter.
    const std::string ok = "WM_COMMAND - IDOK\nClearing drawing sate!\n";
    EXPECT_NE(log.find(ok), std::string::npos) << log;
    const std::string end = "ScreenSaverConfigureDialog = WM_DESTROY\nCleanUp\nDeleting filelist\n";
    const std::size_t at = log.find(end);
    ASSERT_NE(at, std::string::npos) << log;
    // The clean-up belongs after OK has done its work, while the dialog is being destroyed.
    EXPECT_GT(at, log.find(ok));
    const std::string tail = "Deleting Paper\nDeleting Surfaces\nPalette\nSetting Cursor\n"
                             "Freeing display modes\n";
    // Compared at the very end of the log: freeing the display modes is the last thing logged.
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;

    // The first dialog ended with OK, so an IDCANCEL line can only come from this one. WM_DESTROY
    // follows it directly, with no line about clearing the drawing in between.
    Run([](HWND d) { Click(d, IDCANCEL); });
    EXPECT_NE(data.Log().find("WM_COMMAND - IDCANCEL\nScreenSaverConfigureDialog = WM_DESTROY\n"),
              std::string::npos)
        << data.Log();
}

TEST_F(ConfigDialogTest, NoLogWithoutDebug) {
    for (const char* lines : {"", "Debug=yes\n"}) {
        data.Settings(lines);
        RunOk([](HWND) {});
        // The file must not exist at all; an empty one would mean the log had been opened.
        EXPECT_FALSE(data.Has("debug.txt")) << lines;
    }
}

// ---- Help ----

TEST_F(ConfigDialogTest, HelpOpensSettingsHtmlOfTheDataFolderInIt) {
    const std::string record = data.tmp.File("opened.txt");
    const std::string opener = data.tmp.File("opener.sh");
    test::WriteFile(opener, "#!/bin/sh\nprintf '%s|%s' \"$PWD\" \"$1\" > '" + record + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The third case starts the opener in this folder, so it has to exist.
    std::filesystem::create_directories(data.tmp.UserDataDir());
    const std::string folder = data.Path().substr(0, data.Path().size() - 1); // no '/'
    // A data path with or without its last slash gives the same page and folder, with no doubled
    // slash. An empty one falls back to the user's data folder.
    struct Case {
        std::string dataPath, page, dir;
    } cases[] = {
        {folder, folder + "/settings.html", folder},
        {folder + "/", folder + "/settings.html", folder},
        {"", data.tmp.UserDataDir() + "/settings.html", data.tmp.UserDataDir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataPath);
        data.RawSettings("[Configuration]\nDataPath=" + c.dataPath + "\n");
        const std::string before = Ini();
        // Without this a round whose opener never ran could pass on the record of the round
        // before.
        std::filesystem::remove(record);
        // Empties the list of calls too, so that exactly one is expected in each round.
        sys::Reset();
        sys::SetOpener(opener);
        Run([](HWND d) {
            EXPECT_TRUE(Click(d, IDC_HELPBUTTON));
            EXPECT_FALSE(dlg::Ended(d));
        });
        // The opener runs as a process of its own; its record may be read only once it has
        // finished.
        sys::WaitForOpeners();
        ASSERT_EQ(sys::ShellCalls().size(), 1u);
        EXPECT_EQ(sys::ShellCalls()[0], (Names{opener, c.page}));
        EXPECT_EQ(test::ReadFile(record), c.dir + "|" + c.page);
        EXPECT_EQ(Ini(), before);
    }
}

TEST_F(ConfigDialogTest, HelpThatNoBrowserShowsSaysSoInAMessageBox) {
    const std::string page = data.Path() + "settings.html";
    const std::string failing = data.tmp.File("failing-opener.sh");
    // This opener starts but ends with status 3, while the first case below names one that cannot
    // start at all. Both must be reported to the user.
    test::WriteFile(failing, "#!/bin/sh\necho 'no method available' >&2\nexit 3\n");
    const std::string working = data.tmp.File("working-opener.sh");
    test::WriteFile(working, "#!/bin/sh\nexit 0\n");
    for (const std::string& opener : {failing, working})
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    struct Case {
        std::string opener;
        bool told;
    } cases[] = {
        {data.tmp.File("no-such-opener"), true},
        {failing, true},
        {working, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        data.RawSettings("[Configuration]\nDataPath=" + data.Path() + "\n");
        // The message boxes add up over the rounds, so each round compares with the count it began
        // with.
        const std::size_t before = backend::DefaultHeadless().MessageBoxes().size();
        sys::Reset();
        sys::SetOpener(c.opener);
        Run([](HWND d) {
            EXPECT_TRUE(Click(d, IDC_HELPBUTTON));
            EXPECT_FALSE(dlg::Ended(d));
        });
        // A failing status is known only when the opener has ended, so the boxes are counted after
        // this wait.
        sys::WaitForOpeners();
        const auto& boxes = backend::DefaultHeadless().MessageBoxes();
        ASSERT_EQ(boxes.size(), before + (c.told ? 1 : 0));
        // When nothing was reported, the last box is one from an earlier round and says nothing
        // about this one.
        if (!c.told) continue;
        EXPECT_EQ(boxes.back().caption, "The Vellium Screen Saver 4.0");
        EXPECT_NE(boxes.back().text.find("The help page " + page + " could not be opened"),
                  std::string::npos)
            << boxes.back().text;
        EXPECT_EQ(boxes.back().type, UINT(MB_OK | MB_ICONEXCLAMATION));
    }
}

TEST_F(ConfigDialogTest, TheFrameworksConfigureRoleRunsTheDialog) {
    // A screen on which window 4660 exists.
    struct Screen : backend::Headless {
        bool ForeignWindowSize(std::uintptr_t id, int* width, int* height) override {
            *width = *height = 100;
            return id == 4660;
        }
    } screen;
    backend::Set(&screen);
    // No argument, a bare /c and a /c with a window number all have to open the dialog; only the
    // last gives it an owner.
    for (const Names& args : {Names{}, Names{"/c"}, Names{"/c:4660"}}) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
        // Removes the Delay=33 of the round before, so the value found below must come from this
        // round's OK.
        std::filesystem::remove(data.tmp.ConfigDir() + "/Vellium.ini");
        HWND owner = nullptr;
        dlg::DefaultInMemory().SetScript([&](HWND d) {
            owner = dlg::DialogOwner(d);
            Type(d, IDC_DELAY, "33");
            Click(d, IDOK);
        });
        // The answer is 0 although OK ends the dialog with 1: the dialog's result is not passed on
        // as the exit code.
        EXPECT_EQ(scrnsave::Run(scrnsave::ParseCommandLine(args, nullptr)), 0);
        EXPECT_EQ(Key("Delay"), "33");
        EXPECT_EQ(win::NativeId(owner), args.size() && args[0] == "/c:4660" ? 4660u : 0u);
    }
    // A window that does not exist owns nothing.
    dlg::DefaultInMemory().SetScript([](HWND d) { EXPECT_EQ(dlg::DialogOwner(d), nullptr); });
    // The screen above knows only window 4660, so for 99 the dialog still opens, but without an
    // owner.
    EXPECT_EQ(scrnsave::Run(scrnsave::ParseCommandLine({"/c:99"}, nullptr)), 0);
    // `screen` is local to this test, so the backend must drop its address before the test
    // returns.
    backend::Set(nullptr);
}

TEST_F(ConfigDialogTest, RegisterDialogClassesAddsNoneAndAnswersTrue) {
    EXPECT_EQ(RegisterDialogClasses(nullptr), TRUE);
}

} // namespace
