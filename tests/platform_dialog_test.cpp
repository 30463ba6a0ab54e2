// The dialog layer: templates, the modal run and its messages, the controls' messages and what a
// user does to them.
#include "platform/windowing/Dialog.h"

#include "platform/Platform.h"
#include "platform/windowing/Window.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// One message as the dialog procedure received it, without the window it came to. The defaulted
// comparison lets a single record, or a whole vector of them, be checked with one EXPECT_EQ.
struct Message {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    friend bool operator==(const Message&, const Message&) = default;
};

// Messages in order of arrival, filled by RecordingProc. SetUp empties it before a fixture test; a
// test that runs a second dialog has to clear it itself if it wants to look at that run alone. A
// nested dialog given the same procedure records here too.
std::vector<Message> g_messages;
// What the procedure does with a command, besides recording it; null: nothing.
std::function<void(HWND, WPARAM)> g_onCommand;

// Records first and reacts second, so a command that opens a nested dialog stands ahead of the
// inner dialog's messages. FALSE tells the dialog layer that the procedure did not handle the
// message.
BOOL RecordingProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    g_messages.push_back({msg, wp, lp});
    // The test for an empty function is needed because calling an empty std::function throws. The
    // callback gets wp whole: the control id in the low word, the notification code in the high
    // word.
    if (msg == WM_COMMAND && g_onCommand) g_onCommand(dialog, wp);
    return FALSE;
}

// The order of the CONTROL lines matters as much as their ids: tests also address controls by
// index from 0, so the label is 0, list 10 is 1, combo 20 is 4, edit 30 is 6, check box 40 is 7
// and push button 50 is 8. Inserting a line shifts those numbers. The three lists differ on
// purpose: 10 takes multiple selection and notifies, 11 sorts, 12 has single selection and no
// notifications.
constexpr const char* kTestTemplate = R"(# a dialog for tests
DIALOG 100
SIZE 200 120
STYLE DS_MODALFRAME WS_POPUP WS_CAPTION WS_SYSMENU
CAPTION "Say ""cheese"""
FONT 8 "MS Sans Serif"
CONTROL   -1 LTEXT          5   5  40  8 "&Label"
CONTROL   10 LISTBOX        5  15  50 50 "" LBS_MULTIPLESEL LBS_NOTIFY WS_VSCROLL WS_TABSTOP
CONTROL   11 LISTBOX       60  15  50 50 "" LBS_MULTIPLESEL LBS_SORT
CONTROL   12 LISTBOX      115  15  50 50 ""
CONTROL   20 COMBOBOX       5  70 100 12 "" CBS_DROPDOWN WS_VSCROLL
CONTROL   21 COMBOBOX     110  70  80 12 "" CBS_DROPDOWNLIST
CONTROL   30 EDITTEXT       5  85  40 12 "seed" ES_AUTOHSCROLL WS_BORDER
CONTROL   40 AUTOCHECKBOX  50  85  40 10 "&Check"
CONTROL   50 PUSHBUTTON    95  85  40 14 "Push" WS_DISABLED
CONTROL    1 DEFPUSHBUTTON 95 100  40 14 "OK"
CONTROL    2 PUSHBUTTON   140 100  40 14 "Cancel"
)";

// Fixture for tests that run a dialog. It parses the template anew for each test, so a test may
// change `tpl` before its run without touching the next one.
struct DialogTest : ::testing::Test {
    dlg::Template tpl;
    void SetUp() override {
        platform::Reset();
        g_messages.clear();
        g_onCommand = nullptr;
        std::string error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // half-filled template.
        ASSERT_TRUE(dlg::ParseTemplate(kTestTemplate, &tpl, &error)) << error;
    }
    // The callback is dropped here because a test may have captured its own locals by reference,
    // and those are gone once the test body has returned.
    void TearDown() override {
        g_onCommand = nullptr;
        platform::Reset();
    }
    // Runs the test dialog with `body` as the user; answers the dialog's result.
    INT_PTR Run(std::function<void(HWND)> body, LPARAM param = 0) {
        // The body becomes the script of the in-memory view, which plays it during the modal call
        // below. The call returns after the script is done, so a body may capture the test's
        // locals by reference. An empty function is allowed and stands for a user who does
        // nothing.
        dlg::DefaultInMemory().SetScript(std::move(body));
        return DialogBoxIndirectParamA(nullptr, &tpl, nullptr, RecordingProc, param);
    }
    // Sends to a control by id. The zero defaults suit messages that take no parameters, such as
    // LB_GETCOUNT.
    static LRESULT Msg(HWND d, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return SendDlgItemMessageA(d, id, msg, wp, lp);
    }
    // Answers what the control answers: the index at which the entry landed, or an error code such
    // as LB_ERRSPACE. In a sorted list that index need not be the last one. The message can be
    // replaced, as combo boxes use CB_ADDSTRING.
    static LRESULT Add(HWND d, int id, const char* text, UINT msg = LB_ADDSTRING) {
        return Msg(d, id, msg, 0, LPARAM(text));
    }
    // Leaves out WM_INITDIALOG and WM_DESTROY, so a test can compare just what the controls
    // reported. The result is a copy; messages that arrive later do not show in it.
    static std::vector<Message> Commands() {
        std::vector<Message> out;
        for (const Message& m : g_messages)
            if (m.msg == WM_COMMAND) out.push_back(m);
        return out;
    }
};

// ---- Templates ----

struct Row {
    // An id of -1 is shared by several controls, so rows are matched to the template by position
    // and not by id.
    int id;
    dlg::Kind kind;
    const char* text;
    int x, y, cx, cy;
};

