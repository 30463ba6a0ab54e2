// A headless screen that nothing watches only counts the presents of front stamps and converts
// what they changed when it is looked at. Whatever is read, whenever (between stamps, with a DC
// of the front still out, after flips, locks, copies and palette changes), must be what a screen
// heard of every present one by one shows, with the same frames and changed pixels; an observer
// that comes later hears of every present from then on.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/system/Clock.h"
#include "tests/support/FlipChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::vector<PALETTEENTRY> Entries(int shift) {
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; ++i)
        e[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE((i * 3 + shift) & 255), BYTE(255 - i), 0};
    return e;
}

// A few colours over a small area, so that many stamps put back what is there.
constexpr COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(20, 235, 10), RGB(3, 2, 1)};

struct Drawing {
    explicit Drawing(int depth) : bits(depth) {}
    ~Drawing() { test::EndDirectDraw(offscreen, palette, back, front, dd); }
    void Start() {
        ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK);
        ASSERT_EQ(test::TakeFlipChain(dd, kWidth, kHeight, bits, &front, &back), DD_OK);
        if (bits == 8) {
            ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, Entries(0).data(),
                                        &palette, nullptr),
                      DD_OK);
            ASSERT_EQ(front->SetPalette(palette), DD_OK);
        }
        ASSERT_EQ(test::CreateOffscreen(dd, 16, 16, &offscreen), DD_OK);
        HDC dc = nullptr;
        ASSERT_EQ(offscreen->GetDC(&dc), DD_OK);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                SetPixel(dc, x, y, kColours[(x + y) % 4]);
        ASSERT_EQ(offscreen->ReleaseDC(dc), DD_OK);
    }
    // A pen stamp as the drawing lays it with the hand hidden: one SetPixels under a DC of its own.
    std::vector<px::ColourAt> Stamp(std::mt19937& rng) {
        std::vector<px::ColourAt> out;
        const int left = 40 + int(rng() % 30), top = 60 + int(rng() % 20);
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 6; ++column)
                if (rng() % 3 == 0) out.push_back({left + column, top + row, kColours[rng() % 4]});
        return out;
    }
    void Put(HDC dc, const std::vector<px::ColourAt>& pixels) {
        if (!pixels.empty())
            gdi::SetPixels(dc, nullptr, pixels.data(), int(pixels.size()), test::Bounds(pixels));
    }

    int bits;
    backend::Headless screen{1024, 768, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* offscreen = nullptr;
    IDirectDrawPalette* palette = nullptr;
};

// What the screen was at one moment of the drawing.
struct Look {
    std::uint64_t frames, pixels;
    std::vector<std::uint32_t> screen; // empty: not looked at
    bool operator==(const Look&) const = default;
};

// The same drawing, step by step, with the screen heard of every present or of none; the
// counts after every step, and the screen at irregular moments.
std::vector<Look> Draw(int bits, bool heard) {
    Drawing d(bits);
    d.Start();
    if (::testing::Test::HasFatalFailure()) return {};
    std::uint64_t presents = 0;
    const std::uint64_t first = d.screen.Frames();
    if (heard) d.screen.OnPresent([&] { ++presents; });
    std::mt19937 rng(unsigned(bits) * 31 + 5);
    std::vector<Look> looks;
    std::vector<px::ColourAt> pixels;
    for (int step = 0; step < 2500; ++step) {
        const unsigned what = rng() % 64;
        bool lookNow = rng() % 41 == 0;
        if (what == 0) {
            // Two stamps under one DC, looked at before the DC goes back.
            HDC dc = nullptr;
            EXPECT_EQ(d.front->GetDC(&dc), DD_OK);
            d.Put(dc, d.Stamp(rng));
            d.Put(dc, d.Stamp(rng));
            looks.push_back(Look{d.screen.Frames(),
                                 d.screen.PresentedPixels(),
                                 {d.screen.Screen().begin(), d.screen.Screen().end()}});
            EXPECT_EQ(d.front->ReleaseDC(dc), DD_OK);
        } else if (what == 1) {
            DDSURFACEDESC desc;
            RECT r{50, 70, 58, 74};
            EXPECT_EQ(d.front->Lock(&r, &desc, 0, nullptr), DD_OK);
            std::memset(desc.lpSurface, int(rng() % 3), std::size_t(bits / 8) * 3);
            EXPECT_EQ(d.front->Unlock(nullptr), DD_OK);
        } else if (what == 2) {
            RECT from{0, 0, 8, 8};
            EXPECT_EQ(d.front->BltFast(DWORD(40 + rng() % 30), DWORD(60 + rng() % 20), d.offscreen,
                                       &from, 0),
                      DD_OK);
        } else if (what == 3) {
            HDC dc = nullptr;
            EXPECT_EQ(d.back->GetDC(&dc), DD_OK);
            d.Put(dc, d.Stamp(rng));
            EXPECT_EQ(d.back->ReleaseDC(dc), DD_OK);
            EXPECT_EQ(d.front->Flip(nullptr, 0), DD_OK);
        } else if (what == 4 && d.palette) {
            EXPECT_EQ(d.palette->SetEntries(0, 0, 256, Entries(int(rng() % 200)).data()), DD_OK);
        } else {
            // Every fourth stamp repeats the one before: it changes nothing.
            if (what % 4 != 0 || pixels.empty()) pixels = d.Stamp(rng);
            HDC dc = nullptr;
            EXPECT_EQ(d.front->GetDC(&dc), DD_OK);
            d.Put(dc, pixels);
            EXPECT_EQ(d.front->ReleaseDC(dc), DD_OK);
        }
        Look look{d.screen.Frames(), d.screen.PresentedPixels(), {}};
        if (lookNow) {
            look.screen.assign(d.screen.Screen().begin(), d.screen.Screen().end());
            EXPECT_EQ(look.screen, test::Converted(*d.front)) << "step " << step;
        }
        looks.push_back(std::move(look));
    }
    looks.push_back(Look{d.screen.Frames(),
                         d.screen.PresentedPixels(),
                         {d.screen.Screen().begin(), d.screen.Screen().end()}});
    EXPECT_EQ(looks.back().screen, test::Converted(*d.front));
    if (heard) {
        EXPECT_EQ(presents, d.screen.Frames() - first);
    }
    d.screen.OnPresent(nullptr);
    return looks;
}

