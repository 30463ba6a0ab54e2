// The preview role: preview.bmp read as a packed bitmap, its colour count and palette, the tiles
// painted into the preview window and stepped every 3 seconds, the two message boxes, bitmaps of
// every kind (16 and 32 bits too, plain and with bit-field masks) and bitmaps that cannot be
// painted, which fail to load with their message box.
#include "host/Preview.h"

#include "base/DebugLog.h"
#include "host/ResetAll.h"
#include "host/Run.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/windowing/Window.h"
#include "tests/support/DataFolder.h"
#include "tests/support/DibBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using test::DibSpec;

// Each tile has its own colour in its top half and another in its bottom half, so that a picture
// shows which tile was painted, and which way up, and that its rows start where they should.
constexpr COLORREF kTop[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x0000FFFF};
// COLORREF holds blue in the high byte, so these read magenta, cyan, grey and white. Grey is the
// one entry with a channel that is neither 0 nor 0xFF.
constexpr COLORREF kBottom[4] = {0x00FF00FF, 0x00FFFF00, 0x00808080, 0x00FFFFFF};

// Builds a 600 x 112 strip, four tiles of 150 side by side. A header of 12 asks for the core
// header, whose fields are narrower and sit at other offsets than those of the 40-byte one.
DibSpec Strip(int bits, DWORD clrUsed = 0, int header = 40) {
    DibSpec s;
    s.width = 600;
    s.height = 112;
    s.bits = bits;
    s.header = header;
    s.clrUsed = clrUsed;
    if (bits == 24) {
        // 24-bit pixels have no table, so the function returns the colour itself; y counts from
        // the top of the picture, so y < 56 is the upper half.
        s.pixel = [](int x, int y) { return DWORD(y < 56 ? kTop[x / 150] : kBottom[x / 150]); };
    } else {
        // Entry 0 is black and no pixel of the strip uses it. Black in a painted tile therefore
        // means bytes that did not come from the rows.
        s.colours = {0x00000000};
        for (COLORREF c : kTop)
            s.colours.push_back(c);
        for (COLORREF c : kBottom)
            s.colours.push_back(c);
        // Entries 1 to 4 are the top colours and 5 to 8 the bottom ones. Pixel (320, 60) gives 1 +
        // 2 + 4 = 7, which is kBottom[2], the grey.
        s.pixel = [](int x, int y) { return DWORD(1 + x / 150 + (y < 56 ? 0 : 4)); };
    }
    return s;
}

// A 16- or 32-bit strip, which DibBuilder does not make: each channel of kTop and kBottom where
// its mask puts it, widened or narrowed to the mask's width.
struct WideStrip {
    int bits = 32;
    // 0 means the plain layout for the bit count, 3 means bit fields, where the masks say which
    // bits each channel takes.
    DWORD compression = 0;
    DWORD masks[3] = {}; // red, green, blue; written only with bit fields
    int header = 40;
    bool topDown = false;
    DWORD clrUsed = 0;
};

// Appends the bytes of a value as they lie in memory. Callers name T explicitly, because its size
// is the width of the field in the file; an int literal left to deduction would write four bytes
// where a WORD is due.
template <typename T> void Put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Scales an 8-bit channel to the mask's width and shifts it into place. The mask must be one
// unbroken run of 1 to 16 bits: zero has no trailing-zero count, and a wider one would make a
// shift negative.
DWORD Encode(BYTE value, DWORD mask) {
    const int shift = __builtin_ctz(mask), width = __builtin_popcount(mask);
    // Wider channels repeat the high bits at the bottom so that 0xFF fills the mask: for 10 bits
    // 0x80 becomes 0x200 | 0x2 = 0x202. Narrower ones drop low bits: for 5 bits 0x80 becomes 0x10.
    const DWORD v = width >= 8 ? DWORD(value) << (width - 8) | DWORD(value) >> (16 - width)
                               : DWORD(value) >> (8 - width);
    return v << shift;
}