// Compares the built-in template with a full table, control by control. The position in `controls`
// is part of the expectation: swapping two controls fails the test even if both are otherwise
// right.
TEST(DialogTemplate, Template2003HoldsEveryControlInTabOrder) {
    using K = dlg::Kind;
    const dlg::Template* t = dlg::FindTemplate(2003);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, "The Vellium Screen Saver 4.0");
    EXPECT_EQ(t->font, "MS Sans Serif");
    EXPECT_EQ(t->pointSize, 8);
    EXPECT_EQ(t->cx, 289);
    EXPECT_EQ(t->cy, 271);
    // Masked comparison: these bits must be present, while further style bits are allowed.
    const DWORD frame = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(t->style & frame, frame);

    const char* instructions =
        "Select the drawings you would like to see from the list of available drawings. Click "
        "on Select All to select all available drawings.";
    const Row rows[] = {
        {1029, K::CheckBox, "Res&ume interrupted drawings", 20, 27, 150, 10},
        {1050, K::ComboBox, "", 89, 44, 163, 12},
        {1024, K::CheckBox, "&Hide Hand", 62, 69, 47, 10},
        {1023, K::Edit, "", 100, 83, 20, 12},
        {1022, K::Edit, "", 100, 99, 20, 12},
        {1053, K::Edit, "", 250, 83, 20, 12},
        {1028, K::Edit, "", 250, 99, 20, 12},
        {1014, K::PushButton, "<-- &Select", 119, 184, 50, 14},
        {1015, K::PushButton, "&Remove -->", 119, 203, 50, 14},
        {1057, K::PushButton, "Help", 7, 246, 50, 20},
        {1, K::DefPushButton, "OK", 173, 252, 50, 14},
        {2, K::PushButton, "Cancel", 229, 252, 50, 14},
        {-1, K::Label, "&Stroke Speed (1 - 100 )", 13, 100, 84, 9},
        {-1, K::Label, "&Delay between drawings (secs)", 141, 100, 106, 12},
        {1061, K::Label, instructions, 17, 138, 253, 25},
        {1013, K::CheckBox, "Select &All", 122, 168, 45, 10},
        {-1, K::Label, "Selected", 54, 166, 36, 8},
        {-1, K::Label, "Available", 204, 166, 30, 8},
        {1011, K::ListBox, "", 34, 177, 66, 54},
        {1012, K::ListBox, "", 186, 177, 66, 54},
        {-1, K::GroupBox, "Drawing Selection", 7, 125, 273, 119},
        {-1, K::Label, "Display Mode", 20, 45, 64, 8},
        {1052, K::CheckBox, "&Random Order", 114, 228, 61, 10},
        {1054, K::Label, "I&gnore initial input for (secs)", 144, 85, 103, 8},
        {-1, K::Label, "&Hand Speed (1 - 100 )", 19, 85, 78, 9},
        {-1, K::GroupBox, "", 7, 60, 123, 60},
        {-1, K::GroupBox, "", 134, 60, 146, 60},
        {1060, K::CheckBox, "I&gnore Mouse Movements", 165, 69, 94, 10},
    };
    // This has to be an ASSERT: the loop below indexes the controls by the number of rows and
    // would read past the end of a shorter template.
    ASSERT_EQ(t->controls.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const dlg::ControlTemplate& c = t->controls[i];
        const Row& r = rows[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(r.id));
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.text, r.text);
        // The four numbers are compared as one vector, so a failure prints the whole rectangle
        // rather than a single coordinate.
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}),
                  (std::vector<int>{r.x, r.y, r.cx, r.cy}));
    }

    // Answers the style of the first control with that id, or 0 if there is none. The values
    // expected below are all nonzero, so a missing control fails its check.
    auto style = [&](int id) {
        for (const dlg::ControlTemplate& c : t->controls)
            if (c.id == id) return c.style;
        return DWORD(0);
    };
    // The mask holds both bits of CBS_DROPDOWNLIST (3), of which CBS_DROPDOWN (2) is a part.
    // Masking with CBS_DROPDOWN alone would also accept a drop-down list. Naming CBS_SORT in the
    // mask and not in the result requires it to be absent.
    EXPECT_EQ(style(1050) & (CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL), CBS_DROPDOWN | WS_VSCROLL);
    // The two lists differ in sorting alone: 1011 must keep the order in which entries are added,
    // 1012 must sort them.
    EXPECT_EQ(style(1011) & (LBS_MULTIPLESEL | LBS_SORT | WS_VSCROLL | WS_HSCROLL),
              LBS_MULTIPLESEL | WS_VSCROLL | WS_HSCROLL);
    EXPECT_EQ(style(1012) & (LBS_MULTIPLESEL | LBS_SORT | WS_VSCROLL | WS_HSCROLL),
              LBS_MULTIPLESEL | LBS_SORT | WS_VSCROLL | WS_HSCROLL);
    // The alignment of these labels is a number in the low bits and not a set of flags: 1 is
    // centred, 2 is right-aligned. The mask 3 cuts it out.
    EXPECT_EQ(style(1061) & 3, SS_CENTER);
    EXPECT_EQ(style(1054) & 3, SS_RIGHT);
    // The kind of a button is likewise a number, held in the low four bits, so it is masked and
    // compared as a whole.
    EXPECT_EQ(style(1) & 0xF, BS_DEFPUSHBUTTON);
    for (int id : {1013, 1024, 1029, 1052, 1060})
        EXPECT_EQ(style(id) & 0xF, BS_AUTOCHECKBOX) << id;
}

// One text mixes the awkward cases: CRLF and bare LF, an empty line, a comment with an unclosed
// quote, a comment behind a tab, an indented keyword, and doubled quotes that stand for one quote
// each. FONT is left out, which leaves the font name empty.
TEST(DialogTemplate, ReadsQuotesCommentsAndLineEnds) {
    dlg::Template t;
    std::string error;
    ASSERT_TRUE(dlg::ParseTemplate(
        "# x \"quoted\r\n\r\n\t# more\nDIALOG 7\r\nSIZE 10 20\r\n  CAPTION \"a \"\"b\"\" c\"\r\n"
        "CONTROL 3 CTEXT 1 2 3 4 \"\" SS_NOPREFIX\r\n",
        &t, &error))
        << error;
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.caption, "a \"b\" c");
    EXPECT_TRUE(t.font.empty());
    ASSERT_EQ(t.controls.size(), 1u);
    // SS_CENTER is not written in the line; it comes from the kind CTEXT. The flag that is written
    // adds to it.
    EXPECT_EQ(t.controls[0].style, SS_CENTER | SS_NOPREFIX);
    EXPECT_EQ(t.controls[0].cy, 4);
}