class CollectedPresents : public ::testing::TestWithParam<int> {};

TEST_P(CollectedPresents, ShowAndCountWhatPresentsHeardOneByOneDo) {
    const std::vector<Look> unheard = Draw(GetParam(), false);
    const std::vector<Look> heard = Draw(GetParam(), true);
    ASSERT_EQ(unheard.size(), heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(unheard[i].frames, heard[i].frames) << "step " << i;
        ASSERT_EQ(unheard[i].pixels, heard[i].pixels) << "step " << i;
        ASSERT_TRUE(unheard[i].screen == heard[i].screen) << "step " << i;
    }
    EXPECT_GT(heard.back().frames, 1000u);
}

// Stamps go unheard, then an observer comes: it hears of every present from then on, and each
// time it looks, the screen is the front; after it goes, what follows is collected again.
TEST_P(CollectedPresents, AnObserverThatComesLaterHearsOfEveryPresent) {
    Drawing d(GetParam());
    d.Start();
    std::mt19937 rng(3);
    auto stamp = [&] {
        HDC dc = nullptr;
        ASSERT_EQ(d.front->GetDC(&dc), DD_OK);
        d.Put(dc, d.Stamp(rng));
        ASSERT_EQ(d.front->ReleaseDC(dc), DD_OK);
    };
    for (int i = 0; i < 200; ++i)
        stamp();
    const std::uint64_t before = d.screen.Frames();
    std::uint64_t heard = 0, wrong = 0;
    d.screen.OnPresent([&] {
        ++heard;
        if (heard + before != d.screen.Frames()) ++wrong;
        if (std::vector<std::uint32_t>(d.screen.Screen().begin(), d.screen.Screen().end()) !=
            test::Converted(*d.front))
            ++wrong;
    });
    for (int i = 0; i < 200; ++i)
        stamp();
    d.screen.OnPresent(nullptr);
    EXPECT_EQ(heard, d.screen.Frames() - before);
    EXPECT_GT(heard, 100u);
    EXPECT_EQ(wrong, 0u);
    for (int i = 0; i < 200; ++i)
        stamp();
    EXPECT_EQ(std::vector<std::uint32_t>(d.screen.Screen().begin(), d.screen.Screen().end()),
              test::Converted(*d.front));
}

// An observer from a frame on hears of the presents beyond it only, the first of them with the
// screen as the front shows it.
TEST_P(CollectedPresents, AnObserverFromAFrameOnHearsOfTheFramesBeyondIt) {
    Drawing d(GetParam());
    d.Start();
    const std::uint64_t from = d.screen.Frames() + 25;
    std::vector<std::uint64_t> heard;
    bool same = true;
    d.screen.OnPresent(
        [&] {
            heard.push_back(d.screen.Frames());
            same = same &&
                   std::vector<std::uint32_t>(d.screen.Screen().begin(), d.screen.Screen().end()) ==
                       test::Converted(*d.front);
        },
        from);
    for (int x = 0; x < 40; ++x) {
        HDC dc = nullptr;
        ASSERT_EQ(d.front->GetDC(&dc), DD_OK);
        SetPixel(dc, 100 + x, 100, RGB(255, 255, 255));
        ASSERT_EQ(d.front->ReleaseDC(dc), DD_OK);
    }
    d.screen.OnPresent(nullptr);
    ASSERT_EQ(d.screen.Frames(), from + 15);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t f = from + 1; f <= from + 15; ++f)
        expected.push_back(f);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(same);
}

INSTANTIATE_TEST_SUITE_P(Depths, CollectedPresents, ::testing::Values(8, 16, 24, 32),
                         [](const auto& depth) { return std::to_string(depth.param) + "bit"; });

} // namespace
