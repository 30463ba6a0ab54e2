// Fault campaigns: state.dat and Random.lst cut at every byte offset, a data folder that is full,
// read-only or missing, display surfaces lost in the middle of a frame and of a stroke, device
// contexts that cannot be had, and a settings file that cannot be read. Each gives the behaviour
// the saver promises, goes on running, and never loses a file that was whole before.
#include "base/DebugLog.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/system/Faults.h"
#include "platform/system/Profile.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"
#include "tests/support/StateFileBuilder.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using faults::Op;
using test::RenderFileBuilder;

// A small screen keeps a campaign of thousands of runs quick; the drawing fits on it.
constexpr int kWidth = 64, kHeight = 48;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;
constexpr COLORREF kWhite = 0x00FFFFFF;

// Four strokes, one of each brush, and a pen size change.
std::string Drawing() {
    return RenderFileBuilder::Plain(60, 40)
        .SetColor(0, 0x0000C0)
        .SetPenSize(1)
        .SetDensity(3)
        .Stroke({{2, 2}, {30, 20}, {55, 5}})
        .SetBrush(2)
        .SetColor(0, 0x804000)
        .Stroke({{5, 35}, {50, 30}})
        .SetBrush(3)
        .Stroke({{10, 10}, {40, 30}})
        .SetBrush(4)
        .SetPenSize(3)
        .Stroke({{50, 5}, {20, 38}})
        .Bytes();
}

DWORD Word(const std::string& bytes, std::size_t at) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i)
        v |= DWORD(BYTE(bytes[at + i])) << (8 * i);
    return v;
}

// What a state file's colour stream stands for, read as far as its whole words go: the canvas
// the saver must put back, with white where the stream does not reach.
std::vector<COLORREF> StreamPixels(const std::string& file) {
    std::vector<COLORREF> out;
    const std::size_t words = (file.size() - kStateHeaderSize) / 4;
    for (std::size_t i = 0; i < words && out.size() < kPixels; ++i) {
        const DWORD v = Word(file, kStateHeaderSize + 4 * i);
        if (LONG(v) >= 0) {
            out.push_back(v);
        } else if (++i < words) {
            out.insert(out.end(), std::size_t(-std::int64_t(LONG(v))),
                       Word(file, kStateHeaderSize + 4 * i));
        }
    }
    out.resize(kPixels, kWhite);
    return out;
}

// Random.lst as the saver writes it.
std::string DrawnMapBytes(const std::vector<CDrawn>& map) {
    std::string out;
    auto u32 = [&out](DWORD v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    u32(DWORD(map.size()));
    for (const CDrawn& d : map) {
        if (d.strPath.size() < 255) {
            out += char(d.strPath.size());
        } else {
            out += '\xFF';
            out += char(d.strPath.size());
            out += char(d.strPath.size() >> 8);
        }
        out += d.strPath;
        u32(d.bDrawn ? 1 : 0);
    }
    return out;
}

std::vector<bool> DrawnFlags() {
    std::vector<bool> flags;
    for (const CDrawn& d : *pFileList->DrawnArray)
        flags.push_back(d.bDrawn != 0);
    return flags;
}

struct FaultsTest : ::testing::Test {
    test::SaverRun run;

    void SetUp() override { run.data.Put("a.rdr", Drawing()); }
    void StartSmall(const std::string& configuration = "HideHand=0\n") {
        run.Start(configuration, kWidth, kHeight, 32);
    }
    std::vector<COLORREF> Paper() { return run.GetStage().PaperPixels(); }
    // The names in the data folder.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(run.data.Path()))
            names.insert(e.path().filename().string());
        return names;
    }
    // A run that has drawn its first two strokes, ready to save.
    void DrawTwoStrokes() {
        StartSmall();
        ASSERT_EQ(run.TickUntil(DS_DRAWING), 1);
        run.Tick();
        run.Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
    }
};