// Assembles the packed bitmap first (header, masks, colour table, rows) and puts the 14-byte file
// header in front at the end, when the total size and the offset of the rows are known.
std::string WideFile(const WideStrip& w) {
    DWORD masks[3] = {w.masks[0], w.masks[1], w.masks[2]};
    // A plain strip has no masks of its own, so the pixels are packed with the layouts that
    // compression 0 implies: 5-5-5 for 16 bits and 8-8-8 for 32.
    if (w.compression == 0) {
        const DWORD plain16[3] = {0x7C00, 0x03E0, 0x001F}, plain32[3] = {0xFF0000, 0xFF00, 0xFF};
        std::memcpy(masks, w.bits == 16 ? plain16 : plain32, sizeof masks);
    }
    std::string dib;
    Put<DWORD>(dib, DWORD(w.header));
    Put<LONG>(dib, 600);
    // A negative height marks rows stored from the top down; the row loop below must follow the
    // same flag.
    Put<LONG>(dib, w.topDown ? -112 : 112);
    Put<WORD>(dib, 1);
    Put<WORD>(dib, WORD(w.bits));
    Put<DWORD>(dib, w.compression);
    Put<DWORD>(dib, 0);
    Put<LONG>(dib, 2835);
    Put<LONG>(dib, 2835);
    Put<DWORD>(dib, w.clrUsed);
    Put<DWORD>(dib, 0);
    // Later headers hold the masks; after a 40-byte one they follow it.
    if (w.compression == 3 || w.header > 40) {
        // Writes the masks of the spec, not the local copy, so a plain strip with a longer header
        // carries zeros here rather than the implied layout.
        for (DWORD m : w.masks)
            Put<DWORD>(dib, m);
    }
    // Fills a longer header up to its declared size. With a 40-byte header and masks the string is
    // already 52 bytes long, and max keeps resize from cutting the masks off.
    dib.resize(std::max<std::size_t>(dib.size(), std::size_t(w.header)), '\0');
    // Four bytes for each table entry, filled with 0x55 rather than zero, so that a reader which
    // fails to skip the table paints visibly wrong pixels.
    dib.append(4 * std::size_t(w.clrUsed), '\x55');
    // Rows are padded to whole 32-bit units: 600 pixels of 16 bits make (9600 + 31) / 32 * 4 =
    // 1200 bytes.
    const std::size_t stride = (600 * std::size_t(w.bits) + 31) / 32 * 4;
    for (int r = 0; r < 112; ++r) {
        // In a bottom-up file the first stored row is the lowest of the picture, so r = 0 gives y
        // = 111.
        const int y = w.topDown ? r : 111 - r;
        std::string row(stride, '\0');
        for (int x = 0; x < 600; ++x) {
            const COLORREF c = y < 56 ? kTop[x / 150] : kBottom[x / 150];
            const DWORD v = Encode(GetRValue(c), masks[0]) | Encode(GetGValue(c), masks[1]) |
                            Encode(GetBValue(c), masks[2]);
            // Copies only the low 2 or 4 bytes of the value, which relies on a little-endian
            // machine, as Put does for the header fields.
            std::memcpy(row.data() + std::size_t(x) * std::size_t(w.bits / 8), &v,
                        std::size_t(w.bits / 8));
        }
        dib += row;
    }
    std::string out = "BM";
    Put<DWORD>(out, DWORD(14 + dib.size()));
    Put<DWORD>(out, 0);
    // Offset of the rows from the start of the file: everything in front of the 112 rows plus the
    // 14 bytes of the file header.
    Put<DWORD>(out, DWORD(14 + dib.size() - 112 * stride));
    return out + dib;
}

// Turns 0x00BBGGRR into the 0x00RRGGBB of a presented picture.
std::uint32_t Shown(COLORREF c) {
    // Red, 0x000000FF as a COLORREF, becomes 0x00FF0000 here.
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// The grey of tile 2 is the one colour of the strip that fewer than 8 bits of a channel round:
// 0x80 reads back as 0x84 from 5 bits and as 0x82 from 6.
std::vector<std::uint32_t> TilePicture(int tile, COLORREF grey = 0x00808080) {
    // Pixels go in row by row from the top left, the order in which Picture() returns them, so the
    // two vectors can be compared directly.
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kPreviewTileHeight; ++y)
        for (int x = 0; x < kPreviewTileWidth; ++x) {
            const COLORREF c = y < 56 ? kTop[tile] : kBottom[tile];
            // Only the grey is replaced; the other colours have channels of 0 or 0xFF, which come
            // back unchanged from any channel width.
            out.push_back(Shown(c == 0x00808080 ? grey : c));
        }
    return out;
}

std::vector<std::uint32_t> Black() {
    return std::vector<std::uint32_t>(std::size_t(kPreviewTileWidth * kPreviewTileHeight), 0);
}

// Overwrites four bytes of the header, with the offset counted from the end of the 14-byte file
// header. At offset 14 that covers the 2-byte bit count and the low half of the compression field,
// which a small value leaves at zero.
std::string WithBadHeader(const DibSpec& spec, std::size_t offset, DWORD value) {
    std::string file = test::BitmapFile(spec);
    std::memcpy(file.data() + 14 + offset, &value, sizeof value);
    return file;
}