TEST(DialogTemplate, RefusesWhatIsNotATemplate) {
    const std::string head = "DIALOG 1\nSIZE 10 10\n";
    std::string many = head;
    // The loop includes kMaxControls itself, which gives one control more than the limit.
    for (int i = 0; i <= int(dlg::kMaxControls); ++i)
        many += "CONTROL 1 LTEXT 0 0 1 1 \"\"\n";
    struct Case {
        std::string text, reason;
    } cases[] = {
        {"", "DIALOG and SIZE"},
        {"SIZE 10 10\n", "DIALOG and SIZE"},
        {"DIALOG 1\n", "DIALOG and SIZE"},
        {head + "SIZE 10 10\n", "line 3: SIZE twice"},
        {"DIALOG 0\nSIZE 10 10\n", "line 1: DIALOG wants"},
        {"DIALOG 1x\nSIZE 10 10\n", "line 1: DIALOG wants"},
        {"DIALOG 1\nSIZE 10 40000\n", "line 2: SIZE wants"},
        {head + "MENU 5\n", "unknown keyword MENU"},
        {head + "STYLE WS_TABSTOP\n", "does not fit"},
        {head + "STYLE WS_MAGIC\n", "unknown flag WS_MAGIC"},
        {head + "CAPTION \"open\n", "closing quote"},
        {head + "CAPTION plain\n", "CAPTION wants"},
        {head + "FONT 0 \"x\"\n", "FONT wants"},
        {head + "CONTROL 1 LTEXT 0 0 1 1\n", "CONTROL wants"},
        {head + "CONTROL -2 LTEXT 0 0 1 1 \"\"\n", "control id"},
        {head + "CONTROL 1 SLIDER 0 0 1 1 \"\"\n", "unknown kind SLIDER"},
        {head + "CONTROL 1 LTEXT -1 0 1 1 \"\"\n", "position or size"},
        {head + "CONTROL 1 LTEXT 0 32768 1 1 \"\"\n", "position or size"},
        {head + "CONTROL 1 EDITTEXT 0 0 1 1 \"\" LBS_SORT\n", "LBS_SORT does not fit"},
        {head + "CONTROL 1 LISTBOX 0 0 1 1 \"\" DS_MODALFRAME\n", "does not fit"},
        {head + "CONTROL 1 COMBOBOX 0 0 1 1 \"\"\n", "CBS_DROPDOWN or CBS_DROPDOWNLIST"},
        {head + "CONTROL 1 LTEXT 0 0 1 1 \"" + std::string(dlg::kMaxText + 1, 'x') + "\"\n",
         "longer than"},
        {many, "more than 255 controls"},
    };
    for (const Case& c : cases) {
        dlg::Template t;
        // A marker to show that a refused text leaves the caller's template as it was, even where
        // the fault comes after lines that parsed well.
        t.caption = "untouched";
        std::string error;
        EXPECT_FALSE(dlg::ParseTemplate(c.text, &t, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
        EXPECT_EQ(t.caption, "untouched");
    }
}

// Feeds the parser pseudo-random text from a fixed seed, so a failure can be repeated. The results
// are ignored: the test is that each call returns.
TEST(DialogTemplate, AnyBytesNeitherCrashNorHang) {
    unsigned state = 12345;
    for (int round = 0; round < 2000; ++round) {
        // Odd rounds begin with a valid head and an opened CONTROL line, so the noise reaches the
        // code that reads controls instead of failing at the first keyword.
        std::string text = round % 2 ? "DIALOG 1\nSIZE 5 5\nCONTROL " : "";
        // The length is 0 to 199; the first round, with state 12345, gets 145 characters.
        const int n = int(state % 200);
        for (int i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            const char alphabet[] = "\"\n\r\t -0123456789ACDEIGLNOSTXZ_#";
            // When the remainder is 1 or 2 the character comes from the alphabet of meaningful
            // ones, otherwise it is an arbitrary byte, which may be NUL. Subtracting 1 from the
            // size keeps the literal's terminator out of the choice.
            text += (state >> 8) % 3 ? alphabet[(state >> 16) % (sizeof alphabet - 1)]
                                     : char(state >> 24);
        }
        dlg::Template t;
        dlg::ParseTemplate(text, &t);
    }
}

// Three ways to fail before a dialog exists: an unknown number, an unknown name, and a null
// procedure. The procedure must not hear of any of them, which the empty message list shows.
TEST_F(DialogTest, MissingTemplateOrProcedureAnswersMinusOne) {
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, RecordingProc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(nullptr, "nothing.txt", nullptr, RecordingProc, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &tpl, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(g_messages.empty());
}

// ---- The modal run ----

TEST_F(DialogTest, RunSendsInitCommandAndDestroyAndAnswersTheResult) {
    // The handles are kept outside the script so that they can be compared with the recorded
    // messages, and tried again once the dialog is gone.
    HWND seen = nullptr, list = nullptr, ok = nullptr;
    g_onCommand = [](HWND d, WPARAM wp) {
        // Comparing the whole wp with an id works because BN_CLICKED is 0: MAKEWPARAM(IDOK,
        // BN_CLICKED) is just IDOK. A notification with another code would not match.
        if (wp == IDOK) EndDialogBox(d, 77);
    };
    const INT_PTR result = Run(
        [&](HWND d) {
            seen = d;
            list = GetDlgItem(d, 10);
            ok = GetDlgItem(d, IDOK);
            EXPECT_TRUE(dlg::IsDialog(d));
            // A dialog handle is not a window in the sense of IsWindow; dlg::IsDialog is the
            // question to ask.
            EXPECT_FALSE(IsWindow(d));
            EXPECT_TRUE(dlg::user::Enter(d));
            // Enter delivers the command before it returns, so the handler has already ended the
            // dialog here. The handle still works until the script returns.
            EXPECT_TRUE(dlg::Ended(d));
        },
        1234);
    EXPECT_EQ(result, 77);
    // Exactly three messages: a dialog that the script has ended gets no Escape afterwards.
    ASSERT_EQ(g_messages.size(), 3u);
    // WM_INITDIALOG names the first control that takes the focus.
    EXPECT_EQ(g_messages[0], (Message{WM_INITDIALOG, WPARAM(list), 1234}));
    EXPECT_EQ(g_messages[1], (Message{WM_COMMAND, IDOK, LPARAM(ok)}));
    EXPECT_EQ(g_messages[2], (Message{WM_DESTROY, 0, 0}));
    // From here on the handle is stale. The calls must answer null, 0 or FALSE for it.
    EXPECT_FALSE(dlg::IsDialog(seen));
    EXPECT_EQ(GetDlgItem(seen, 10), nullptr);
    EXPECT_EQ(SendDlgItemMessageA(seen, 10, LB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(EndDialogBox(seen, 1));
}

// Windows, dialogs and controls draw their handles from one table: none is taken for another,
// and the window functions leave dialogs and controls alone.
TEST_F(DialogTest, WindowsDialogsAndControlsNeverShareAHandle) {
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Plain";
    ASSERT_TRUE(RegisterClassA(&wc));
    auto make = [] {
        return CreateWindowExA(0, "Plain", "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    };
    HWND before = make();
    ASSERT_NE(before, nullptr);
    HWND seen = nullptr, list = nullptr;
    Run([&](HWND d) {
        seen = d;
        list = GetDlgItem(d, 10);
        EXPECT_NE(d, before);
        EXPECT_NE(list, before);
        EXPECT_NE(list, d);
        EXPECT_FALSE(dlg::IsDialog(before));
        EXPECT_EQ(GetDlgItem(before, 10), nullptr);
        EXPECT_EQ(GetDlgCtrlID(before), 0);
        EXPECT_EQ(GetDlgCtrlID(d), 0);
        EXPECT_EQ(GetDlgCtrlID(list), 10);
        EXPECT_FALSE(DestroyWindow(d));
        EXPECT_FALSE(DestroyWindow(list));
        EXPECT_FALSE(PostMessageA(list, WM_CLOSE, 0, 0));
        EXPECT_EQ(FindWindowA(nullptr, nullptr), before);
        EXPECT_EQ(FindWindowA(nullptr, ""), nullptr);
        EXPECT_TRUE(dlg::IsDialog(d));
        EXPECT_EQ(GetDlgItem(d, 10), list);
    });
    HWND after = make();
    EXPECT_NE(after, seen);
    EXPECT_NE(after, list);
    EXPECT_TRUE(IsWindow(before));
    EXPECT_FALSE(dlg::IsDialog(after));
    EXPECT_EQ(GetDlgCtrlID(list), 0);
    EXPECT_EQ(GetDlgItem(after, 10), nullptr);
}

TEST_F(DialogTest, ADialogLeftOpenGetsCancelAndEndsWithIdCancel) {
    // Without a script, as with one that leaves the dialog open: Escape, then the end.
    EXPECT_EQ(Run(nullptr), IDCANCEL);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].wp, WPARAM(IDCANCEL));

    g_messages.clear();
    g_onCommand = [](HWND d, WPARAM wp) {
        if (wp == IDCANCEL) EndDialogBox(d, 5);
    };
    // Here the procedure ends the dialog itself when the Cancel command comes, and its 5 takes the
    // place of the default IDCANCEL.
    EXPECT_EQ(Run([](HWND) {}), 5);
    EXPECT_EQ(g_messages.back().msg, UINT(WM_DESTROY));
}

TEST_F(DialogTest, EndingDuringInitSkipsTheRun) {
    // Static because `proc` has to convert to a plain function pointer, and a lambda with captures
    // cannot. A static outlives the test body, hence the explicit reset when the test is repeated.
    static bool ran;
    ran = false;
    auto proc = [](HWND d, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) EndDialogBox(d, 9);
        // Besides the script, this catches an Escape sent to a dialog that has already ended: its
        // Cancel command would set the flag.
        if (msg == WM_COMMAND) ran = true;
        return FALSE;
    };
    dlg::DefaultInMemory().SetScript([](HWND) { ran = true; });
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &tpl, nullptr, proc, 0), 9);
    EXPECT_FALSE(ran);
}

TEST_F(DialogTest, TheViewHearsOpenChangesEndAndClose) {
    // A view that plays the user in its own Run and logs the calls it gets, so the test can check
    // both which changes are reported and in what order.
    struct Recorder : dlg::DialogView {
        std::vector<std::string> events;
        void Open(HWND, HWND owner) override { events.push_back(owner ? "open owned" : "open"); }
        void Run(HWND d) override {
            events.push_back("run");
            SetDlgItemTextA(d, 30, "x");
            CheckDlgButton(d, 40, BST_CHECKED);
            Add(d, 10, "a");
            Msg(d, 10, LB_GETCOUNT); // a question changes nothing
            EnableWindow(GetDlgItem(d, 50), TRUE);
            // Changes to the dialog itself are reported with index -1, since it has no place among
            // the controls.
            EnableWindow(d, FALSE);
            EndDialogBox(d, 3);
            EndDialogBox(d, 4); // once ended, stays ended with its first result
        }
        void Changed(HWND, int index) override {
            events.push_back("changed " + std::to_string(index));
        }
        void End(HWND) override { events.push_back("end"); }
        void Close(HWND) override { events.push_back("close"); }
    } view;
    dlg::SetView(&view);
    HWND owner = win::CreateForeignWindow(99, 100, 100);
    // Called directly and not through the fixture's Run, which would hand a script to the
    // in-memory view; the view set above brings its own.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &tpl, owner, RecordingProc, 0), 3);
    // The numbers are control indexes, not ids: edit 30 is 6, check box 40 is 7, list 10 is 1,
    // button 50 is 8. LB_GETCOUNT and the second EndDialogBox leave no entry.
    const Strings expected{"open owned", "run",        "changed 6", "changed 7", "changed 1",
                           "changed 8",  "changed -1", "end",       "close"};
    EXPECT_EQ(view.events, expected);
    EXPECT_EQ(g_messages.front().msg, UINT(WM_INITDIALOG));
    EXPECT_EQ(g_messages.back().msg, UINT(WM_DESTROY));
}

// ---- Controls ----

TEST_F(DialogTest, HandlesLeadBackToTheirControls) {
    Run([](HWND d) {
        for (int id : {10, 20, 30, 40, 1, 2}) {
            HWND c = GetDlgItem(d, id);
            // Inside a script an ASSERT leaves only the lambda. The dialog then ends by Escape and
            // the test goes on after Run.
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(GetDlgCtrlID(c), id);
        }
        EXPECT_EQ(GetDlgItem(d, 999), nullptr);
        // The dialog is not a control, so it has no id and gets the same 0 as a null handle.
        EXPECT_EQ(GetDlgCtrlID(d), 0);
        EXPECT_EQ(GetDlgCtrlID(nullptr), 0);
        EXPECT_EQ(dlg::FindControl(d, -1)->text, "&Label");
        EXPECT_EQ(dlg::Text(d, 30), "seed");
        EXPECT_EQ(dlg::Text(d, 1), "OK");
        EXPECT_FALSE(dlg::FindControl(d, 50)->enabled);
    });
}

// The answer is the state before the call, and it is TRUE for disabled. Button 50 starts disabled,
// so enabling it answers TRUE, disabling it then answers FALSE, and disabling it again answers
// TRUE.
TEST_F(DialogTest, EnableWindowAnswersWhetherItWasDisabled) {
    Run([](HWND d) {
        HWND push = GetDlgItem(d, 50);
        EXPECT_FALSE(IsWindowEnabled(push));
        EXPECT_TRUE(EnableWindow(push, TRUE));
        EXPECT_TRUE(IsWindowEnabled(push));
        EXPECT_FALSE(EnableWindow(push, FALSE));
        EXPECT_TRUE(EnableWindow(push, FALSE));
        EXPECT_FALSE(EnableWindow(nullptr, TRUE));
        EXPECT_FALSE(IsWindowEnabled(nullptr));
        EXPECT_TRUE(IsWindowEnabled(d));
    });
}

TEST_F(DialogTest, UnsortedListAppendsAndSortedListInsertsWithoutCase) {
    Run([](HWND d) {
        for (const char* s : {"pear", "Apple", "fig", "apple", "Banana"}) {
            Add(d, 10, s);
            Add(d, 11, s);
        }
        EXPECT_EQ(dlg::Items(d, 10), (Strings{"pear", "Apple", "fig", "apple", "Banana"}));
        // Equal names keep the order they came in.
        EXPECT_EQ(dlg::Items(d, 11), (Strings{"Apple", "apple", "Banana", "fig", "pear"}));
        EXPECT_EQ(Add(d, 11, "zebra"), 5);
        // The list is Apple, apple, Banana, fig, pear, zebra at this point, so cherry goes in at
        // 3, between Banana and fig.
        EXPECT_EQ(Add(d, 11, "cherry"), 3);
        EXPECT_EQ(Add(d, 11, nullptr), 0); // a null text is an empty one
        EXPECT_EQ(Msg(d, 11, LB_GETCOUNT), 8);
        EXPECT_EQ(Msg(d, 10, LB_INSERTSTRING, 1, LPARAM("kiwi")), 1);
        // Index -1 appends. Five entries and kiwi make six, so the new one gets index 6.
        EXPECT_EQ(Msg(d, 10, LB_INSERTSTRING, WPARAM(-1), LPARAM("end")), 6);
        // The list now has seven entries; an index beyond the end is refused and not moved to the
        // end.
        EXPECT_EQ(Msg(d, 10, LB_INSERTSTRING, 9, LPARAM("far")), LB_ERR);
        EXPECT_EQ(Msg(d, 10, LB_RESETCONTENT), 0);
        EXPECT_EQ(Msg(d, 10, LB_GETCOUNT), 0);
    });
}

TEST_F(DialogTest, FindStringMatchesAPrefixWithoutCaseFromAfterTheStart) {
    Run([](HWND d) {
        for (const char* s : {"tree.rdr", "Cat.rdr", "cat.rdr.old", "dog.rdr"})
            Add(d, 10, s);
        // `index` is the answer to the prefix search, `exact` the answer to the search for the
        // whole text, both from the same start.
        struct Case {
            WPARAM start;
            const char* text;
            LRESULT index, exact;
        } cases[] = {
            {WPARAM(-1), "cat", 1, LB_ERR},
            {WPARAM(-1), "CAT.RDR", 1, 1},
            {1, "cat.rdr", 2, 1}, // from the entry after the start, round to the top
            {2, "cat.rdr", 1, 1},
            {3, "TREE", 0, LB_ERR},
            {WPARAM(-1), "", 0, LB_ERR},
            {2, "", 3, LB_ERR},
            {99, "dog", 3, LB_ERR}, // a start out of range searches from the top
            {WPARAM(-1), "cow", LB_ERR, LB_ERR},
            {WPARAM(-1), "tree.rdr and more", LB_ERR, LB_ERR},
        };
        for (const Case& c : cases) {
            // The cast makes a start of WPARAM(-1) print as -1 and not as a huge unsigned number.
            SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(std::intptr_t(c.start)));
            EXPECT_EQ(Msg(d, 10, LB_FINDSTRING, c.start, LPARAM(c.text)), c.index);
            EXPECT_EQ(Msg(d, 10, LB_FINDSTRINGEXACT, c.start, LPARAM(c.text)), c.exact);
        }
        Msg(d, 11, LB_RESETCONTENT);
        // An empty text matches any entry as a prefix, but an empty list has none to offer.
        EXPECT_EQ(Msg(d, 11, LB_FINDSTRING, WPARAM(-1), LPARAM("")), LB_ERR);
    });
}

TEST_F(DialogTest, MultipleSelectionIsReadInAscendingOrder) {
    Run([](HWND d) {
        for (const char* s : {"a", "b", "c", "d", "e"})
            Add(d, 10, s);
        // Selected out of order on purpose, so that ascending answers below cannot come from the
        // order of selection. For LB_SETSEL the flag is in wp and the index in lp.
        for (int i : {4, 1, 3})
            EXPECT_EQ(Msg(d, 10, LB_SETSEL, TRUE, i), 0);
        EXPECT_EQ(Msg(d, 10, LB_GETSELCOUNT), 3);
        int got[5] = {-1, -1, -1, -1, -1};
        // wp is the room in the array. With three entries selected and room for two, two are
        // written, and the -1 markers behind them must survive.
        EXPECT_EQ(Msg(d, 10, LB_GETSELITEMS, 2, LPARAM(got)), 2);
        EXPECT_EQ((std::vector<int>(got, got + 5)), (std::vector<int>{1, 3, -1, -1, -1}));
        EXPECT_EQ(Msg(d, 10, LB_GETSELITEMS, 5, LPARAM(got)), 3);
        EXPECT_EQ(got[2], 4);
        EXPECT_EQ(Msg(d, 10, LB_GETSEL, 3), 1);
        EXPECT_EQ(Msg(d, 10, LB_GETSEL, 0), 0);
        EXPECT_EQ(Msg(d, 10, LB_GETSEL, 5), LB_ERR);
        EXPECT_EQ(Msg(d, 10, LB_SETSEL, TRUE, 5), LB_ERR);
        // Deleting from the highest index keeps the lower ones valid.
        EXPECT_EQ(Msg(d, 10, LB_DELETESTRING, 3), 4);
        EXPECT_EQ(Msg(d, 10, LB_DELETESTRING, 4), LB_ERR);
        EXPECT_EQ(dlg::Items(d, 10), (Strings{"a", "b", "c", "e"}));
        // Entry 3 was selected and is gone. Entry 4 was selected too and has moved down to 3, so
        // its highlight moved with it.
        EXPECT_EQ(dlg::Selection(d, 10), (std::vector<int>{1, 3}));
        // An index of -1 applies the flag to every entry of the list.
        Msg(d, 10, LB_SETSEL, TRUE, -1);
        EXPECT_EQ(Msg(d, 10, LB_GETSELCOUNT), 4);
        Msg(d, 10, LB_SETSEL, FALSE, -1);
        EXPECT_EQ(Msg(d, 10, LB_GETSELCOUNT), 0);
        // A list of single selection has no count of highlighted entries.
        Add(d, 12, "x");
        EXPECT_EQ(Msg(d, 12, LB_GETSELCOUNT), LB_ERR);
        EXPECT_EQ(Msg(d, 12, LB_GETSELITEMS, 1, LPARAM(got)), LB_ERR);
        EXPECT_EQ(Msg(d, 12, LB_SETSEL, TRUE, 0), LB_ERR);
    });
}

TEST_F(DialogTest, TextOfAnEntryIsCopiedWithItsTerminator) {
    Run([](HWND d) {
        const std::string longName(300, 'n');
        Add(d, 10, "cat.rdr");
        Add(d, 10, longName.c_str());
        EXPECT_EQ(Msg(d, 10, LB_GETTEXTLEN, 1), 300);
        // Room for 300 characters, the terminator and one guard byte. The guard must still be '#'
        // after the copy, which shows that nothing is written behind the terminator.
        std::string buffer(302, '#');
        EXPECT_EQ(Msg(d, 10, LB_GETTEXT, 1, LPARAM(buffer.data())), 300);
        EXPECT_EQ(buffer.substr(0, 301), longName + '\0');
        EXPECT_EQ(buffer[301], '#');
        EXPECT_EQ(Msg(d, 10, LB_GETTEXT, 0, LPARAM(buffer.data())), 7);
        EXPECT_STREQ(buffer.c_str(), "cat.rdr");
        EXPECT_EQ(Msg(d, 10, LB_GETTEXT, 2, LPARAM(buffer.data())), LB_ERR);
        EXPECT_EQ(Msg(d, 10, LB_GETTEXT, 0, 0), LB_ERR);
        EXPECT_EQ(Msg(d, 10, LB_GETTEXTLEN, WPARAM(-1)), LB_ERR);
    });
}

TEST_F(DialogTest, ComboSelectStringSearchesAfterTheStartAndFillsTheEdit) {
    Run([](HWND d) {
        for (const char* s : {"640x480 - 256 Colors (8-bit)", "640x480 - High Color (16-bit)",
                              "800x600 - High Color (16-bit)"})
            Add(d, 20, s, CB_ADDSTRING);
        struct Case {
            WPARAM start;
            const char* text;
            LRESULT index;
        } cases[] = {
            {0, "", 1},
            {0, "640x480", 1},
            {0, "640X480 - 256 colors", 0},
            {0, "800x600 - High Color (16-bit)", 2},
            {WPARAM(-1), "640", 0},
            {2, "", 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Msg(d, 20, CB_FINDSTRING, c.start, LPARAM(c.text)), c.index);
            // Clears the choice first; otherwise a selection left from the case before could hide
            // a CB_SELECTSTRING that did nothing.
            Msg(d, 20, CB_SETCURSEL, WPARAM(-1));
            EXPECT_EQ(Msg(d, 20, CB_SELECTSTRING, c.start, LPARAM(c.text)), c.index);
            EXPECT_EQ(Msg(d, 20, CB_GETCURSEL), c.index);
            EXPECT_EQ(dlg::Text(d, 20), dlg::Items(d, 20)[std::size_t(c.index)]);
        }
        // No match: the choice and the edit field stay.
        EXPECT_EQ(Msg(d, 20, CB_SELECTSTRING, 0, LPARAM("1024x768")), CB_ERR);
        // Entry 0 is the choice left by the last case of the table.
        EXPECT_EQ(Msg(d, 20, CB_GETCURSEL), 0);
        char text[8];
        // Eight bytes hold seven characters and the terminator, and the answer counts the
        // characters without it.
        EXPECT_EQ(GetDlgItemTextA(d, 20, text, sizeof text), 7u);
        EXPECT_STREQ(text, "640x480");
        EXPECT_EQ(Msg(d, 20, CB_GETLBTEXTLEN, 2), 29);
        EXPECT_EQ(Msg(d, 20, CB_GETLBTEXTLEN, 3), CB_ERR);
        // Deleting answers the number of entries left. The deleted entry was the chosen one, so
        // there is no choice afterwards.
        EXPECT_EQ(Msg(d, 20, CB_DELETESTRING, 0), 2);
        EXPECT_EQ(Msg(d, 20, CB_GETCURSEL), -1);
        Msg(d, 20, CB_RESETCONTENT);
        EXPECT_EQ(Msg(d, 20, CB_GETCOUNT), 0);
        EXPECT_EQ(dlg::Text(d, 20), "");
    });
}

TEST_F(DialogTest, ComboKeepsItsChoiceWhenSortedEntriesComeBeforeIt) {
    // Index 4 is combo box 20. The style is changed in the parsed template, before the run creates
    // the dialog from it.
    tpl.controls[4].style |= CBS_SORT;
    Run([](HWND d) {
        Add(d, 20, "m", CB_ADDSTRING);
        Msg(d, 20, CB_SETCURSEL, 0);
        Add(d, 20, "a", CB_ADDSTRING);
        Add(d, 20, "z", CB_ADDSTRING);
        EXPECT_EQ(dlg::Items(d, 20), (Strings{"a", "m", "z"}));
        // The choice follows its entry: "a" goes in before "m" and moves it from 0 to 1, while "z"
        // goes in behind it and changes nothing.
        EXPECT_EQ(Msg(d, 20, CB_GETCURSEL), 1);
        EXPECT_EQ(Msg(d, 20, CB_SETDROPPEDHEIGHT, 200), 200);
        EXPECT_EQ(Msg(d, 20, CB_GETDROPPEDHEIGHT), 200);
        EXPECT_EQ(Msg(d, 20, CB_GETDROPPEDWIDTH), 0);
        // 1u << 20 is 1048576; the width is capped at SHRT_MAX, which is 32767.
        EXPECT_EQ(Msg(d, 20, CB_SETDROPPEDWIDTH, 1u << 20), SHRT_MAX);
    });
}

// Covers both ends of the range. Unsigned reading stops at 4294967295 and refuses a minus sign;
// signed reading runs from -2147483648 to 2147483647. Blanks around the number are accepted, other
// characters make the whole text fail, and a failure gives 0.
TEST_F(DialogTest, ItemIntReadsUnsignedOrSignedDecimals) {
    struct Case {
        const char* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    } cases[] = {
        {"0", FALSE, 0, TRUE},
        {"50", FALSE, 50, TRUE},
        {"  900 ", FALSE, 900, TRUE},
        {"\t7", FALSE, 7, TRUE},
        {"007", FALSE, 7, TRUE},
        {"4294967295", FALSE, 4294967295u, TRUE},
        {"4294967296", FALSE, 0, FALSE},
        {"99999999999999999999999", FALSE, 0, FALSE},
        {"-5", FALSE, 0, FALSE},
        {"-5", TRUE, UINT(-5), TRUE},
        {"2147483647", TRUE, 2147483647u, TRUE},
        {"2147483648", TRUE, 0, FALSE},
        {"-2147483648", TRUE, 0x80000000u, TRUE},
        {"-", TRUE, 0, FALSE},
        {"+3", FALSE, 0, FALSE},
        {"abc", FALSE, 0, FALSE},
        {"12abc", FALSE, 0, FALSE},
        {"1 2", FALSE, 0, FALSE},
        {"", FALSE, 0, FALSE},
        {"   ", FALSE, 0, FALSE},
    };
    Run([&](HWND d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("'") + c.text + "' signed " + std::to_string(c.isSigned));
            SetDlgItemTextA(d, 30, c.text);
            // Neither TRUE nor FALSE, so a call that forgets to write the flag is noticed.
            BOOL ok = 2;
            EXPECT_EQ(GetDlgItemInt(d, 30, &ok, c.isSigned), c.value);
            EXPECT_EQ(ok, c.ok);
        }
        EXPECT_EQ(GetDlgItemInt(d, 30, nullptr, FALSE), 0u);
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(d, 999, &ok, FALSE), 0u);
        EXPECT_EQ(ok, FALSE);
        // The same bits can be written in two ways: the last argument decides whether they appear
        // as an unsigned number or with a minus sign.
        SetDlgItemInt(d, 30, 4294967295u, FALSE);
        EXPECT_EQ(dlg::Text(d, 30), "4294967295");
        SetDlgItemInt(d, 30, UINT(-12), TRUE);
        EXPECT_EQ(dlg::Text(d, 30), "-12");
    });
}