TEST_F(FaultsTest, AStateFileCutAtAnyByteResumesAsFarAsItsWordsGoOrStartsAfresh) {
    DrawTwoStrokes();
    const int savedPos = iFileIndex;
    const std::vector<COLORREF> canvas = Paper();
    SaveDrawingState();
    ASSERT_EQ(drawState, DS_IDLE);
    const std::string whole = run.data.Get("state.dat");
    ASSERT_GT(whole.size(), std::size_t(kStateHeaderSize));
    ASSERT_EQ(StreamPixels(whole), canvas);

    for (std::size_t cut = 0; cut <= whole.size() && !HasFailure(); ++cut) {
        SCOPED_TRACE(cut);
        run.data.Put("state.dat", whole.substr(0, cut));
        StartSmall();
        run.Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        // A resumed state stays until its drawing ends; one that cannot be used goes.
        EXPECT_EQ(run.data.Has("state.dat"), cut >= std::size_t(kStateHeaderSize));
        if (cut < std::size_t(kStateHeaderSize)) {
            EXPECT_EQ(iFileIndex, test::kPlainCommandsOffset);
            EXPECT_EQ(run.GetStage().Paper(kWidth / 2, kHeight / 2), kWhite);
        } else {
            EXPECT_EQ(iFileIndex, savedPos);
            EXPECT_EQ(Paper(), StreamPixels(whole.substr(0, cut)));
        }
        EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
    }
}

TEST_F(FaultsTest, ARandomLstCutAtAnyByteLoadsNothingAndIsStoredWholeAgain) {
    // A 255-byte name takes the three-byte length form.
    for (const std::string& name :
         {std::string("b.rdr"), std::string("c.rdr"), std::string(251, 'n') + ".rdr"})
        run.data.Put(name, Drawing());
    StartSmall("RandomOrder=1\n");
    pFileList->GetNextDrawing(true);
    pFileList->GetNextDrawing(true);
    const std::vector<CDrawn> map = *pFileList->DrawnArray;
    const std::vector<bool> drawn = DrawnFlags();
    ASSERT_EQ(std::count(drawn.begin(), drawn.end(), true), 2);
    run.CleanUp();
    const std::string whole = run.data.Get("Random.lst");
    ASSERT_EQ(whole, DrawnMapBytes(map));

    for (std::size_t cut = 0; cut <= whole.size() && !HasFailure(); ++cut) {
        SCOPED_TRACE(cut);
        run.data.Put("Random.lst", whole.substr(0, cut));
        StartSmall("RandomOrder=1\n");
        const std::vector<bool> flags = DrawnFlags();
        if (cut < whole.size())
            EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);
        else
            EXPECT_EQ(flags, drawn);
        const std::vector<CDrawn> loaded = *pFileList->DrawnArray;
        run.CleanUp();
        EXPECT_EQ(run.data.Get("Random.lst"), DrawnMapBytes(loaded));
    }
}

// How a write into the data folder fails.
struct WriteFault {
    const char* name;
    Op op;
    int after; // calls of op that succeed first
};

// Every way a write can fail: no file can be made (a read-only folder), the disk fills up at
// each write call in turn, or the finished file cannot be put in place.
std::vector<WriteFault> WriteFaults(int writes) {
    std::vector<WriteFault> out{{"read-only", Op::FileOpenWrite, 0},
                                {"rename refused", Op::FileRename, 0}};
    for (int k = 0; k < writes; ++k)
        out.push_back({"full", Op::FileWrite, k});
    return out;
}