struct HostPreviewTest : ::testing::Test {
    std::unique_ptr<test::DataFolder> data;
    HWND parent = nullptr, hwnd = nullptr;
    std::unique_ptr<host::Run> run;
    // Set by RunTo when WM_QUIT arrives. Once it is true, RunTo handles no more messages.
    bool quit = false;

    // Tests with a table of cases also call this by hand, so everything a case depends on has to
    // be put back to its start here or in TearDown.
    void SetUp() override {
        ResetAllGlobals();
        scrnsave::Reset();
        data = std::make_unique<test::DataFolder>("Debug=1\n");
    }
    // The data folder goes last, so it is still there while the globals are reset.
    void TearDown() override {
        ResetAllGlobals();
        scrnsave::Reset();
        data.reset();
    }

    backend::Headless& Screen() { return backend::DefaultHeadless(); }

    // The preview window as the framework makes it: a child filling the display settings'
    // 150 x 112 pane.
    void Open() {
        parent = win::CreateForeignWindow(0x4200001, kPreviewTileWidth, kPreviewTileHeight);
        host::RunOptions options;
        options.reset = false;
        options.ticks = host::RunTicks::Timer;
        options.previewParent = parent;
        run = std::make_unique<host::Run>(options);
        hwnd = run->Window();
        ASSERT_NE(hwnd, nullptr);
    }
    void OpenWith(const std::string& file) {
        data->Put("preview.bmp", file);
        Open();
    }
    // Runs the message loop up to the given time exactly (an input wakes the wait then), and
    // handles what is due at that time.
    void RunTo(std::uint64_t untilMs) {
        Screen().ScheduleInput(untilMs, hwnd, WM_NULL, 0, 0);
        MSG msg;
        while (!quit && clk::NowMs() < untilMs) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got <= 0) {
                quit = got == 0;
                return;
            }
            DispatchMessageA(&msg);
        }
        while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            quit = msg.message == WM_QUIT;
            if (!quit) DispatchMessageA(&msg);
        }
    }
    // What the preview window shows now, after the paint that is due.
    std::vector<std::uint32_t> Picture() {
        UpdateWindow(hwnd);
        const backend::Headless::Picture* p = Screen().WindowPicture(hwnd);
        return p ? std::vector<std::uint32_t>(p->pixels.begin(), p->pixels.end()) : Black();
    }
    const std::vector<backend::Headless::Box>& Boxes() { return Screen().MessageBoxes(); }
};

TEST_F(HostPreviewTest, TheTilesFollowEachOtherEveryThreeSeconds) {
    OpenWith(test::BitmapFile(Strip(8)));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_NE(pPreviewDib, nullptr);
    EXPECT_EQ(Picture(), TilePicture(0));
    // The sequence runs past the last tile, so the wrap from 3 back to 0 is tested too.
    for (const int tile : {1, 2, 3, 0, 1}) {
        SCOPED_TRACE(tile);
        // RunTo ends exactly at the step, so the next one is due a full interval after the current
        // time. Looking one millisecond earlier pins the moment of the change.
        const std::uint64_t step = clk::NowMs() + kPreviewInterval;
        RunTo(step - 1);
        EXPECT_NE(Picture(), TilePicture(tile)) << "not before its time";
        RunTo(step);
        EXPECT_EQ(iPreviewTile, tile);
        EXPECT_EQ(Picture(), TilePicture(tile));
    }
    EXPECT_FALSE(quit);
}

TEST_F(HostPreviewTest, BitmapsOfEveryKindPaintTheSamePicture) {
    struct Case {
        const char* name;
        DibSpec spec;
    };
    DibSpec topDown = Strip(8);
    topDown.topDown = true;
    for (const Case& c :
         {Case{"8-bit, used colours 0", Strip(8)}, Case{"8-bit, used colours 256", Strip(8, 256)},
          Case{"8-bit, used colours 9", Strip(8, 9)}, Case{"4-bit", Strip(4)},
          Case{"24-bit", Strip(24)}, Case{"8-bit core header", Strip(8, 0, 12)},
          Case{"4-bit core header", Strip(4, 0, 12)}, Case{"top-down", topDown}}) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp and TearDown only around the whole test. Each case ends the
        // previous state and starts a fresh one itself, and the framework's own TearDown closes
        // the last.
        TearDown();
        SetUp();
        OpenWith(test::BitmapFile(c.spec));
        EXPECT_TRUE(Boxes().empty());
        for (const int tile : {0, 1, 2, 3}) {
            SCOPED_TRACE(tile);
            EXPECT_EQ(Picture(), TilePicture(tile));
            RunTo(clk::NowMs() + kPreviewInterval);
        }
    }
}