TEST_F(DialogTest, ItemTextIsCutToTheBuffer) {
    Run([](HWND d) {
        char buffer[8] = "#######";
        SetDlgItemTextA(d, 30, "display mode");
        // The size counts the terminator: 5 leaves room for "disp". With size 1 there is room for
        // the terminator alone, so the buffer becomes empty.
        EXPECT_EQ(GetDlgItemTextA(d, 30, buffer, 5), 4u);
        EXPECT_STREQ(buffer, "disp");
        EXPECT_EQ(GetDlgItemTextA(d, 30, buffer, 1), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItemTextA(d, 30, buffer, 0), 0u);
        EXPECT_EQ(GetDlgItemTextA(d, 999, buffer, 8), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_FALSE(SetDlgItemTextA(d, 999, "x"));
        EXPECT_TRUE(SetDlgItemTextA(d, 30, nullptr));
        EXPECT_EQ(dlg::Text(d, 30), "");
    });
}

TEST_F(DialogTest, CheckBoxesAloneHoldChecks) {
    Run([](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, 40), BST_UNCHECKED);
        EXPECT_TRUE(CheckDlgButton(d, 40, BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(d, 40), BST_CHECKED);
        EXPECT_TRUE(CheckDlgButton(d, 40, BST_UNCHECKED));
        EXPECT_EQ(IsDlgButtonChecked(d, 40), BST_UNCHECKED);
        // Control 1 is a push button. The call is refused, and asking for its state answers
        // unchecked, as for an id that does not exist.
        EXPECT_FALSE(CheckDlgButton(d, 1, BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(d, 1), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 999), BST_UNCHECKED);
    });
}