TEST_F(FaultsTest, ASaveIntoAFolderThatCannotTakeItKeepsThePreviousFileAndDrawsOn) {
    DrawTwoStrokes();
    const int writesBefore = faults::Calls(Op::FileWrite);
    SaveDrawingState();
    const int writes = faults::Calls(Op::FileWrite) - writesBefore;
    ASSERT_GE(writes, 2);
    // A state of an earlier run that could not be deleted, from a folder turned read-only.
    const std::string previous = run.data.Get("state.dat");

    for (const WriteFault& f : WriteFaults(writes)) {
        SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(f.after));
        std::filesystem::remove(run.data.File("state.dat"));
        DrawTwoStrokes();
        run.data.Put("state.dat", previous);
        const std::set<std::string> files = Files();
        faults::Inject(f.op, E_FAIL, -1, f.after);
        SaveDrawingState();
        EXPECT_EQ(run.data.Get("state.dat"), previous);
        EXPECT_EQ(Files(), files) << "no temporary file is left behind";
        EXPECT_FALSE(bStateSaved);
        EXPECT_EQ(drawState, DS_DRAWING);

        // The disk freed, the next request saves: the drawing as it now stands.
        faults::Reset();
        run.Tick();
        const int savedPos = iFileIndex;
        SaveDrawingState();
        EXPECT_TRUE(bStateSaved);
        EXPECT_NE(run.data.Get("state.dat"), previous);
        StartSmall();
        run.Tick();
        EXPECT_EQ(iFileIndex, savedPos);
    }
}

TEST_F(FaultsTest, ADrawnMapThatCannotBeStoredKeepsThePreviousRandomLst) {
    run.data.Put("b.rdr", Drawing());
    StartSmall("RandomOrder=1\n");
    pFileList->GetNextDrawing(true);
    const int writesBefore = faults::Calls(Op::FileWrite);
    run.CleanUp();
    const int writes = faults::Calls(Op::FileWrite) - writesBefore;
    ASSERT_GE(writes, 1);
    const std::string previous = run.data.Get("Random.lst");

    for (const WriteFault& f : WriteFaults(writes)) {
        SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(f.after));
        StartSmall("RandomOrder=1\n");
        pFileList->GetNextDrawing(true);
        pFileList->GetNextDrawing(true);
        const std::set<std::string> files = Files();
        faults::Inject(f.op, E_FAIL, -1, f.after);
        run.CleanUp();
        EXPECT_EQ(run.data.Get("Random.lst"), previous);
        EXPECT_EQ(Files(), files);
    }
}

TEST_F(FaultsTest, AMissingDataFolderShowsNothingAndCreatesNothing) {
    const std::string missing = run.data.tmp.File("gone/art/");
    run.data.RawSettings("[Configuration]\nDataPath=" + missing + "\nDebug=1\n");
    run.StartAsIs(kWidth, kHeight, 32);
    ReadDebugSetting(100);
    for (int i = 0; i < 5; ++i) {
        run.Tick();
        EXPECT_EQ(drawState, DS_START) << "splash.rdr is missing too: every tick tries again";
    }
    SaveDrawingState();
    EXPECT_FALSE(bStateSaved);
    run.CleanUp();
    EXPECT_FALSE(std::filesystem::exists(run.data.tmp.File("gone")));
}

// A drawing played to its end with a fault injected somewhere in it; answers the paper copy.
struct Played {
    std::vector<COLORREF> paper;
    test::Picture canvas;
    std::vector<std::uint32_t> screen;
};

TEST_F(FaultsTest, ASurfaceLostInTheMiddleOfAFrameCostsOnlyThatFrame) {
    auto play = [this](Op op, int after) {
        StartSmall();
        if (after >= 0) faults::Inject(op, DDERR_SURFACELOST, 1, after);
        EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        return Played{Paper(),
                      test::SurfacePicture(pSurfaces->pCanvas),
                      {backend::DefaultHeadless().Screen().begin(),
                       backend::DefaultHeadless().Screen().end()}};
    };
    const Played clean = play(Op::BltFast, -1);
    const int blts = faults::Calls(Op::BltFast), flips = faults::Calls(Op::Flip);
    ASSERT_GT(blts, 100);
    // With the hand gone from the screen the last frame shows the canvas alone.
    ASSERT_EQ(clean.screen, clean.canvas.pixels);

    for (const auto& [op, calls] : {std::pair{Op::BltFast, blts}, std::pair{Op::Flip, flips}}) {
        for (int after = 0; after < calls && !HasFailure(); after += std::max(1, calls / 40)) {
            SCOPED_TRACE((op == Op::BltFast ? "BltFast " : "Flip ") + std::to_string(after));
            const Played lost = play(op, after);
            EXPECT_EQ(lost.paper, clean.paper);
            EXPECT_EQ(lost.canvas, clean.canvas);
            EXPECT_EQ(lost.screen, clean.screen);
        }
    }
}

