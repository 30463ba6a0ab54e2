// The configuration dialog as Qt widgets on the offscreen platform: placed by the template,
// clicked through Select, Remove, Select All and OK as a user would, and the settings file read
// back. With VELLIUM_DIALOG_PNG set, the dialog as it opens is saved there as a picture.
#include "platform/backends/qt/QtDialog.h"

#include "base/Settings.h"
#include "config/ConfigDialog.h"
#include "host/ResetAll.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Names = std::vector<std::string>;

// Set by Noting when WM_INITDIALOG arrives and read by the callback in Run. SetUp clears it, so a
// null there means that no dialog got as far as its initialisation.
HWND g_dialog = nullptr;

// The dialog procedure, noting which dialog it serves.
BOOL Noting(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) g_dialog = dialog;
    return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

// One application for every test, gone before the process's exit handlers run.
class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // The platform has to be chosen before the QApplication exists, because Qt loads its
        // platform plugin in that constructor.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members rather than locals of SetUp. Being declared before app_, they are also destroyed
    // after it. The 14 bytes of name_ are 13 letters and the closing null.
    int argc_ = 1;
    char name_[14] = "qtdialog_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, before the tests run. Googletest owns the environment
// from here on and deletes it, so nothing else may.
const ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

struct QtDialogTest : ::testing::Test {
    test::DataFolder data;
    backend::QtDialogView view;

    void SetUp() override {
        // The reset comes first so that the virtual clock and the view set after it are the ones
        // the test runs with.
        ResetAllGlobals();
        clk::UseVirtual();
        dlg::SetView(&view);
        g_dialog = nullptr;
    }
    // Runs while `view` and `data` still exist, since the fixture's members are destroyed only
    // after TearDown.
    void TearDown() override { ResetAllGlobals(); }