TEST_F(HostPreviewTest, SixteenAndThirtyTwoBitStripsPaintTheirTiles) {
    struct Case {
        const char* name;
        WideStrip strip;
        // The grey of tile 2 as it reads back from this format, as a COLORREF: blue, green, red.
        // 5-6-5 gives 0x84, 0x82, 0x84.
        COLORREF grey;
    };
    const DWORD k565[3] = {0xF800, 0x07E0, 0x001F}, kBgr[3] = {0xFF, 0xFF00, 0xFF0000};
    // Taking the masks by reference to an array of three keeps their size in the type, so a list
    // of another length does not compile.
    auto bitFields = [](int bits, const DWORD(&masks)[3], int header = 40) {
        WideStrip w;
        w.bits = bits;
        w.compression = 3;
        std::memcpy(w.masks, masks, sizeof w.masks);
        w.header = header;
        return w;
    };
    WideStrip plain16, plain32, topDown32, table32;
    plain16.bits = 16;
    topDown32.topDown = true;
    // Puts 12 bytes of table between header and rows. 32-bit pixels do not need it, but the rows
    // must still be found behind it.
    table32.clrUsed = 3;
    // 0x80 is stored as 0x202 in 10 bits and its upper 8 bits are 0x80 again, so the expected grey
    // is unchanged.
    const DWORD k101010[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
    // Four bits keep only the 8 of 0x80, which widens back to 0x88.
    const DWORD k444[3] = {0x0F00, 0x00F0, 0x000F};
    for (const Case& c : {
             Case{"16-bit plain (5-5-5)", plain16, 0x00848484},
             Case{"16-bit bit fields 5-6-5", bitFields(16, k565), 0x00848284},
             Case{"16-bit bit fields 4-4-4", bitFields(16, k444), 0x00888888},
             Case{"32-bit plain", plain32, 0x00808080},
             Case{"32-bit top-down", topDown32, 0x00808080},
             Case{"32-bit with a colour table", table32, 0x00808080},
             Case{"32-bit bit fields, blue highest", bitFields(32, kBgr), 0x00808080},
             Case{"32-bit bit fields 10-10-10", bitFields(32, k101010), 0x00808080},
             Case{"32-bit bit fields, fifth header", bitFields(32, kBgr, 124), 0x00808080},
             Case{"16-bit bit fields, fourth header", bitFields(16, k565, 108), 0x00848284},
         }) {
        SCOPED_TRACE(c.name);
        for (const int screenBits : {32, 16, 8}) {
            SCOPED_TRACE(screenBits);
            TearDown();
            SetUp();
            // Replaces the whole screen, so it must come after SetUp and before the window is
            // opened; the box list starts anew with it.
            backend::DefaultHeadless() = backend::Headless(1280, 1024, screenBits);
            OpenWith(WideFile(c.strip));
            EXPECT_TRUE(Boxes().empty());
            // Only a colour table makes a palette, and only on a screen of 8 bits.
            EXPECT_EQ(hPreviewPalette != nullptr, screenBits == 8 && c.strip.clrUsed != 0);
            if (screenBits != 32) {
                // A screen of fewer colours shows its own rounding; the picture is not black.
                EXPECT_NE(Picture(), Black());
                continue;
            }
            for (const int tile : {0, 1, 2, 3}) {
                SCOPED_TRACE(tile);
                EXPECT_EQ(Picture(), TilePicture(tile, c.grey));
                RunTo(clk::NowMs() + kPreviewInterval);
            }
        }
    }
}

TEST_F(HostPreviewTest, StripsThatCannotBePaintedFailToLoadWithTheirMessageBox) {
    // The type of the value decides how many bytes are overwritten: a WORD at 14 changes the bit
    // count and leaves the compression behind it alone. Offsets count from the start of the packed
    // bitmap.
    auto with = [](std::string file, std::size_t offset, auto value) {
        std::memcpy(file.data() + 14 + offset, &value, sizeof value);
        return file;
    };
    WideStrip fields;
    fields.bits = 16;
    fields.compression = 3;
    const DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(fields.masks, k565, sizeof k565);
    // Each case damages this loadable 5-6-5 file in one place. The bit count is at 14, the
    // compression at 16, and the red, green and blue masks at 40, 44 and 48. Cutting at 14 + 46
    // leaves 6 of the 12 mask bytes.
    const std::string good = WideFile(fields);
    WideStrip plain32;
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, std::string>>{
             {"masks cut off", good.substr(0, 14 + 46)},
             {"rows cut short", good.substr(0, good.size() - 100)},
             {"an empty mask", with(good, 44, DWORD(0))},
             {"a mask of two runs", with(good, 40, DWORD(0xF00F))},
             {"a mask beyond 16 bits", with(good, 48, DWORD(0x1001F))},
             {"bit fields of 8 bits", with(good, 14, WORD(8))},
             {"bit fields of 24 bits", with(good, 14, WORD(24))},
             {"alpha bit fields", with(good, 16, DWORD(6))},
             {"used colours 257", with(WideFile(plain32), 32, DWORD(257))},
         }) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        OpenWith(bytes);
        // Stops the test here if there is no box, since the next lines index the list.
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
        EXPECT_EQ(Boxes()[0].caption, "Vellium Screen Saver");
        EXPECT_EQ(hPreviewDib, nullptr);
        EXPECT_EQ(pPreviewDib, nullptr);
        EXPECT_EQ(Picture(), Black());
    }
}