TEST_F(FaultsTest, TheDisplayTakenAwayInTheMiddleOfAStrokeEndsTheDrawingWithoutPainting) {
    StartSmall();
    ASSERT_EQ(run.TickUntil(DS_DRAWING), 1);
    const std::vector<COLORREF> fresh = Paper();
    std::vector<COLORREF> paperAtLoss;
    backend::DefaultHeadless().OnPresent([&] {
        if (!paperAtLoss.empty() || Paper() == fresh) return;
        // Another program takes the display between two frames of the first stroke, once the
        // stroke has painted.
        paperAtLoss = Paper();
        pSurfaces->pDirectDraw->SetCooperativeLevel(run.Window(), DDSCL_NORMAL);
    });
    run.Tick();
    ASSERT_FALSE(paperAtLoss.empty());
    EXPECT_EQ(Paper(), paperAtLoss) << "a pen pixel without a device context changes nothing";
    EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
    EXPECT_EQ(Paper(), paperAtLoss);
    // The next drawing starts and ends as well, still without a display.
    drawState = DS_START;
    EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
}

TEST_F(FaultsTest, SurfaceDeviceContextsThatCannotBeHadLeaveTheDrawingUnpaintedButRunning) {
    struct Case {
        const char* name;
        int times; // GetDC failures, from the first call on; -1: for ever
    };
    StartSmall();
    ASSERT_GT(run.TickUntil(DS_PAUSING, 10), 0);
    const std::vector<COLORREF> clean = Paper();
    const int getDCs = faults::Calls(Op::SurfaceGetDC);

    for (const Case c : {Case{"always", -1}, Case{"the first drawing's", getDCs}}) {
        SCOPED_TRACE(c.name);
        StartSmall();
        faults::Inject(Op::SurfaceGetDC, E_FAIL, c.times);
        EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        // The erase reaches the paper copy without a surface's DC; nothing else does.
        const std::vector<COLORREF> grey(kPixels, 0x005A5A5A);
        EXPECT_EQ(Paper(), grey);
        drawState = DS_START;
        EXPECT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        if (c.times < 0)
            EXPECT_EQ(Paper(), grey);
        else
            EXPECT_EQ(Paper(), clean) << "the next drawing paints as if nothing had happened";
    }
}

TEST_F(FaultsTest, ASettingsFileThatCannotBeReadGivesEveryDefault) {
    const std::string ini = run.data.tmp.ConfigDir() + "/Vellium.ini";
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    for (const Case c : {
             Case{"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
             Case{"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
         }) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ini);
        std::filesystem::create_directories(run.data.tmp.ConfigDir());
        c.make(ini);
        run.StartAsIs(kWidth, kHeight, 32);
        EXPECT_EQ(strDataPath, run.data.tmp.UserDataDir() + "/");
        ReadPlaybackSettings();
        EXPECT_EQ(iDelay, 1);
        EXPECT_EQ(iMagic, 5);
        EXPECT_EQ(iTickInterval, 51);
        EXPECT_EQ(fSpeed, 0.5f);
        EXPECT_TRUE(bShowHand);
        EXPECT_TRUE(bRandomOrder);
        EXPECT_FALSE(bIgnoreMouse);
        // The dialog's OK cannot write it either, and leaves it as it was.
        EXPECT_FALSE(WritePrivateProfileStringA("Configuration", "Delay", "9", "Vellium.ini"));
        EXPECT_TRUE(std::filesystem::exists(ini));
        EXPECT_FALSE(std::filesystem::is_regular_file(ini));
    }
}

} // namespace