    // Runs the dialog; `user` acts once the window shows.
    INT_PTR Run(std::function<void(HWND)> user) {
        // DialogBoxParamA returns only when the dialog has ended, so the user's part has to be
        // queued beforehand. The zero timer fires once the event loop runs inside that call.
        // Capturing by reference holds because `user` lives until Run returns.
        QTimer::singleShot(0, [&] {
            if (!g_dialog) return ADD_FAILURE() << "no dialog";
            EXPECT_TRUE(view.Window(g_dialog)->isVisible());
            user(g_dialog);
            // A user that gave up half-way (a failed assertion) must not leave the test waiting.
            if (!dlg::Ended(g_dialog)) {
                ADD_FAILURE() << "the dialog was left open";
                // The -2 differs from the 1 of OK and the 0 of Cancel, so a test that checks the
                // result of Run cannot take this for either.
                EndDialogBox(g_dialog, -2);
            }
        });
        return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr, Noting,
                               0);
    }
    template <class W> W* Get(HWND d, int id) {
        // The cast gives null for a missing widget and also for one of another class, so each use
        // checks the kind of control as well as its presence.
        W* w = qobject_cast<W*>(view.Widget(d, id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Lists the entries in row order, so comparing with a Names value checks the order as well as
    // the contents.
    static Names Shown(QListWidget* list) {
        Names out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // Clicks the middle of the one entry with exactly this text. The event goes to the viewport,
    // because visualItemRect is in the viewport's coordinates and the viewport is what receives
    // the mouse. The ASSERT leaves only this helper; the calling test goes on.
    static void ClickEntry(QListWidget* list, const char* text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found[0]).center());
    }
    static std::string Key(const std::string& key, const char* section = settings::kConfiguration) {
        return settings::ReadKey(section, key, "<none>", 300);
    }
};

TEST_F(QtDialogTest, ControlsSitWhereTheTemplatePutsThem) {
    Run([&](HWND d) {
        QDialog* window = view.Window(d);
        EXPECT_EQ(window->windowTitle().toStdString(), "The Vellium Screen Saver 4.0");
        // Measured from the font the window really has, so the expected pixels hold whichever font
        // the platform supplies.
        const backend::BaseUnits units = backend::FontBaseUnits(window->font());
        EXPECT_EQ(window->size(), backend::DialogUnitsToPixels(units, 0, 0, 289, 271).size());
        for (const dlg::ControlTemplate& t : dlg::DialogTemplate(d)->controls) {
            // A negative id, such as the customary -1 of static text, can belong to several
            // controls, so it does not lead to one widget.
            if (t.id < 0) continue;
            SCOPED_TRACE(t.id);
            EXPECT_EQ(view.Widget(d, t.id)->geometry(),
                      backend::DialogUnitsToPixels(units, t.x, t.y, t.cx, t.cy));
        }
        // Mnemonics: on buttons as they are, on a label only when it leads to a control.
        EXPECT_EQ(Get<QPushButton>(d, IDC_SELECT)->text().toStdString(), "<-- &Select");
        EXPECT_EQ(Get<QLabel>(d, 1054)->buddy(), view.Widget(d, IDC_IGNOREMOUSE));
        EXPECT_TRUE(Get<QPushButton>(d, IDOK)->isDefault());
        Get<QPushButton>(d, IDCANCEL)->click();
    });
}

TEST_F(QtDialogTest, DialogUnitsFollowTheFontsMetrics) {
    const backend::BaseUnits units{6, 13};
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 289 * 6 / 4 = 433.5 gives 434, and 271 * 13 / 8 = 440.375 gives 440.
    EXPECT_EQ(backend::DialogUnitsToPixels(units, 4, 8, 289, 271), QRect(6, 13, 434, 440));
    // Small values show the rounding to nearest, position and size each on their own: 1.5 and
    // 1.625 both become 2, and 4.875 becomes 5.
    EXPECT_EQ(backend::DialogUnitsToPixels(units, 1, 1, 2, 3), QRect(2, 2, 3, 5));
    QFont big("MS Sans Serif");
    big.setPointSize(16);
    QFont small = big;
    small.setPointSize(8);
    // Only the order is compared, as the exact metrics depend on the fonts installed.
    EXPECT_GT(backend::FontBaseUnits(big).x, backend::FontBaseUnits(small).x);
    EXPECT_GT(backend::FontBaseUnits(big).y, backend::FontBaseUnits(small).y);
}

TEST_F(QtDialogTest, SelectRemoveSelectAllAndOkAsAUserClicksThem) {
    for (const char* name :
         {"harbour.rdr", "lighthouse.rdr", "apple tree.rdr", "portrait.rdr", "sunflowers.rdr"})
        data.Put(name, "drawing");
    // With AllFiles disabled the two lists can be used from the start, and Draw1 puts one of the
    // five files in the selected list, which leaves four available.
    data.Settings("AllFiles=Disabled\nDelay=3\nDisplayMode=1024x768 - High Color (16-bit)\n",
                  "[Selected Files]\nDraw1=portrait.rdr\n");
    const INT_PTR result = Run([&](HWND d) {
        if (const char* png = std::getenv("VELLIUM_DIALOG_PNG")) {
            EXPECT_TRUE(view.Window(d)->grab().save(png));
        }
        auto* available = Get<QListWidget>(d, IDC_AVAILABLE);
        auto* selected = Get<QListWidget>(d, IDC_SELECTED);
        auto* select = Get<QPushButton>(d, IDC_SELECT);
        auto* remove = Get<QPushButton>(d, IDC_REMOVE);
        auto* all = Get<QCheckBox>(d, IDC_SELECTALL);
        EXPECT_EQ(Shown(selected), (Names{"portrait.rdr"}));
        EXPECT_EQ(Shown(available),
                  (Names{"apple tree.rdr", "harbour.rdr", "lighthouse.rdr", "sunflowers.rdr"}));
        EXPECT_EQ(Get<QLineEdit>(d, IDC_DELAY)->text().toStdString(), "3");

        // A click highlights an entry and a second click takes the highlight off again.
        ClickEntry(available, "sunflowers.rdr");
        ClickEntry(available, "harbour.rdr");
        ClickEntry(available, "lighthouse.rdr");
        ClickEntry(available, "lighthouse.rdr");
        // Rows come back in list order, not click order: harbour is row 1 and sunflowers row 3,
        // though sunflowers was clicked first. Lighthouse, clicked twice, is out again.
        EXPECT_EQ(dlg::Selection(d, IDC_AVAILABLE), (std::vector<int>{1, 3}));
        QTest::mouseClick(select, Qt::LeftButton);
        // The moved entries go after portrait in their row order; the selected list is not sorted
        // by name.
        EXPECT_EQ(Shown(selected), (Names{"portrait.rdr", "harbour.rdr", "sunflowers.rdr"}));
        EXPECT_EQ(Shown(available), (Names{"apple tree.rdr", "lighthouse.rdr"}));
        EXPECT_TRUE(available->selectedItems().empty());

        ClickEntry(selected, "portrait.rdr");
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(Shown(selected), (Names{"harbour.rdr", "sunflowers.rdr"}));
        EXPECT_EQ(Shown(available), (Names{"apple tree.rdr", "lighthouse.rdr", "portrait.rdr"}));

        QTest::mouseClick(all, Qt::LeftButton);
        EXPECT_TRUE(all->isChecked());
        EXPECT_FALSE(select->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        // Select All is switched off again before OK, since the test expects AllFiles to be saved
        // as Disabled.
        QTest::mouseClick(all, Qt::LeftButton);
        EXPECT_FALSE(all->isChecked());
        EXPECT_TRUE(select->isEnabled());

        QLineEdit* delay = Get<QLineEdit>(d, IDC_DELAY);
        // Selecting the old text first makes the typing replace the 3 instead of adding to it.
        delay->selectAll();
        QTest::keyClicks(delay, "42");
        QComboBox* modes = Get<QComboBox>(d, IDC_DISPLAYMODE);
        modes->lineEdit()->selectAll();
        // A text that is typed rather than picked from the list must reach the settings file
        // unchanged.
        QTest::keyClicks(modes->lineEdit(), "800x600 - Typed");
        QTest::mouseClick(Get<QPushButton>(d, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Key("AllFiles"), "Disabled");
    const char* files = settings::kSelectedFiles;
    EXPECT_EQ((Names{Key("Draw1", files), Key("Draw2", files), Key("Draw3", files)}),
              (Names{"harbour.rdr", "sunflowers.rdr", ""}));
    EXPECT_EQ(Key("Delay"), "42");
    EXPECT_EQ(Key("DisplayMode"), "800x600 - Typed");
}

TEST_F(QtDialogTest, NamesThatDoNotFitShowWholeInATooltip) {
    const std::string longName = "mountain-lake-at-dawn-with-the-old-boathouse.rdr";
    const std::string moved = "the-lighthouse-on-the-cliffs-in-a-winter-storm.rdr";
    for (const std::string& name : {longName, moved, std::string("tree.rdr")})
        data.Put(name, "drawing");
    data.Settings("AllFiles=Disabled\n", "[Selected Files]\nDraw1=tree.rdr\n");
    Run([&](HWND d) {
        auto* available = Get<QListWidget>(d, IDC_AVAILABLE);
        auto* selected = Get<QListWidget>(d, IDC_SELECTED);
        const auto tip = [](QListWidget* list, const std::string& name) {
            const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
            // The marker keeps an entry that is not in the list apart from one that is there
            // without a tooltip.
            return found.size() == 1 ? found[0]->toolTip().toStdString() : "<not listed>";
        };
        EXPECT_EQ(tip(available, longName), longName);
        EXPECT_EQ(tip(available, moved), moved);
        EXPECT_EQ(tip(selected, "tree.rdr"), "");
        // An entry keeps its tooltip in the list it moves to.
        ClickEntry(available, moved.c_str());
        QTest::mouseClick(Get<QPushButton>(d, IDC_SELECT), Qt::LeftButton);
        EXPECT_EQ(tip(selected, moved), moved);
        EXPECT_EQ(tip(selected, "tree.rdr"), "");
        EndDialogBox(d, 0);
    });
}

TEST_F(QtDialogTest, ModeBoxShowsTheModeTheSaverUsesWhenNoneIsSet) {
    Run([&](HWND d) {
        EXPECT_EQ(Get<QComboBox>(d, IDC_DISPLAYMODE)->currentText().toStdString(),
                  "640x480 - 256 Colors (8-bit)");
        EndDialogBox(d, 0);
    });
}

TEST_F(QtDialogTest, EscapeAndTheCloseButtonAreCancel) {
    const std::string before = test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini");
    EXPECT_EQ(Run([&](HWND d) {
                  // Typing into a field first gives Escape a change to discard; the comparison of
                  // the settings file at the end would show it if it were saved.
                  QTest::keyClicks(Get<QLineEdit>(d, IDC_SPEED), "9");
                  QTest::keyClick(view.Window(d), Qt::Key_Escape);
              }),
              0);
    EXPECT_EQ(Run([&](HWND d) { view.Window(d)->close(); }), 0);
    EXPECT_EQ(test::ReadFile(data.tmp.ConfigDir() + "/Vellium.ini"), before);
}

TEST_F(QtDialogTest, EnterPressesOk) {
    EXPECT_EQ(Run([&](HWND d) {
                  QTest::keyClicks(Get<QLineEdit>(d, IDC_MAGIC), "1");
                  // The key goes to the edit field, not to the button: QDialog passes Return on to
                  // its default button, which is OK.
                  QTest::keyClick(Get<QLineEdit>(d, IDC_MAGIC), Qt::Key_Return);
              }),
              1);
    // The typed 1 lands behind the 5 that the field opened with.
    EXPECT_EQ(Key("Magic"), "51");
}

} // namespace
