// The preview role: preview.bmp read as a packed bitmap, its colour count and palette, the tiles
// painted into the preview window and stepped every 3 seconds, the two message boxes, bitmaps of
// every kind and bitmaps whose headers claim more than the file holds.
#include "host/Preview.h"

#include "host/DebugLog.h"
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Faults.h"
#include "platform/Gdi.h"
#include "platform/ScrnSave.h"
#include "platform/Window.h"
#include "platform/backends/headless/Headless.h"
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
constexpr COLORREF kBottom[4] = {0x00FF00FF, 0x00FFFF00, 0x00808080, 0x00FFFFFF};

DibSpec Strip(int bits, DWORD clrUsed = 0, int header = 40) {
    DibSpec s;
    s.width = 600;
    s.height = 112;
    s.bits = bits;
    s.header = header;
    s.clrUsed = clrUsed;
    if (bits == 24) {
        s.pixel = [](int x, int y) { return DWORD(y < 56 ? kTop[x / 150] : kBottom[x / 150]); };
    } else {
        s.colours = {0x00000000};
        for (COLORREF c : kTop)
            s.colours.push_back(c);
        for (COLORREF c : kBottom)
            s.colours.push_back(c);
        s.pixel = [](int x, int y) { return DWORD(1 + x / 150 + (y < 56 ? 0 : 4)); };
    }
    return s;
}

// Turns 0x00BBGGRR into the 0x00RRGGBB of a presented picture.
std::uint32_t Shown(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

std::vector<std::uint32_t> TilePicture(int tile) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kPreviewTileHeight; ++y)
        for (int x = 0; x < kPreviewTileWidth; ++x)
            out.push_back(Shown(y < 56 ? kTop[tile] : kBottom[tile]));
    return out;
}

std::vector<std::uint32_t> Black() {
    return std::vector<std::uint32_t>(std::size_t(kPreviewTileWidth * kPreviewTileHeight), 0);
}

std::string WithBadHeader(const DibSpec& spec, std::size_t offset, DWORD value) {
    std::string file = test::BitmapFile(spec);
    std::memcpy(file.data() + 14 + offset, &value, sizeof value);
    return file;
}

struct HostPreviewTest : ::testing::Test {
    std::unique_ptr<test::DataFolder> data;
    HWND parent = nullptr, hwnd = nullptr;
    bool quit = false;

    void SetUp() override {
        ResetAllGlobals();
        scrnsave::Reset();
        data = std::make_unique<test::DataFolder>("Debug=1\n");
    }
    void TearDown() override {
        ResetAllGlobals();
        scrnsave::Reset();
        data.reset();
    }

    backend::Headless& Screen() { return backend::DefaultHeadless(); }

    // The preview window as the framework makes it: a child filling the display settings'
    // 150 x 112 pane.
    void Open() {
        clk::UseVirtual();
        fChildPreview = TRUE;
        WNDCLASSA wc;
        wc.lpfnWndProc = ScreenSaverProc;
        wc.lpszClassName = "WindowsScreenSaverClass";
        RegisterClassA(&wc);
        parent = win::CreateForeignWindow(0x4200001, kPreviewTileWidth, kPreviewTileHeight);
        hwnd = CreateWindowExA(0, "WindowsScreenSaverClass", "Preview", WS_CHILD | WS_VISIBLE, 0, 0,
                               kPreviewTileWidth, kPreviewTileHeight, parent, nullptr, nullptr,
                               nullptr);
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
    for (const int tile : {1, 2, 3, 0, 1}) {
        SCOPED_TRACE(tile);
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

TEST_F(HostPreviewTest, UsedColoursZeroAnd256PutThePixelRowsAfterTheFullTable) {
    for (const DWORD used : {0u, 256u}) {
        const std::string file = test::BitmapFile(Strip(8, used));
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
        HGLOBAL block = GlobalAlloc(GHND, dib.size());
        std::memcpy(GlobalLock(block), dib.data(), dib.size());
        GlobalUnlock(block);
        HPALETTE palette = CreateDibPalette(block);
        ASSERT_NE(palette, nullptr);
        auto* object = static_cast<gdi::PaletteObject*>(palette);
        EXPECT_EQ(object->version, 0x300);
        EXPECT_EQ(object->count, c.entries);
        for (int i = 0; i < 9; ++i) {
            const PALETTEENTRY& e = object->palette->Entry(i);
            EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), c.spec.colours[std::size_t(i)]);
            EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
        }
        EXPECT_EQ(GlobalUnlock(block), FALSE) << "left unlocked";
        DeleteObject(palette);
        GlobalFree(block);
    }
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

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
        BYTE dib[40] = {};
        std::memcpy(dib, &c.size, 4);
        std::memcpy(dib + 10, &c.bits12, 2);
        std::memcpy(dib + 14, &c.bits40, 2);
        std::memcpy(dib + 32, &c.used, 4);
        EXPECT_EQ(DibColorCount(dib, sizeof dib), c.count);
    }
}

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
    HGLOBAL block = LoadPackedDib(f);
    std::fclose(f);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(GlobalSize(block), file.size());
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(p, file.data() + 14, file.size() - 14), 0);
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
        EXPECT_EQ(iPreviewTile, 2);
        EXPECT_EQ(Picture(), Black());
        EXPECT_EQ(Boxes().size(), 1u) << "once, at creation";
    }
}

