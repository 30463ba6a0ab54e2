// The drawing state file: the colour stream, state.dat byte for byte, when a save happens, what a
// damaged file does, and the restore of the canvas with its wait.
#include "state/DrawingState.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// This is also the colour the reader gives to pixels that a stream does not reach.
constexpr DWORD kWhite = 0x00FFFFFF;
using Words = std::vector<LONG>;
using Pixels = std::vector<DWORD>;

// Writes each word low byte first, whatever the byte order of the machine, so -3 becomes FD FF FF
// FF. The cast to DWORD keeps the shift free of sign bits.
std::string Bytes(const Words& words) {
    std::string out;
    for (LONG w : words)
        for (int i = 0; i < 4; ++i)
            out += char(DWORD(w) >> (8 * i));
    return out;
}

// The reverse of Bytes. One to three bytes left over at the end are dropped. The cast to BYTE
// stops a char above 7F from spreading its sign over the higher bytes.
Words ToWords(const std::string& bytes) {
    Words out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        DWORD v = 0;
        for (int k = 0; k < 4; ++k)
            v |= DWORD(BYTE(bytes[i + k])) << (8 * k);
        out.push_back(LONG(v));
    }
    return out;
}

// Takes the current position as the length, so call it right after writing, with the position
// still at the end.
std::string FileBytes(std::FILE* f) {
    std::string bytes(std::size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    return bytes;
}

// The pixels are taken by value because the state needs a writable pointer. The state only borrows
// the vector's memory, so FreeDrawingStatePixels must not be called on it.
Words Compressed(Pixels pixels) {
    DrawingState state;
    state.iNumPixels = DWORD(pixels.size());
    state.pPixels = pixels.data();
    std::FILE* f = std::tmpfile();
    CompressColors(f, &state);
    const Words words = ToWords(FileBytes(f));
    std::fclose(f);
    return words;
}

// The pixels a stream stands for in a buffer of `count`, which starts as `fill`.
Pixels Uncompressed(const std::string& stream, std::size_t count, DWORD fill = 0xABCDEF) {
    // The starting fill is neither white nor a colour of the cases, so a pixel the reader failed
    // to set would show up in the comparison.
    Pixels pixels(count, fill);
    DrawingState state;
    state.iNumPixels = DWORD(count);
    state.pPixels = pixels.data();
    std::FILE* f = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), f);
    // A stream opened for update needs a repositioning between writing and reading, and the reader
    // has to start at the first byte.
    std::rewind(f);
    UnCompressColors(f, &state);
    std::fclose(f);
    return pixels;
}

// A header as the saver writes it.
std::string Header(const std::string& path, const Words& fields) {
    // The layout is the path in a zero-filled field of fixed size, nine words and four zero bytes.
    // The words are the read position, pen x, pen y, brush type, pen size, three colours and the
    // pixel count.
    std::string h(kStatePathSize, '\0');
    std::memcpy(h.data(), path.data(), std::min(path.size(), h.size()));
    return h + Bytes(fields) + std::string(4, '\0');
}