TEST_F(HostPreviewTest, UsedColoursZeroAnd256PutThePixelRowsAfterTheFullTable) {
    // Both values mean a table of 256 entries although the strip names only nine colours: 40 + 256
    // * 4 = 1064.
    for (const DWORD used : {0u, 256u}) {
        const std::string file = test::BitmapFile(Strip(8, used));
        // DibColorCount expects the info header at the start of the block, so the 14 bytes of the
        // file header are left out.
        std::vector<BYTE> bytes(file.begin() + 14, file.end());
        EXPECT_EQ(DibColorCount(bytes.data(), bytes.size()), 256);
        EXPECT_EQ(test::DibRowsOffset(Strip(8, used)), 1064u);
    }
}

TEST_F(HostPreviewTest, ThePaletteIsMadeOnlyOnDevicesOfEightBitsOrFewer) {
    struct Case {
        int screenBits;
        DibSpec spec;
        bool palette;
    };
    for (const Case& c :
         {Case{8, Strip(8), true}, Case{32, Strip(8), false}, Case{16, Strip(8), false},
          Case{8, Strip(24), false}, Case{8, Strip(8, 0, 12), true}}) {
        SCOPED_TRACE(testing::Message() << c.screenBits << " bits, strip of " << c.spec.bits);
        TearDown();
        SetUp();
        backend::DefaultHeadless() = backend::Headless(1280, 1024, c.screenBits);
        OpenWith(test::BitmapFile(c.spec));
        EXPECT_EQ(hPreviewPalette != nullptr, c.palette);
        // Exact on all three screen depths, because tile 0 is red and magenta and neither has a
        // channel that fewer bits would round.
        EXPECT_EQ(Picture(), TilePicture(0));
    }
}

TEST_F(HostPreviewTest, TheDibPaletteTakesTheColourTable) {
    struct Case {
        DibSpec spec;
        WORD entries;
    };
    for (const Case& c : {Case{Strip(8), 256}, Case{Strip(8, 9), 9}, Case{Strip(4), 16},
                          Case{Strip(8, 0, 12), 256}, Case{Strip(4, 0, 12), 16}}) {
        SCOPED_TRACE(testing::Message() << c.spec.bits << " bits, header " << c.spec.header);
        const std::string dib = test::PackedDib(c.spec);
        // GHND gives a movable, zeroed block, so its memory is reached only through GlobalLock.
        HGLOBAL block = GlobalAlloc(GHND, dib.size());
        std::memcpy(GlobalLock(block), dib.data(), dib.size());
        GlobalUnlock(block);
        HPALETTE palette = CreateDibPalette(block);
        ASSERT_NE(palette, nullptr);
        // In this platform layer the palette handle points to the object itself, which lets the
        // test read its version and entries.
        auto* object = static_cast<gdi::PaletteObject*>(palette);
        EXPECT_EQ(object->version, 0x300);
        EXPECT_EQ(object->count, c.entries);
        // Only the nine colours of the strip are compared. Core-header tables hold 3-byte entries
        // instead of 4-byte ones, so reading them with the wrong size would fail from the second
        // entry on.
        for (int i = 0; i < 9; ++i) {
            const PALETTEENTRY& e = object->palette->Entry(i);
            EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), c.spec.colours[std::size_t(i)]);
            EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
        }
        EXPECT_EQ(GlobalUnlock(block), FALSE) << "left unlocked";
        DeleteObject(palette);
        // CreateDibPalette leaves the block to its caller, who still has to free it.
        GlobalFree(block);
    }
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