// ---- What a user does ----

TEST_F(DialogTest, UserActionsSendTheNotificationsOfTheirControls) {
    Run([](HWND d) {
        Add(d, 10, "a");
        Add(d, 10, "b");
        Add(d, 12, "x");
        Add(d, 12, "y");
        Add(d, 20, "one", CB_ADDSTRING);
        Add(d, 20, "two", CB_ADDSTRING);
        // The lp of a command is the handle of the control that sent it.
        auto lp = [&](int id) { return LPARAM(GetDlgItem(d, id)); };

        EXPECT_TRUE(dlg::user::Click(d, 40));
        EXPECT_EQ(IsDlgButtonChecked(d, 40), BST_CHECKED);
        EXPECT_TRUE(dlg::user::Type(d, 30, "abc"));
        EXPECT_EQ(dlg::Text(d, 30), "abc");
        EXPECT_TRUE(dlg::user::Select(d, 10, 1));
        // In a list of multiple selection a further choice adds to the first. After entry 1 is
        // taken back, entry 0 remains.
        EXPECT_TRUE(dlg::user::Select(d, 10, 0));
        EXPECT_TRUE(dlg::user::Select(d, 10, 1, false));
        EXPECT_EQ(dlg::Selection(d, 10), (std::vector<int>{0}));
        EXPECT_TRUE(dlg::user::Select(d, 12, 0)); // no LBS_NOTIFY: nothing is sent
        EXPECT_TRUE(dlg::user::Select(d, 12, 1)); // single selection moves
        EXPECT_EQ(dlg::Selection(d, 12), (std::vector<int>{1}));
        EXPECT_TRUE(dlg::user::Select(d, 20, 1));
        EXPECT_EQ(dlg::Text(d, 20), "two");
        EXPECT_EQ(SendDlgItemMessageA(d, 20, CB_GETCURSEL, 0, 0), 1);
        EXPECT_TRUE(dlg::user::Type(d, 20, "typed"));
        EXPECT_EQ(dlg::Text(d, 20), "typed");
        EXPECT_TRUE(dlg::user::Click(d, 2));

        // User actions alone appear here. The entries added above by message send no command, and
        // neither do the two choices in list 12. Typing into a combo box reports CBN_EDITCHANGE,
        // where an edit field reports EN_CHANGE.
        const std::vector<Message> expected{
            {WM_COMMAND, MAKEWPARAM(40, BN_CLICKED), lp(40)},
            {WM_COMMAND, MAKEWPARAM(30, EN_CHANGE), lp(30)},
            {WM_COMMAND, MAKEWPARAM(10, LBN_SELCHANGE), lp(10)},
            {WM_COMMAND, MAKEWPARAM(10, LBN_SELCHANGE), lp(10)},
            {WM_COMMAND, MAKEWPARAM(10, LBN_SELCHANGE), lp(10)},
            {WM_COMMAND, MAKEWPARAM(20, CBN_SELCHANGE), lp(20)},
            {WM_COMMAND, MAKEWPARAM(20, CBN_EDITCHANGE), lp(20)},
            {WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), lp(2)},
        };
        EXPECT_EQ(Commands(), expected);
        EndDialogBox(d, 0);
    });
}