TEST_F(HostPreviewTest, NoMemoryForTheBitmapIsAFailureToLoad) {
    data->Put("preview.bmp", test::BitmapFile(Strip(8)));
    faults::Inject(faults::Op::Alloc, 1, -1);
    Open();
    faults::Reset();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failure loading preview!");
}

TEST_F(HostPreviewTest, HeadersThatClaimMoreThanTheFileHoldsAreNotPainted) {
    struct Case {
        const char* name;
        std::string bytes;
    };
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
        backend::DefaultHeadless() = backend::Headless(1280, 1024, 8);
        OpenWith(c.bytes);
        EXPECT_TRUE(Boxes().empty()) << "the file loads";
        EXPECT_EQ(Picture(), Black());
        RunTo(kPreviewInterval);
        EXPECT_EQ(Picture(), Black());
    }
}

TEST_F(HostPreviewTest, DamagedFilesLoadAndPaintWithinTheirBlock) {
    // Headers with bytes changed at random and files cut anywhere; run under the address
    // sanitizer this shows that no read leaves the block.
    const std::string good = test::BitmapFile(Strip(8));
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::string file = good;
        for (int n = 0; n < 4; ++n)
            file[14 + random() % 60] = char(random());
        if (round % 3 == 0) file.resize(14 + random() % (file.size() - 14));
        TearDown();
        SetUp();
        backend::DefaultHeadless() = backend::Headless(1280, 1024, round % 2 ? 8 : 32);
        OpenWith(file);
        EXPECT_TRUE(Boxes().empty());
        for (int tile = 0; tile < kPreviewTileCount; ++tile) {
            Picture();
            RunTo(clk::NowMs() + kPreviewInterval);
        }
    }
}

TEST_F(HostPreviewTest, RowsThatRunIntoTheZeroTailPaintAsZero) {
    const std::string good = test::BitmapFile(Strip(8));
    OpenWith(good.substr(0, good.size() - 14));
    EXPECT_TRUE(Boxes().empty());
    RunTo(3 * kPreviewInterval);
    ASSERT_EQ(iPreviewTile, 3);
    // The last 14 bytes of the file are the right end of the top row: colour table entry 0.
    std::vector<std::uint32_t> expected = TilePicture(3);
    std::fill(expected.begin() + 136, expected.begin() + 150, 0u);
    EXPECT_EQ(Picture(), expected);
}

TEST_F(HostPreviewTest, EraseFillsTheClientAreaBlack) {
    OpenWith(test::BitmapFile(Strip(8)));
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 200);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 200};
    FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
    SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(dc), 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    EXPECT_EQ(GetPixel(dc, 149, 111), 0u);
    EXPECT_EQ(GetPixel(dc, 150, 111), 0x00FFFFFFu) << "only the client area";
    EXPECT_EQ(GetPixel(dc, 149, 112), 0x00FFFFFFu);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(HostPreviewTest, AnEmptyDataPathReadsTheUsersDataFolder) {
    data->RawSettings("[Configuration]\nDebug=1\n");
    test::WriteFile(data->tmp.UserDataDir() + "/preview.bmp", test::BitmapFile(Strip(24)));
    Open();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Picture(), TilePicture(0));
}

TEST_F(HostPreviewTest, ACloseIsPassedOnAtOnceAndTheWindowGoesWithoutStoringTheDrawnMap) {
    data->Put("a.rdr", "");
    backend::DefaultHeadless() = backend::Headless(1280, 1024, 8);
    OpenWith(test::BitmapFile(Strip(8)));
    const std::size_t objects = gdi::LiveObjects();
    ASSERT_NE(hPreviewPalette, nullptr);
    RunTo(100);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    RunTo(10000);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(hPreviewDib, nullptr);
    EXPECT_EQ(pPreviewDib, nullptr);
    EXPECT_EQ(hPreviewPalette, nullptr);
    EXPECT_EQ(gdi::LiveObjects(), objects - 1);
    EXPECT_NE(pFileList, nullptr) << "no CleanUp in the preview role";
    EXPECT_FALSE(data->Has("Random.lst"));
    const std::string log = data->Log();
    EXPECT_NE(log.find("WM_CREATE\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.find("WM_CLOSE")), "WM_CLOSE...\nScreenSaverProc - WM_DESTROY\n");
}

} // namespace