// The used-colours field wins over the bit count when it is not zero, and its result is cut to 16
// bits: 0x10005 gives 5, and 0x10000 gives 0 rather than falling back to 256. The count is not
// capped here: 300 is returned as it is, though loading a strip with that value fails.
TEST_F(HostPreviewTest, TheColourCount) {
    struct Case {
        DWORD size;
        WORD bits40, bits12;
        DWORD used;
        WORD count;
    };
    for (const Case& c : {
             Case{40, 8, 0, 0, 256},
             Case{40, 4, 0, 0, 16},
             Case{40, 1, 0, 0, 2},
             Case{40, 24, 0, 0, 0},
             Case{40, 16, 0, 0, 0},
             Case{40, 32, 0, 0, 0},
             Case{40, 8, 0, 16, 16},
             Case{40, 24, 0, 2, 2},
             Case{40, 8, 0, 300, 300},
             Case{40, 8, 0, 0x10005, 5},
             Case{40, 8, 0, 0x10000, 0},
             Case{12, 0, 8, 0, 256},
             Case{12, 0, 1, 0, 2},
             Case{12, 0, 24, 0, 0},
             // Any other header is read as a core header.
             Case{108, 8, 4, 0, 16},
             Case{0, 0, 1, 7, 2},
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.size << " " << c.bits40 << " " << c.bits12 << " " << c.used);
        // Fills the bit counts of both header kinds, at 10 for the core header and at 14 for the
        // 40-byte one. A read from the wrong place shows: size 108 must give 16 from the 4 bits at
        // 10, not 256 from the 8 bits at 14.
        BYTE dib[40] = {};
        std::memcpy(dib, &c.size, 4);
        std::memcpy(dib + 10, &c.bits12, 2);
        std::memcpy(dib + 14, &c.bits40, 2);
        std::memcpy(dib + 32, &c.used, 4);
        EXPECT_EQ(DibColorCount(dib, sizeof dib), c.count);
    }
}

// Each header is tried at its exact length and one byte short, where the count becomes 0. Three
// bytes do not even hold the size field.
TEST_F(HostPreviewTest, TheColourCountReadsNoFurtherThanTheBlock) {
    BYTE dib[40] = {40, 0, 0, 0};
    dib[14] = 8;
    EXPECT_EQ(DibColorCount(dib, 40), 256);
    EXPECT_EQ(DibColorCount(dib, 39), 0);
    dib[0] = 12;
    dib[10] = 4;
    EXPECT_EQ(DibColorCount(dib, 12), 16);
    EXPECT_EQ(DibColorCount(dib, 11), 0);
    EXPECT_EQ(DibColorCount(dib, 3), 0);
}

TEST_F(HostPreviewTest, APackedDibIsTheFileWithoutItsHeaderInABlockAsLongAsTheFile) {
    const std::string file = test::BitmapFile(Strip(8));
    data->Put("preview.bmp", file);
    std::FILE* f = std::fopen(data->File("preview.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Reads from a file that is already open and does not close it; the caller closes the file and
    // frees the block.
    HGLOBAL block = LoadPackedDib(f);
    std::fclose(f);
    ASSERT_NE(block, nullptr);
    // The block is 14 bytes longer than the data read into it. An assertion, because the
    // comparisons below rely on this length.
    ASSERT_EQ(GlobalSize(block), file.size());
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(p, file.data() + 14, file.size() - 14), 0);
    // The spare bytes at the end must be zero; rows that run up to 14 bytes past the data read
    // from them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + file.size() - 14, 14),
              std::string(14, '\0'));
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST_F(HostPreviewTest, AFileThatCannotBeOpenedOrLoadedShowsItsMessageBox) {
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        const char* text;
    };
    // The cases change only the front of this file: 13 bytes are one short of a file header, and
    // the signature must be exactly "BM", with case counting.
    const std::string good = test::BitmapFile(Strip(8));
    for (const Case& c : {
             Case{"missing", false, "", "Failure opening preview!"},
             Case{"empty", true, "", "Failure loading preview!"},
             Case{"13 bytes", true, good.substr(0, 13), "Failure loading preview!"},
             Case{"no BM", true, "MB" + good.substr(2), "Failure loading preview!"},
             Case{"lower-case bm", true, "bm" + good.substr(2), "Failure loading preview!"},
         }) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.present) data->Put("preview.bmp", c.bytes);
        Open();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].owner, hwnd);
        EXPECT_EQ(Boxes()[0].text, c.text);
        EXPECT_EQ(Boxes()[0].caption, "Vellium Screen Saver");
        EXPECT_EQ(Boxes()[0].type, MB_OK);
        EXPECT_EQ(hPreviewDib, nullptr);
        EXPECT_EQ(pPreviewDib, nullptr);
        // The timer goes on stepping through tiles of nothing.
        RunTo(2 * kPreviewInterval);
        // Two intervals from the start make two steps, from tile 0 to tile 2, even with no bitmap
        // loaded.
        EXPECT_EQ(iPreviewTile, 2);
        EXPECT_EQ(Picture(), Black());
        EXPECT_EQ(Boxes().size(), 1u) << "once, at creation";
    }
}