TEST_F(DialogTest, UsersCannotWorkDisabledOrUnfitControls) {
    Run([](HWND d) {
        Add(d, 21, "only");
        EXPECT_FALSE(dlg::user::Click(d, 50));     // disabled
        EXPECT_FALSE(dlg::user::Click(d, 30));     // an edit field is not clicked
        EXPECT_FALSE(dlg::user::Click(d, 999));    // no such control
        EXPECT_FALSE(dlg::user::Type(d, 40, "x")); // a check box takes no text
        EXPECT_FALSE(dlg::user::Type(d, 21, "x")); // a drop-down list has no edit field
        EXPECT_FALSE(dlg::user::Select(d, 10, 0)); // no entry 0
        EXPECT_FALSE(dlg::user::Select(d, 30, 0));
        EnableWindow(GetDlgItem(d, 40), FALSE);
        EXPECT_FALSE(dlg::user::Click(d, 40));
        // A refused click must not merely be silent; it must leave the mark as it was.
        EXPECT_EQ(IsDlgButtonChecked(d, 40), BST_UNCHECKED);
        EnableWindow(GetDlgItem(d, 2), FALSE);
        // Escape and Enter act through the Cancel and OK buttons, so disabling the button takes
        // the key away as well.
        EXPECT_FALSE(dlg::user::Cancel(d));
        EnableWindow(GetDlgItem(d, 1), FALSE);
        EXPECT_FALSE(dlg::user::Enter(d));
        EnableWindow(GetDlgItem(d, 40), TRUE);
        EnableWindow(d, FALSE); // a disabled dialog takes nothing
        EXPECT_FALSE(dlg::user::Click(d, 40));
        // None of the refused actions above may have sent a command.
        EXPECT_TRUE(Commands().empty());
        EnableWindow(d, TRUE);
        // Once the dialog is enabled again the same click works, so the refusal came from the
        // dialog's state and not from the check box.
        EXPECT_TRUE(dlg::user::Click(d, 40));
        EndDialogBox(d, 0);
    });
}

