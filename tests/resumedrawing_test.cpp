// The dialog's "Resume interrupted drawings" (ResumeDrawing) as the saver's first drawing honours
// it: on, the saved drawing goes on where it stopped; off, a new drawing starts and the saved
// state is dropped.
#include "config/ConfigDialog.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/windowing/Dialog.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ResumeDrawingTest : ::testing::Test {
    test::SaverRun run;
    test::DataFolder& data = run.data;
    void TearDown() override { run.End(); }

    void NewRun() { run.StartAsIs(640, 480, 32); }
    void Tick() { run.Tick(); }
    // Interrupts the drawing after a few ticks; answers the read position saved.
    int SaveAfterTicks() {
        NewRun();
        Tick();
        Tick();
        const int position = iFileIndex;
        SaveDrawingState();
        EXPECT_TRUE(data.Has("state.dat"));
        return position;
    }
    // The dialog, with its check box set as given, confirmed with OK.
    static void Configure(bool resume) {
        dlg::DefaultInMemory().SetScript([resume](HWND d) {
            if ((IsDlgButtonChecked(d, IDC_RESUME) == BST_CHECKED) != resume)
                dlg::user::Click(d, IDC_RESUME);
            dlg::user::Click(d, IDOK);
        });
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr,
                        ScreenSaverConfigureDialog, 0);
    }
};

TEST_F(ResumeDrawingTest, TheFirstDrawingResumesOnlyWhileTheSettingIsOn) {
    data.Put("a.rdr", test::RenderFileBuilder::Plain(600, 400)
                          .SetColor(0, 0x000080FF)
                          .Stroke({{10, 10}, {120, 40}, {200, 200}})
                          .Stroke({{300, 100}, {320, 300}})
                          .Stroke({{50, 350}, {550, 350}})
                          .Bytes());
    const int start = 4 + 14 + 1032;
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "on" : "off");
        data.Settings("HideHand=0\n");
        Configure(resume);
        const int saved = SaveAfterTicks();
        ASSERT_GT(saved, start);
        NewRun();
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iFileIndex, resume ? saved : start);
        // A resumed state stays until its drawing ends; one that is not resumed goes.
        EXPECT_EQ(data.Has("state.dat"), resume);
    }
}

} // namespace