TEST_F(HostPreviewTest, NoMemoryForTheBitmapIsAFailureToLoad) {
    data->Put("preview.bmp", test::BitmapFile(Strip(8)));
    // Set after the file is written and lifted right after Open, so that the failure strikes only
    // while the window is created.
    faults::Inject(faults::Op::Alloc, 1, -1);
    Open();
    faults::Reset();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
}

TEST_F(HostPreviewTest, NoMemoryForTheWidenedCopyIsAFailureToLoad) {
    // The defaults describe a plain 32-bit strip, a kind that is converted after loading and so
    // needs a second block.
    WideStrip strip;
    data->Put("preview.bmp", WideFile(strip));
    // The block of the file is had; the 24-bit copy is not.
    faults::Inject(faults::Op::Alloc, 1, -1, faults::Calls(faults::Op::Alloc) + 1);
    Open();
    faults::Reset();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
    EXPECT_EQ(hPreviewDib, nullptr);
}

TEST_F(HostPreviewTest, HeadersThatClaimMoreThanTheFileHoldsFailToLoad) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases patch width at 4, height at 8, bit count at 14, compression at 16 and used colours
    // at 32. Cutting 800 bytes takes more than a 600-byte row plus the 14 spare bytes. A header
    // size of 108 moves table and rows 68 bytes on, also beyond the spare ones.
    const DibSpec strip = Strip(8);
    const std::string good = test::BitmapFile(strip);
    for (const Case& c : {
             Case{"only the file header", good.substr(0, 14)},
             Case{"half an info header", good.substr(0, 34)},
             Case{"colour table cut short", good.substr(0, 14 + 40 + 500)},
             Case{"rows cut short by more than the zero tail", good.substr(0, good.size() - 800)},
             Case{"more rows than the file", WithBadHeader(strip, 8, 5000)},
             Case{"wider than the file", WithBadHeader(strip, 4, 100000)},
             Case{"huge size", WithBadHeader(strip, 4, 0x7FFFFFFF)},
             Case{"more colours than the file", WithBadHeader(strip, 32, 60000)},
             Case{"used colours 300", WithBadHeader(strip, 32, 300)},
             Case{"header size beyond the file", WithBadHeader(strip, 0, 0xFFFFFFF0)},
             Case{"a larger info header", WithBadHeader(strip, 0, 108)},
             Case{"compressed", WithBadHeader(strip, 16, 1)},
             Case{"bit count 7", WithBadHeader(strip, 14, 7)},
         }) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // On 8 bits a good strip would get a palette, so the check below that there is none means
        // something.
        backend::DefaultHeadless() = backend::Headless(1280, 1024, 8);
        OpenWith(c.bytes);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
        EXPECT_EQ(hPreviewDib, nullptr);
        EXPECT_EQ(hPreviewPalette, nullptr);
        EXPECT_EQ(Picture(), Black());
        RunTo(kPreviewInterval);
        EXPECT_EQ(Picture(), Black());
        EXPECT_EQ(Boxes().size(), 1u);
    }
}