TEST_F(DialogTest, TypingIsCutToTheEditLimit) {
    Run([](HWND d) {
        // Ten characters too many: typing still counts as done, and the text ends at the limit.
        EXPECT_TRUE(dlg::user::Type(d, 30, std::string(dlg::kMaxEditText + 10, 'x')));
        EXPECT_EQ(dlg::Text(d, 30).size(), dlg::kMaxEditText);
        EndDialogBox(d, 0);
    });
}

TEST_F(DialogTest, AListHoldsABoundedNumberOfEntries) {
    Run([](HWND d) {
        for (std::size_t i = 0; i < dlg::kMaxItems; ++i)
            Add(d, 10, "e");
        // At the limit both ways of adding are refused, LB_ADDSTRING and LB_INSERTSTRING, and the
        // count stays where it was.
        EXPECT_EQ(Add(d, 10, "one more"), LB_ERRSPACE);
        EXPECT_EQ(Msg(d, 10, LB_INSERTSTRING, 0, LPARAM("one more")), LB_ERRSPACE);
        EXPECT_EQ(Msg(d, 10, LB_GETCOUNT), LRESULT(dlg::kMaxItems));
        EndDialogBox(d, 0);
    });
}

TEST_F(DialogTest, NestedDialogsHaveTheirOwnControls) {
    INT_PTR inner = 0;
    // Both dialogs share this callback. Anything but the click on check box 40 is ignored, so
    // other commands cannot open a further dialog.
    g_onCommand = [&](HWND d, WPARAM wp) {
        if (wp != 40) return;
        // Set while the outer script is still running: the inner run plays this one, and then the
        // outer script goes on behind its Click.
        dlg::DefaultInMemory().SetScript([](HWND d2) {
            Add(d2, 10, "inner");
            EndDialogBox(d2, 8);
        });
        inner = DialogBoxIndirectParamA(nullptr, &tpl, d, RecordingProc, 0);
        // Both dialogs come from one template and both have a list 10. The entry added in the
        // inner dialog must not show up in the outer one.
        EXPECT_EQ(dlg::Items(d, 10), (Strings{"outer"}));
    };
    Run([&](HWND d) {
        Add(d, 10, "outer");
        dlg::user::Click(d, 40);
        EndDialogBox(d, 1);
    });
    // The inner result 8 reaches the caller of the inner run, apart from the 1 with which the
    // outer dialog ends.
    EXPECT_EQ(inner, 8);
}

} // namespace