TEST(ColourStreamTest, RunsOfTwoOrMoreBecomeCountAndColour) {
    // A run is stored as its negated length and then the colour, a single pixel as the colour
    // alone. So 5 5 5 7 9 9 becomes -3 5, 7, -2 9. In the last case 0x02FFFFFF loses its top byte,
    // equals white and joins the next pixel in a run of two.
    struct Case {
        Pixels pixels;
        Words words;
    } cases[] = {
        {{5, 5, 5, 7, 9, 9}, {-3, 5, 7, -2, 9}},
        {{4}, {4}},
        {{0, 0, 0, 0, 0, 0}, {-6, 0}},
        {{1, 2, 3}, {1, 2, 3}},
        {{1, 2, 2}, {1, -2, 2}},
        {{}, {}},
        // Only 24 bits of colour are kept, so no pixel word ever reads as a run.
        {{0x02FFFFFF, kWhite, 0xFF000001}, {-2, LONG(kWhite), 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compressed(c.pixels), c.words) << c.pixels.size();
}

TEST(ColourStreamTest, ReadingStoresAtMostTheBuffersPixels) {
    // A run longer than the space left is cut: -4 1 into three pixels gives 1 1 1. Words after a
    // full buffer are ignored, and a count with no colour behind it sets nothing. INT32_MIN is
    // there because its negative does not fit in a LONG, so the reader cannot simply negate it in
    // that type.
    struct Case {
        Words stream;
        std::size_t count;
        Pixels expected;
    } cases[] = {
        {{3, -2, 8}, 3, {3, 8, 8}},    {{3, -2, 8}, 2, {3, 8}},
        {{3, -2, 8, 4}, 3, {3, 8, 8}}, {{-4, 1}, 3, {1, 1, 1}},
        {{7}, 3, {7, kWhite, kWhite}}, {{-2}, 3, {kWhite, kWhite, kWhite}},
        {{INT32_MIN, 6}, 2, {6, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Uncompressed(Bytes(c.stream), c.count), c.expected) << c.stream.size();
}

struct LoggedTest : ::testing::Test {
    test::DataFolder data;
    // The path is set before logging is switched on, so that every line lands in this test's own
    // folder.
    void SetUp() override {
        strDataPath = data.Path();
        SetDebugFlag(true);
    }
    // Logging goes off before the path is cleared, so no later line is written to this folder or
    // to an empty path.
    void TearDown() override {
        SetDebugFlag(false);
        ResetDebugLogGlobals();
        strDataPath.clear();
    }
};

TEST_F(LoggedTest, StreamLogLines) {
    // Two endings differ here. Pixels beyond the buffer log Invalid Index! and stop without the
    // closing lines. A stream that ends early still logs its pixel count and the Done line, and it
    // reports a colour failure only when a run's count was read but its colour was missing or
    // incomplete. A lone partial word simply ends the stream.
    struct Case {
        std::string stream;
        std::size_t count;
        std::string log;
    } cases[] = {
        {Bytes({3, -2, 8}), 3, "UnCompressing Colors\niPixelCount: 3\nDone UnCompressing Colors\n"},
        {Bytes({3, -2, 8}), 2, "UnCompressing Colors\nInvalid Index!\n"},
        {Bytes({3, 4, 5}), 2, "UnCompressing Colors\nInvalid Index!\n"},
        {Bytes({3, -2}), 3,
         "UnCompressing Colors\nFailure reading in color\niPixelCount: 1\n"
         "Done UnCompressing Colors\n"},
        {Bytes({3, -2}) + "\x01\x02", 3,
         "UnCompressing Colors\nFailure reading in color\niPixelCount: 1\n"
         "Done UnCompressing Colors\n"},
        {Bytes({3}) + "\x01", 3,
         "UnCompressing Colors\niPixelCount: 1\nDone UnCompressing Colors\n"},
    };
    for (const Case& c : cases) {
        // The reset makes the log hold this case's lines alone, and the flag is switched on again
        // after it.
        ResetDebugLogGlobals();
        SetDebugFlag(true);
        Uncompressed(c.stream, c.count);
        EXPECT_EQ(data.Log(), c.log);
    }
    ResetDebugLogGlobals();
    SetDebugFlag(true);
    // A null file is refused with one line, whether the state is null too or not. The normal call
    // after the two refusals shows that they leave nothing behind.
    CompressColors(nullptr, nullptr);
    DrawingState empty;
    CompressColors(nullptr, &empty);
    EXPECT_EQ(Compressed({1}), Words{1});
    EXPECT_EQ(data.Log(), "CompressColors BOOM\nCompressColors BOOM\nCompressing Colors\n"
                          "Done Compressing Colors\n");
}

// A saver in the middle of a drawing on a small screen, the data folder private to the test.
struct StateTest : ::testing::Test {
    test::DataFolder data;
    std::unique_ptr<Stage> stage;
    static constexpr int kWidth = 640, kHeight = 480;

    void SetUp() override { Start(kWidth, kHeight, false); }
    void TearDown() override { stage.reset(); }

    void Start(int width, int height, bool showHand) {
        // The old stage must go first. Assigning the new one directly would build it while the old
        // one still exists and run the old teardown afterwards, on top of the globals the new
        // stage has set up.
        stage.reset();
        stage = std::make_unique<Stage>(width, height, 32, showHand);
        strDataPath = data.Path();
        SetDebugFlag(true);
        drawState = DS_DRAWING;
        // The read position lies inside the file, 1234 of 5000, which a save requires.
        iFileIndex = 1234;
        iFileLength = 5000;
        strRenderFile = data.File("tree.rdr");
        iPenX = 17;
        // The negative coordinate and the colours with a filled top byte show that header words
        // are kept whole and signed, unlike the pixel colours, which are cut to 24 bits.
        iPenY = -3;
        iBrushType = 2;
        iPenSize = 5;
        crColor0 = 0x02112233;
        crColor1 = 0x00445566;
        crColor2 = 0xFFFFFFFF;
        // White paper with ten red pixels in row 7 and one odd pixel in the last corner gives a
        // short stream that can be worked out by hand and that still depends on the very last
        // pixel.
        Fill(kWhite);
        for (int x = 10; x < 20; ++x)
            SetPixel(pSurfaces->hdcPaper, x, 7, 0x000000FF);
        SetPixel(pSurfaces->hdcPaper, width - 1, height - 1, 0x00123456);
    }
    // Covers kWidth by kHeight whatever size Start was given, so a test with a larger stage would
    // keep a strip unfilled.
    static void Fill(COLORREF colour) {
        const RECT all{0, 0, kWidth, kHeight};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(pSurfaces->hdcPaper, &all, brush);
        DeleteObject(brush);
    }
    Pixels Paper() const {
        const std::vector<COLORREF> p = stage->PaperPixels();
        return Pixels(p.begin(), p.end());
    }
    std::string Log() const { return data.Log(); }
    // After this the log holds only what follows, which lets a test compare it as a whole.
    void ClearLog() {
        ResetDebugLogGlobals();
        SetDebugFlag(true);
    }
};

TEST_F(StateTest, SaveWritesHeaderAndStreamByteForByte) {
    SaveDrawingState();
    EXPECT_TRUE(bStateSaved);
    EXPECT_EQ(drawState, DS_IDLE);
    // The paper has 307200 pixels, and 7 * 640 + 10 = 4490 white ones come before the red run.
    // After the ten red ones 302699 white ones follow, then the single corner pixel. Runs pass
    // over row ends, since the stream knows nothing of rows.
    const LONG n = kWidth * kHeight, before = 7 * kWidth + 10;
    const std::string expected =
        Header(data.File("tree.rdr"),
               {1234, 17, -3, 2, 5, 0x02112233, 0x00445566, LONG(0xFFFFFFFF), n}) +
        Bytes({-before, LONG(kWhite), -10, 0xFF, -(n - before - 10 - 1), LONG(kWhite), 0x123456});
    EXPECT_EQ(data.Get("state.dat"), expected);
    EXPECT_EQ(Log(), "SaveDrawingState\nCompressing Colors\nDone Compressing Colors\n");
}

TEST_F(StateTest, SavedStateReadsBackAndRestoresTheCanvas) {
    // Taken before the save as the reference for both the loaded pixels and the restored canvas.
    const Pixels paper = Paper();
    SaveDrawingState();
    ClearLog();
    DrawingState state;
    ASSERT_TRUE(GetDrawingState(&state));
    EXPECT_STREQ(state.szRenderFile, data.File("tree.rdr").c_str());
    EXPECT_EQ(state.iReadPos, 1234);
    EXPECT_EQ(state.iPenX, 17);
    EXPECT_EQ(state.iPenY, -3);
    EXPECT_EQ(state.iBrushType, 2);
    EXPECT_EQ(state.iPenSize, 5);
    EXPECT_EQ(state.crColor0, 0x02112233u);
    EXPECT_EQ(state.crColor1, 0x00445566u);
    EXPECT_EQ(state.crColor2, 0xFFFFFFFFu);
    ASSERT_EQ(state.iNumPixels, DWORD(kWidth * kHeight));
    ASSERT_NE(state.pPixels, nullptr);
    EXPECT_EQ(Pixels(state.pPixels, state.pPixels + state.iNumPixels), paper);
    EXPECT_EQ(Log(), "GetDrawingState()\nOpened DRAWING STATE file\nread pos: 1234\n"
                     "UnCompressing Colors\niPixelCount: 307200\nDone UnCompressing Colors\n"
                     "read pos2: 1234\nREAD IN DRAWING STATE\n");

    // The grey wipes out the drawing, so the comparisons below can only succeed if the restore
    // really wrote every pixel.
    Fill(0x00808080);
    pSurfaces->SetPaperBits(&state, false);
    // The state loaded from the file has its own pixel buffer, which the caller has to free. The
    // paper is compared after that, so it must not depend on the buffer any more.
    FreeDrawingStatePixels(&state);
    EXPECT_EQ(state.pPixels, nullptr);
    EXPECT_EQ(Paper(), paper);
    HDC dc = nullptr;
    // The restore has to reach the render surface as well as the paper, or the screen would not
    // match the saved drawing. Each DC obtained here is handed back with ReleaseRenderDC.
    ASSERT_EQ(pSurfaces->GetRenderDC(&dc), DD_OK);
    EXPECT_EQ(GetPixel(dc, 12, 7), 0x000000FFu);
    EXPECT_EQ(GetPixel(dc, kWidth - 1, kHeight - 1), 0x00123456u);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    pSurfaces->ReleaseRenderDC(dc);
}

TEST_F(StateTest, NothingIsSavedOutsideADrawingInProgress) {
    // Each case breaks one condition: not saved yet, state DS_DRAWING, read position before the
    // end. Position 5000 equals iFileLength and already counts as the end. A refusal logs only the
    // entry line and leaves the flag and the state as they were.
    struct Case {
        const char* what;
        bool saved;
        int state;
        int index;
    } cases[] = {
        {"already saved", true, DS_DRAWING, 1234},
        {"starting", false, DS_START, 1234},
        {"pausing", false, DS_PAUSING, 1234},
        {"idle", false, DS_IDLE, 1234},
        {"at the end of the file", false, DS_DRAWING, 5000},
    };
    for (const Case& c : cases) {
        ClearLog();
        bStateSaved = c.saved;
        drawState = c.state;
        iFileIndex = c.index;
        SaveDrawingState();
        EXPECT_FALSE(data.Has("state.dat")) << c.what;
        EXPECT_EQ(bStateSaved, c.saved) << c.what;
        EXPECT_EQ(drawState, c.state) << c.what;
        EXPECT_EQ(Log(), "SaveDrawingState\n") << c.what;
    }
}

TEST_F(StateTest, ASecondSaveWritesNothing) {
    SaveDrawingState();
    const std::string first = data.Get("state.dat");
    SetPixel(pSurfaces->hdcPaper, 0, 0, 0);
    // The first save set the state to DS_IDLE, so it is put back. That leaves bStateSaved as the
    // one thing that stops the second save, even though the paper has changed.
    drawState = DS_DRAWING;
    ClearLog();
    SaveDrawingState();
    EXPECT_EQ(data.Get("state.dat"), first);
    EXPECT_EQ(Log(), "SaveDrawingState\n");
}

TEST_F(StateTest, ASaveInsideACommandWaitsForItsEnd) {
    // During a command the save only leaves a request in bSavePending and the drawing runs on. The
    // test then plays the command's end itself by clearing both flags and saving again.
    bInCommand = true;
    SaveDrawingState();
    EXPECT_TRUE(bSavePending);
    EXPECT_FALSE(data.Has("state.dat"));
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(drawState, DS_DRAWING);
    bInCommand = false;
    bSavePending = false;
    SaveDrawingState();
    EXPECT_TRUE(data.Has("state.dat"));
}

TEST_F(StateTest, AnUnwritableFolderSavesNothingAndTheDrawingGoesOn) {
    // The old file survives a failure while opening, writing or renaming, which means the new
    // bytes go to another file that takes the place of state.dat only when complete. Saving
    // straight into state.dat would break the write case.
    for (faults::Op op :
         {faults::Op::FileOpenWrite, faults::Op::FileWrite, faults::Op::FileRename}) {
        data.Put("state.dat", "previous");
        bStateSaved = false;
        drawState = DS_DRAWING;
        ClearLog();
        // The count of -1 keeps the fault in force for the whole save, until Reset. It is lifted
        // before the file is read back.
        faults::Inject(op, E_FAIL, -1);
        SaveDrawingState();
        faults::Reset();
        EXPECT_EQ(data.Get("state.dat"), "previous") << int(op);
        EXPECT_FALSE(bStateSaved) << int(op);
        EXPECT_EQ(drawState, DS_DRAWING) << int(op);
    }
    // This folder was never created, so the save fails without any injected fault.
    strDataPath = data.tmp.File("missing/");
    SaveDrawingState();
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(drawState, DS_DRAWING);
}

TEST_F(StateTest, ACanvasThatCannotBeCapturedKeepsThePreviousFile) {
    data.Put("state.dat", "previous");
    // The pixels must be captured before state.dat is touched. With allocation failing the save
    // ends at that point, and the flag and the state still allow a later attempt.
    faults::Inject(faults::Op::Alloc, E_FAIL, -1);
    SaveDrawingState();
    faults::Reset();
    EXPECT_EQ(Log(), "SaveDrawingState\nFailure getting bits\n");
    EXPECT_EQ(data.Get("state.dat"), "previous");
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(drawState, DS_DRAWING);
    ClearLog();
    // An empty file does open, so it is reported as too short and not treated like a missing one.
    data.Put("state.dat", "");
    DrawingState state;
    EXPECT_FALSE(GetDrawingState(&state));
    EXPECT_EQ(Log(),
              "GetDrawingState()\nOpened DRAWING STATE file\nDrawing state file too short\n");
}

TEST_F(StateTest, PathsThatDoNotFitAreNotSaved) {
    // The slash and the letters make exactly kStatePathSize characters, which leaves no room for
    // the terminating zero. The save is refused instead of storing a shortened path that would
    // name another file.
    strRenderFile = "/" + std::string(kStatePathSize - 1, 'p');
    SaveDrawingState();
    EXPECT_FALSE(data.Has("state.dat"));
    EXPECT_FALSE(bStateSaved);
    EXPECT_EQ(Log(), "SaveDrawingState\nRender file path too long to save\n");

    // One character less fills the field exactly, with its last byte as the terminator, and has to
    // come back unchanged.
    strRenderFile.pop_back();
    SaveDrawingState();
    DrawingState state;
    ASSERT_TRUE(GetDrawingState(&state));
    EXPECT_EQ(std::string(state.szRenderFile), strRenderFile);
    FreeDrawingStatePixels(&state);
}

// A missing file is the ordinary case of nothing to resume, so only the entry line is logged.
TEST_F(StateTest, NoStateFileAnswersFalseQuietly) {
    DrawingState state;
    EXPECT_FALSE(GetDrawingState(&state));
    EXPECT_EQ(Log(), "GetDrawingState()\n");
}

TEST_F(StateTest, AHeaderCutShortAnywhereIsDropped) {
    SaveDrawingState();
    const std::string whole = data.Get("state.dat");
    // Tries each length from 0 up to one byte less than the header. The pixel pointer has to stay
    // null on failure, since callers free pixels only after a success.
    for (std::size_t size = 0; size < std::size_t(kStateHeaderSize); ++size) {
        data.Put("state.dat", whole.substr(0, size));
        DrawingState state;
        EXPECT_FALSE(GetDrawingState(&state)) << size;
        EXPECT_EQ(state.pPixels, nullptr) << size;
    }
}

TEST_F(StateTest, AStreamCutShortLeavesTheRestWhite) {
    // The header is sound and promises a full canvas, so the result depends on the stream alone.
    const Words fields{10, 0, 0, 0, 0, 0, 0, 0, kWidth * kHeight};
    const std::string header = Header("/d/a.rdr", fields);
    // A short stream, unlike a short header, still counts as a success. For -100 5 -7 the last run
    // lacks its colour and adds nothing, so 100 pixels are coloured. For -100 5 5 and one stray
    // byte it is 101.
    struct Case {
        std::string stream;
        std::size_t coloured;
    } cases[] = {
        {"", 0},
        {Bytes({5}), 1},
        {Bytes({-100, 5}), 100},
        {Bytes({-100, 5, -7}), 100},
        {Bytes({-100, 5, 5}) + "\x05", 101},
    };
    for (const Case& c : cases) {
        data.Put("state.dat", header + c.stream);
        DrawingState state;
        ASSERT_TRUE(GetDrawingState(&state)) << c.coloured;
        for (std::size_t i = 0; i < state.iNumPixels; ++i)
            ASSERT_EQ(state.pPixels[i], i < c.coloured ? 5u : kWhite) << c.coloured << " " << i;
        FreeDrawingStatePixels(&state);
    }
}

TEST_F(StateTest, DamagedHeadersAreDroppedWithALogLine) {
    // The first file has its full length, so the missing zero in the path field is the only thing
    // wrong with it. The second breaks off after 299 bytes, inside the header.
    struct Case {
        const char* what;
        std::string file;
        const char* line;
    } cases[] = {
        {"no terminator",
         std::string(kStatePathSize, 'x') + Bytes({0, 0, 0, 0, 0, 0, 0, 0, kWidth * kHeight, 0}),
         "Drawing state path without an end\n"},
        {"cut in the header", Header("/a", {0, 0, 0, 0, 0, 0, 0, 0, 0}).substr(0, 299),
         "Drawing state file too short\n"},
    };
    for (const Case& c : cases) {
        data.Put("state.dat", c.file);
        ClearLog();
        DrawingState state;
        EXPECT_FALSE(GetDrawingState(&state)) << c.what;
        EXPECT_EQ(state.pPixels, nullptr) << c.what;
        const std::string log = Log();
        // Compares only the tail of the log, because the lines before it differ with how far the
        // reading got.
        EXPECT_EQ(log.substr(log.size() - std::strlen(c.line)), c.line) << c.what;
    }
}

TEST_F(StateTest, APixelBufferThatCannotBeAllocatedIsDropped) {
    SaveDrawingState();
    ClearLog();
    // The fault is set after the save, which allocates too. The header is read and logged before
    // the pixel buffer is asked for, so the read position appears and the failure follows it.
    faults::Inject(faults::Op::Alloc, E_FAIL, -1);
    DrawingState state;
    EXPECT_FALSE(GetDrawingState(&state));
    faults::Reset();
    EXPECT_EQ(state.pPixels, nullptr);
    EXPECT_EQ(Log(), "GetDrawingState()\nOpened DRAWING STATE file\nread pos: 1234\n"
                     "Failure allocating pixels\n");
}

TEST_F(StateTest, ClearDeletesTheFile) {
    SaveDrawingState();
    ClearLog();
    ClearDrawingState();
    EXPECT_FALSE(data.Has("state.dat"));
    // Clearing twice must do no harm: the second call finds no file and logs the same line.
    ClearDrawingState();
    EXPECT_EQ(Log(), "Clearing drawing sate!\nClearing drawing sate!\n");
}

TEST_F(StateTest, RestoreNeverReadsPastTheBuffer) {
    const Pixels before = Paper();
    // Ten pixels for a canvas of 307200. The restore has to go by iNumPixels and not by the canvas
    // size, so ten pixels change and the rest keep their old colour.
    Pixels few(10, 0x00010203);
    DrawingState state;
    state.iNumPixels = DWORD(few.size());
    state.pPixels = few.data();
    pSurfaces->SetPaperBits(&state, false);
    const Pixels after = Paper();
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], i < few.size() ? 0x00010203u : before[i]) << i;
}

TEST_F(StateTest, RestoreGivesWhatSetPixelGivesInEveryDepth) {
    for (int bits : {8, 16, 24, 32}) {
        // Built directly because Start fixes the depth at 32 bits. The old stage goes first here
        // too.
        stage.reset();
        stage = std::make_unique<Stage>(kWidth, kHeight, bits, false);
        // Runs of every length from 1 to 40, colours off any palette, some crossing rows.
        Pixels pixels;
        // The multiplication wraps modulo 2^32 and gives the same varied colours on each run, cut
        // to 24 bits. One round of lengths 1 to 40 adds up to 820 pixels, not a multiple of the
        // 640 in a row, so the runs start at shifting columns.
        std::uint32_t colour = 0x00123457;
        for (int length = 1; pixels.size() < std::size_t(kWidth * kHeight);
             length = length % 40 + 1) {
            colour = colour * 2654435761u + 0x9E37;
            pixels.insert(pixels.end(), std::size_t(length), colour & 0x00FFFFFF);
        }
        // The last run may go past the canvas, so the surplus is cut off.
        pixels.resize(std::size_t(kWidth * kHeight));
        // The reference is drawn pixel by pixel, so it holds whatever SetPixel makes of a colour
        // at this depth. A restore that works by runs must round or match to the palette in the
        // same way.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            SetPixel(pSurfaces->hdcPaper, int(i % kWidth), int(i / kWidth), pixels[i]);
        const Pixels expected = Paper();
        Fill(0);
        DrawingState state;
        state.iNumPixels = DWORD(pixels.size());
        state.pPixels = pixels.data();
        pSurfaces->SetPaperBits(&state, false);
        EXPECT_EQ(Paper(), expected) << bits;
    }
}

TEST_F(StateTest, RestoreWithWaitLastsUntilTheSecondChanges) {
    Pixels pixels = Paper();
    DrawingState state;
    state.iNumPixels = DWORD(pixels.size());
    state.pPixels = pixels.data();

    // Without the wait the call must not move the clock at all.
    std::uint64_t start = clk::NowMs();
    pSurfaces->SetPaperBits(&state, false);
    EXPECT_EQ(clk::NowMs(), start);

    // The wait ends when the whole second changes, not after a fixed time. Begun 300 ms into a
    // second it lasts about 700 ms, so it is more than zero and at most a second plus the 10 ms
    // allowed for one step.
    const std::time_t second = clk::Seconds();
    start = clk::NowMs();
    pSurfaces->SetPaperBits(&state, true);
    EXPECT_EQ(clk::Seconds(), second + 1);
    EXPECT_GT(clk::NowMs(), start);
    EXPECT_LE(clk::NowMs() - start, 1000u + 10u);
}

// A window procedure is a plain function and cannot reach the fixture, so the count is kept in a
// global and set to zero by the test.
int g_received = 0;
// A WM_USER message with a non-zero wParam also asks the running wait to stop, through bAbort.
LRESULT AbortProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) {
        ++g_received;
        if (wp) pSurfaces->bAbort = 1;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST_F(StateTest, RestoreWaitServesMessagesAndStopsAtAbort) {
    WNDCLASSA wc;
    wc.lpfnWndProc = AbortProc;
    wc.lpszClassName = "AbortWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "AbortWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    Pixels pixels = Paper();
    DrawingState state;
    state.iNumPixels = DWORD(pixels.size());
    state.pPixels = pixels.data();

    g_received = 0;
    // One message is waiting at once, one at 300 ms sets bAbort and one at 600 ms must come too
    // late, so two are counted. The current second must have more than 300 ms left at this point,
    // or the wait would end by itself before the abort.
    const std::uint64_t start = clk::NowMs();
    PostMessageA(hwnd, WM_USER, 0, 0);
    backend::DefaultHeadless().ScheduleInput(start + 300, hwnd, WM_USER, 1, 0);
    backend::DefaultHeadless().ScheduleInput(start + 600, hwnd, WM_USER, 0, 0);
    pSurfaces->SetPaperBits(&state, true);
    EXPECT_EQ(g_received, 2);
    EXPECT_GE(clk::NowMs() - start, 300u);
    EXPECT_LT(clk::NowMs() - start, 600u);
    // Stopping the wait does not undo the restore: the paper holds all the pixels.
    EXPECT_EQ(Paper(), pixels);

    // bAbort is still set from the first wait, so this wait ends before the clock moves.
    const std::uint64_t again = clk::NowMs();
    pSurfaces->SetPaperBits(&state, true);
    EXPECT_EQ(clk::NowMs(), again);
    DestroyWindow(hwnd);
}

TEST_F(StateTest, WithTheHandShownTheCanvasIsRestoredWithoutWaiting) {
    // Replaces the stage from SetUp by one that shows the hand, with the same drawing on its
    // paper.
    Start(kWidth, kHeight, true);
    SaveDrawingState();
    DrawingState state;
    ASSERT_TRUE(GetDrawingState(&state));
    const Pixels paper = Paper();
    Fill(0);
    const std::uint64_t start = clk::NowMs();
    pSurfaces->SetPaperBits(&state, false);
    EXPECT_EQ(clk::NowMs(), start);
    FreeDrawingStatePixels(&state);
    EXPECT_EQ(Paper(), paper);
    // Read from the render surface after the buffer was freed: the red run must be there with the
    // hand shown too.
    HDC dc = nullptr;
    ASSERT_EQ(pSurfaces->GetRenderDC(&dc), DD_OK);
    EXPECT_EQ(GetPixel(dc, 15, 7), 0x000000FFu);
    pSurfaces->ReleaseRenderDC(dc);
}

} // namespace