TEST_F(HostPreviewTest, DamagedFilesLoadAndPaintWithinTheirBlock) {
    // Headers with bytes changed at random and files cut anywhere; run under the address
    // sanitizer this shows that no read leaves the block.
    const std::string good = test::BitmapFile(Strip(8));
    // The fixed seed repeats the same damage in each run, so a failing round can be found again by
    // its number.
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::string file = good;
        // Four bytes change within the first 60 after the file header: the 40 of the info header
        // and the first five table entries.
        for (int n = 0; n < 4; ++n)
            file[14 + random() % 60] = char(random());
        // Each third round is also cut, to a length between the bare file header and one byte less
        // than the whole.
        if (round % 3 == 0) file.resize(14 + random() % (file.size() - 14));
        TearDown();
        SetUp();
        backend::DefaultHeadless() = backend::Headless(1280, 1024, round % 2 ? 8 : 32);
        OpenWith(file);
        // Painted, or a failure to load that says so: never a silent black pane.
        if (hPreviewDib) {
            EXPECT_TRUE(Boxes().empty());
        } else {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
        }
        for (int tile = 0; tile < kPreviewTileCount; ++tile) {
            const std::vector<std::uint32_t> shown = Picture();
            if (hPreviewDib) {
                // If the bitmap was accepted, each tile must show something; a wholly black tile
                // counts as a failure.
                EXPECT_NE(shown, Black()) << tile;
            }
            RunTo(clk::NowMs() + kPreviewInterval);
        }
    }
}

TEST_F(HostPreviewTest, RowsThatRunIntoTheZeroTailPaintAsZero) {
    const std::string good = test::BitmapFile(Strip(8));
    // The packed bitmap needs the file size less 14 bytes. The shortened file gives a block of
    // just that length, so the load succeeds with the last 14 bytes zero.
    OpenWith(good.substr(0, good.size() - 14));
    EXPECT_TRUE(Boxes().empty());
    RunTo(3 * kPreviewInterval);
    ASSERT_EQ(iPreviewTile, 3);
    // The last 14 bytes of the file are the right end of the top row: colour table entry 0.
    std::vector<std::uint32_t> expected = TilePicture(3);
    // At 8 bits 14 bytes are 14 pixels, columns 586 to 599 of the strip. Tile 3 starts at column
    // 450, so they are 136 to 149 of its first row.
    std::fill(expected.begin() + 136, expected.begin() + 150, 0u);
    EXPECT_EQ(Picture(), expected);
}

TEST_F(HostPreviewTest, EraseFillsTheClientAreaBlack) {
    OpenWith(test::BitmapFile(Strip(8)));
    HDC dc = CreateCompatibleDC(nullptr);
    // Larger than the client area and painted white first, so that an erase reaching too far would
    // show. The last pixel inside is (149, 111).
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 200);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 200};
    FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
    SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(dc), 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    EXPECT_EQ(GetPixel(dc, 149, 111), 0u);
    EXPECT_EQ(GetPixel(dc, 150, 111), 0x00FFFFFFu) << "only the client area";
    EXPECT_EQ(GetPixel(dc, 149, 112), 0x00FFFFFFu);
    // The bitmap has to be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(HostPreviewTest, AnEmptyDataPathReadsTheUsersDataFolder) {
    // These settings name no data path, and the bitmap is written only to the user's data folder,
    // so the painted tile proves where it was read from.
    data->RawSettings("[Configuration]\nDebug=1\n");
    test::WriteFile(data->tmp.UserDataDir() + "/preview.bmp", test::BitmapFile(Strip(24)));
    Open();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Picture(), TilePicture(0));
}

TEST_F(HostPreviewTest, ACloseIsPassedOnAtOnceAndTheWindowGoesWithoutStoringTheDrawnMap) {
    data->Put("a.rdr", "");
    // An 8-bit screen gives the preview a palette, so the test can see it released on close.
    backend::DefaultHeadless() = backend::Headless(1280, 1024, 8);
    OpenWith(test::BitmapFile(Strip(8)));
    const std::size_t objects = gdi::LiveObjects();
    ASSERT_NE(hPreviewPalette, nullptr);
    RunTo(100);
    // Posted, not sent: the close waits in the queue until the next RunTo, which ends early once
    // WM_QUIT arrives.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    RunTo(10000);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(hPreviewDib, nullptr);
    EXPECT_EQ(pPreviewDib, nullptr);
    EXPECT_EQ(hPreviewPalette, nullptr);
    // Counted while the window was open; the palette is the one GDI object that goes with it.
    EXPECT_EQ(gdi::LiveObjects(), objects - 1);
    EXPECT_NE(pFileList, nullptr) << "no CleanUp in the preview role";
    EXPECT_FALSE(data->Has("Random.lst"));
    const std::string log = data->Log();
    EXPECT_NE(log.find("WM_CREATE\n"), std::string::npos);
    // Compares everything from WM_CLOSE to the end of the log, so any further line written while
    // closing would fail the test.
    EXPECT_EQ(log.substr(log.find("WM_CLOSE")), "WM_CLOSE...\nScreenSaverProc - WM_DESTROY\n");
}

} // namespace
