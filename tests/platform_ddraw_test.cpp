// The software DirectDraw: modes, surfaces, copies, flips and their pacing, lost surfaces,
// injected failures, and what reaches the display backend.
#include "platform/graphics/DDraw.h"

#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "tests/support/FlipChain.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const HWND kWindow = nullptr;
constexpr DWORD kExclusive = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_NOWINDOWCHANGES;
constexpr DWORD kNormal = DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES;

// The defaulted comparison lets whole lists of modes be compared in one expectation.
struct Mode {
    int width, height, bits;
    friend bool operator==(const Mode&, const Mode&) = default;
};

// Puts a rectangle into failure messages as left,top,right,bottom.
std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The headless screen, also recording what DirectDraw asks of it.
class RecordingScreen : public backend::Headless {
  public:
    using Headless::Headless;
    // Answers from a field, so a test can choose the rate that flips are paced by.
    int RefreshHz() const override { return hz; }
    void EnterExclusive(HWND hwnd, int width, int height, int bits) override {
        modes.push_back(Mode{width, height, bits});
        Headless::EnterExclusive(hwnd, width, height, bits);
    }
    void LeaveExclusive() override {
        ++leaves;
        Headless::LeaveExclusive();
    }
    // Notes the rectangle, then passes the call on, so that the base class still keeps the picture
    // that Screen() returns. Empty rectangles are noted too: a flip that changes nothing adds one.
    void Present(const px::PixelBuffer& front, const RECT& changed) override {
        presents.push_back(changed);
        Headless::Present(front, changed);
    }

    int hz = 60;
    std::vector<Mode> modes;
    // How often the display was given back. It stays 0 while a test merely changes from one
    // exclusive mode to another.
    int leaves = 0;
    std::vector<RECT> presents;
};

class DDrawTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK); }
    void TearDown() override {
        for (IDirectDrawSurface* s : offscreen)
            s->Release();
        if (back) back->Release();
        if (front) front->Release();
        if (palette) palette->Release();
        if (dd) dd->Release();
        platform::Reset();
    }

    // Exclusive full screen in the mode, with the flip chain in front and back.
    void TakeDisplay(int width, int height, int bits) {
        ASSERT_EQ(test::TakeFlipChain(dd, width, height, bits, &front, &back, kExclusive, kWindow),
                  DD_OK);
    }
    HRESULT CreateChain(IDirectDrawSurface** out, DWORD backs = 1) {
        return test::CreateFlipChain(dd, out, backs);
    }
    HRESULT CreateOffscreen(DWORD width, DWORD height, IDirectDrawSurface** out) {
        HRESULT hr = test::CreatePlainSurface(dd, int(width), int(height), out);
        if (hr == DD_OK) offscreen.push_back(*out);
        return hr;
    }
    IDirectDrawSurface* Offscreen(int width, int height) {
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(CreateOffscreen(DWORD(width), DWORD(height), &s), DD_OK);
        return s;
    }
    static void Fill(IDirectDrawSurface* s, const RECT& r, DWORD raw) {
        s->pixels->FillRaw(r, raw);
    }
    static DWORD Raw(IDirectDrawSurface* s, int x, int y) { return s->pixels->GetRaw(x, y); }
    // Copies r of src to the same place on the back surface.
    void CopyToBack(IDirectDrawSurface* src, RECT r) {
        ASSERT_EQ(back->BltFast(DWORD(r.left), DWORD(r.top), src, &r, 0), DD_OK);
    }
    // What the headless screen shows equals the front surface, converted.
    void ExpectScreenShowsFront() {
        const px::PixelBuffer& p = *front->pixels;
        ASSERT_EQ(screen.ModeWidth(), p.Width());
        int wrong = 0;
        for (int y = 0; y < p.Height(); ++y)
            for (int x = 0; x < p.Width(); ++x) {
                const COLORREF c = p.Decode(p.GetRaw(x, y));
                const std::uint32_t rgb = (std::uint32_t(GetRValue(c)) << 16) |
                                          (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
                if (screen.Screen()[std::size_t(y) * std::size_t(p.Width()) + std::size_t(x)] !=
                    rgb)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }

    // The largest mode offered is this size. As a member it outlives TearDown, so DirectDraw can
    // still call it while the display is being given back there.
    RecordingScreen screen{1280, 1024, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawPalette* palette = nullptr;
    // Holds one reference for each surface made through CreateOffscreen. A test that releases such
    // a surface itself must take it off the list.
    std::vector<IDirectDrawSurface*> offscreen;
};

// ---- Display modes ---------------------------------------------------------------------------

struct ModeListCase {
    // The screen's own size, and the sizes expected for it in the order in which they must be
    // enumerated.
    int screenWidth, screenHeight;
    std::vector<std::pair<int, int>> sizes;
    // GoogleTest finds this by its name and uses it to print the parameter; without it a failure
    // would show the raw bytes.
    friend void PrintTo(const ModeListCase& c, std::ostream* os) {
        *os << c.screenWidth << "x" << c.screenHeight;
    }
};

// Does not build on DDrawTest, because each case needs a screen of its own size in place before
// DirectDraw is created.
class EnumModesTest : public ::testing::TestWithParam<ModeListCase> {};

// The context is the vector given to EnumDisplayModes. Answering DDENUMRET_OK asks for the next
// mode, so the whole list is gathered.
HRESULT CollectMode(DDSURFACEDESC* desc, void* context) {
    static_cast<std::vector<Mode>*>(context)->push_back(
        Mode{int(desc->dwWidth), int(desc->dwHeight), int(desc->ddpfPixelFormat.dwRGBBitCount)});
    return DDENUMRET_OK;
}

// Builds the expected list with the depths running fastest: a 1024 x 768 screen has three sizes
// and so twelve modes, the first four all 640 x 480. The vectors are compared whole, so a wrong
// order fails as well as a missing mode.
TEST_P(EnumModesTest, SizeBySizeThenDepthByDepth) {
    platform::Reset();
    RecordingScreen screen(GetParam().screenWidth, GetParam().screenHeight, 32);
    backend::Set(&screen);
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    std::vector<Mode> got;
    ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &got, CollectMode), DD_OK);
    std::vector<Mode> want;
    for (auto [w, h] : GetParam().sizes)
        for (int bits : {8, 16, 24, 32})
            want.push_back(Mode{w, h, bits});
    EXPECT_EQ(got, want);
    dd->Release();
    platform::Reset();
}

// For 3840 x 2160 the half, third and quarter are 1920 x 1080, 1280 x 720 and 960 x 540, while a
// fifth, 768 x 432, is too low. For 2560 x 1440 the half fits and a third is not whole. The half
// of 1366 x 768 is too low as well, so that screen adds just its own size. On 600 x 400 no classic
// size fits, which leaves the screen's size alone.
INSTANTIATE_TEST_SUITE_P(
    Screens, EnumModesTest,
    ::testing::Values(
        ModeListCase{1280, 1024, {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}}},
        ModeListCase{1024, 768, {{640, 480}, {800, 600}, {1024, 768}}},
        ModeListCase{
            1600,
            1200,
            {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}}},
        // A shape that no classic size has comes also at the whole fractions of the screen that
        // are no smaller than 640 x 480, in order of width and height among the classic sizes.
        ModeListCase{1366, 768, {{640, 480}, {800, 600}, {1024, 768}, {1366, 768}}},
        ModeListCase{1920,
                     1080,
                     {{640, 480},
                      {800, 600},
                      {960, 540},
                      {1024, 768},
                      {1152, 864},
                      {1280, 1024},
                      {1920, 1080}}},
        ModeListCase{
            1921,
            1081, // no whole half
            {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1921, 1081}}},
        ModeListCase{2560,
                     1440,
                     {{640, 480},
                      {800, 600},
                      {1024, 768},
                      {1152, 864},
                      {1280, 720},
                      {1280, 1024},
                      {2560, 1440}}},
        ModeListCase{3840,
                     2160,
                     {{640, 480},
                      {800, 600},
                      {960, 540},
                      {1024, 768},
                      {1152, 864},
                      {1280, 720},
                      {1280, 1024},
                      {1920, 1080},
                      {3840, 2160}}},
        ModeListCase{600, 400, {{600, 400}}}));

// Cancels at the third mode, after storing it. The enumeration still answers DD_OK, as being
// stopped by the callback is not an error.
HRESULT StopAfterThree(DDSURFACEDESC* desc, void* context) {
    auto* seen = static_cast<std::vector<DDSURFACEDESC>*>(context);
    seen->push_back(*desc);
    return seen->size() == 3 ? DDENUMRET_CANCEL : DDENUMRET_OK;
}

TEST_F(DDrawTest, EnumDisplayModesDescribesEachModeAndStopsWhenCancelled) {
    std::vector<DDSURFACEDESC> seen;
    ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &seen, StopAfterThree), DD_OK);
    ASSERT_EQ(seen.size(), 3u);
    // Depths run 8, 16, 24 within a size, so the second entry is 640 x 480 at 16 bits. Its masks
    // give five bits to red, six to green and five to blue.
    const DDSURFACEDESC& highColour = seen[1];
    EXPECT_EQ(highColour.dwWidth, 640u);
    EXPECT_EQ(highColour.dwHeight, 480u);
    EXPECT_TRUE(highColour.dwFlags & DDSD_PIXELFORMAT);
    EXPECT_EQ(highColour.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(highColour.ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_EQ(highColour.ddpfPixelFormat.dwGBitMask, 0x07E0u);
    EXPECT_EQ(highColour.ddpfPixelFormat.dwBBitMask, 0x001Fu);
    EXPECT_EQ(highColour.dwRefreshRate, 60u);
}

TEST_F(DDrawTest, SetDisplayModeTakesOnlyListedModesAtTheExclusiveLevel) {
    // The size and depth are valid here; the level alone is the reason for the refusal.
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 16), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd->SetCooperativeLevel(kWindow, kExclusive), DD_OK);
    EXPECT_EQ(dd->SetDisplayMode(1600, 1200, 16), DDERR_INVALIDMODE); // larger than the screen
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 4), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(700, 500, 8), DDERR_INVALIDMODE);
    // A refused mode must not reach the screen, or the display would change although the caller
    // was told that it had not.
    EXPECT_TRUE(screen.modes.empty());
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 16), DD_OK);
    EXPECT_EQ(dd->SetDisplayMode(1280, 1024, 32), DD_OK);
    EXPECT_EQ(screen.modes, (std::vector<Mode>{{800, 600, 16}, {1280, 1024, 32}}));
    EXPECT_EQ(dd->RestoreDisplayMode(), DD_OK);
    // Two modes were set, but the display is given back once.
    EXPECT_EQ(screen.leaves, 1);
}

TEST_F(DDrawTest, CooperativeLevelNeedsExactlyOneOfNormalAndExclusiveFullScreen) {
    // Each of these lacks one half of the exclusive full-screen pair, mixes normal with a part of
    // it, or asks for nothing. The flags are streamed out to tell which one failed.
    for (DWORD flags : {0u, DDSCL_EXCLUSIVE, DDSCL_FULLSCREEN, DDSCL_NORMAL | DDSCL_EXCLUSIVE,
                        DDSCL_NORMAL | DDSCL_FULLSCREEN})
        EXPECT_EQ(dd->SetCooperativeLevel(kWindow, flags), DDERR_INVALIDPARAMS) << flags;
    for (DWORD flags : {0x15u, 0x11u, 0x0Cu, 0x08u})
        EXPECT_EQ(dd->SetCooperativeLevel(kWindow, flags), DD_OK) << flags;
}

// ---- Surfaces --------------------------------------------------------------------------------

TEST_F(DDrawTest, FlipChainAndOffscreenSurfacesTakeTheModesFormat) {
    TakeDisplay(800, 600, 16);
    IDirectDrawSurface* canvas = Offscreen(800, 600);
    ASSERT_NE(canvas, nullptr);
    // None of the three was given a format: the chain and the plain surface both take theirs from
    // the mode.
    for (IDirectDrawSurface* s : {front, back, canvas}) {
        DDSURFACEDESC desc;
        ASSERT_EQ(s->GetSurfaceDesc(&desc), DD_OK);
        EXPECT_EQ(desc.dwWidth, 800u);
        EXPECT_EQ(desc.dwHeight, 600u);
        // 800 pixels of two bytes need 1600 bytes. A row may be longer, so callers must step by
        // lPitch and not by the width.
        EXPECT_GE(desc.lPitch, 1600);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);
    }
    DDSURFACEDESC desc;
    front->GetSurfaceDesc(&desc);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(desc.dwBackBufferCount, 1u);
    back->GetSurfaceDesc(&desc);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    canvas->GetSurfaceDesc(&desc);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN);

    IDirectDrawSurface* second = nullptr;
    // The first chain still exists, and there can be just one primary at a time. The caller's
    // pointer stays null.
    EXPECT_EQ(CreateChain(&second), DDERR_PRIMARYSURFACEALREADYEXISTS);
    EXPECT_EQ(second, nullptr);
}

TEST_F(DDrawTest, WithoutAModeSurfacesTakeTheScreensDepth) {
    platform::Reset();
    RecordingScreen highColour(1024, 768, 16);
    // A 16-bit screen in place of the fixture's 32-bit one, so that the depth found below can come
    // from nowhere but the screen in use.
    backend::Set(&highColour);
    IDirectDrawSurface* s = Offscreen(10, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixels->Bits(), 16);
    s->Release();
    // The surface has just been released, and TearDown would release whatever is still listed.
    offscreen.clear();
    // The local screen is destroyed when the test returns, before TearDown runs, so the fixture's
    // screen has to be back in use by then.
    backend::Set(&screen);
}

TEST_F(DDrawTest, FlipChainCreationRules) {
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(CreateChain(&s), DDERR_NOEXCLUSIVEMODE); // flipping needs the display
    ASSERT_EQ(dd->SetCooperativeLevel(kWindow, kExclusive), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
    // A chain has exactly one back buffer; none and two are both refused.
    EXPECT_EQ(CreateChain(&s, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(CreateChain(&s, 2), DDERR_INVALIDPARAMS);
    // The front's pixels exist by the time this allocation fails, so the creation has to undo a
    // half-built chain.
    faults::Inject(faults::Op::Alloc, E_OUTOFMEMORY, 1, 1); // the back buffer's pixels
    EXPECT_EQ(CreateChain(&s), DDERR_OUTOFMEMORY);
    EXPECT_EQ(s, nullptr);
    // If the failed attempt had left its primary registered, this call would answer
    // DDERR_PRIMARYSURFACEALREADYEXISTS.
    ASSERT_EQ(CreateChain(&front), DD_OK); // nothing of the failed one stayed
    EXPECT_EQ(front->pixels->Width(), 640);
}

struct SizeCase {
    DWORD width, height;
    HRESULT result;
};

TEST_F(DDrawTest, OffscreenSizesAreBounded) {
    // There is a limit on each side and another on the whole. 20000 breaks the first. 16000 x
    // 16000 passes it, but at the screen's 32 bits would need 1,024,000,000 bytes, and so is
    // refused as out of memory.
    const SizeCase cases[] = {
        {0, 10, DDERR_INVALIDPARAMS},      {10, 0, DDERR_INVALIDPARAMS},
        {20000, 10, DDERR_INVALIDPARAMS},  {0xFFFFFFFFu, 1, DDERR_INVALIDPARAMS},
        {16000, 16000, DDERR_OUTOFMEMORY}, {1, 1, DD_OK}};
    for (const SizeCase& c : cases) {
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(CreateOffscreen(c.width, c.height, &s), c.result) << c.width << "x" << c.height;
        EXPECT_EQ(s != nullptr, c.result == DD_OK);
    }
}

TEST_F(DDrawTest, ReleasingThePrimaryFreesItsBackAndAllowsANewPrimary) {
    TakeDisplay(640, 480, 8);
    // AddRef answers the new count, so the third reference is the one taken on this line; the next
    // line gives it back.
    EXPECT_EQ(back->AddRef(), 3u); // the primary's own reference and GetAttachedSurface's
    EXPECT_EQ(back->Release(), 2u);
    // Releasing the primary also drops its reference on the back, which leaves one. That is why
    // the back's own release below reaches 0.
    EXPECT_EQ(front->Release(), 0u); // the back survives through the caller's reference
    // Keeps TearDown from releasing it again; the same holds for back below.
    front = nullptr;
    DDSURFACEDESC desc;
    EXPECT_EQ(back->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(back->Release(), 0u);
    back = nullptr;
    ASSERT_EQ(CreateChain(&front), DD_OK);
}

// ---- Copies ----------------------------------------------------------------------------------

struct KeyCase {
    int bits;
    DWORD key;      // as given to SetColorKey
    DWORD keyPixel; // the raw pixel it stands for
    // A pixel that must be copied. Some differ from the key's pixel in one bit, such as 0xFE from
    // 0xFF, so a comparison that is not exact would skip them.
    DWORD other;
    friend void PrintTo(const KeyCase& c, std::ostream* os) {
        *os << c.bits << " bits, key " << std::hex << c.key;
    }
};

class KeyedBltTest : public DDrawTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyedBltTest, SkipsSourcePixelsEqualToTheKey) {
    const KeyCase& c = GetParam();
    TakeDisplay(640, 480, c.bits);
    IDirectDrawSurface* hand = Offscreen(4, 2);
    // The second row holds the same pixels reversed, so the skipped columns differ between the
    // rows and reading the wrong source row shows up.
    const DWORD pattern[4] = {c.keyPixel, c.other, c.keyPixel, 1};
    for (int x = 0; x < 4; ++x) {
        hand->pixels->PutRaw(x, 0, pattern[x]);
        hand->pixels->PutRaw(x, 1, pattern[3 - x]);
    }
    DDCOLORKEY key{c.key, c.key};
    ASSERT_EQ(hand->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // Differs from the pixels of the source in each case, so a skipped pixel can be told from a
    // copied one.
    const DWORD ground = 2;
    Fill(back, RECT{0, 0, 640, 480}, ground);

    // The first row should read 2, other, 2, 1 on the back, and the second 1, 2, other, 2.
    ASSERT_EQ(back->BltFast(10, 20, hand, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const DWORD src = pattern[y == 0 ? x : 3 - x];
            EXPECT_EQ(Raw(back, 10 + x, 20 + y), src == c.keyPixel ? ground : src) << x << "," << y;
        }
    RECT one{1, 0, 2, 1};
    ASSERT_EQ(back->BltFast(100, 100, hand, &one, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(Raw(back, 100, 100), c.other);
    RECT keyOnly{0, 0, 1, 1};
    ASSERT_EQ(back->BltFast(101, 100, hand, &keyOnly, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(Raw(back, 101, 100), c.keyPixel); // without the flag the key is copied too
    // The rectangle was one pixel wide, so the neighbour must still hold the ground.
    EXPECT_EQ(Raw(back, 102, 100), ground);
}

// Some keys have more bits than the pixel. The extra ones do not count: 0x1FFFF at 16 bits matches
// 0xFFFF, and 0xFFFFFFFF at 32 bits matches 0xFFFFFF, the top byte being no part of the colour.
INSTANTIATE_TEST_SUITE_P(Depths, KeyedBltTest,
                         ::testing::Values(KeyCase{8, 0xFF, 0xFF, 0x17},
                                           KeyCase{8, 0xFFFFFFFFu, 0xFF, 0xFE},
                                           KeyCase{16, 0xFFFF, 0xFFFF, 0xF800},
                                           KeyCase{16, 0x1FFFF, 0xFFFF, 0x00FF},
                                           KeyCase{24, 0xFFFFFF, 0xFFFFFF, 0x00FFFE},
                                           KeyCase{32, 0xFFFFFF, 0xFFFFFF, 0xFEFFFF},
                                           KeyCase{32, 0xFFFFFFFFu, 0xFFFFFF, 0x123456}));

TEST_F(DDrawTest, KeyedCopyFromASurfaceWithoutKeyFails) {
    TakeDisplay(640, 480, 16);
    IDirectDrawSurface* src = Offscreen(2, 2);
    // Asking for a keyed copy without a key is an error; it does not fall back to a plain copy.
    EXPECT_EQ(back->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
    DDCOLORKEY key{5, 5};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    DDSURFACEDESC desc;
    src->GetSurfaceDesc(&desc);
    // The descriptor tells that a key is set through a flag, and the key's value has meaning just
    // while that flag is there.
    EXPECT_TRUE(desc.dwFlags & DDSD_CKSRCBLT);
    EXPECT_EQ(desc.ddckCKSrcBlt.dwColorSpaceLowValue, 5u);
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK); // removes it
    EXPECT_EQ(back->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
}

TEST_F(DDrawTest, BltFastDoesNotClip) {
    TakeDisplay(640, 480, 32);
    IDirectDrawSurface* src = Offscreen(50, 40);
    Fill(src, RECT{0, 0, 50, 40}, 0x123456);
    struct Case {
        DWORD x, y;
        RECT r;
    };
    // In turn: too wide, too high, starting left of or above the source, empty, reversed, and then
    // three that leave the destination: 591 + 50 is 641, 441 + 40 is 481, and 0xFFFFFFF0 + 50
    // wraps to 34 in 32 bits, which would seem to fit if the sum were not guarded.
    const Case cases[] = {
        {0, 0, {0, 0, 51, 40}},   {0, 0, {0, 0, 50, 41}},   {0, 0, {-1, 0, 10, 10}},
        {0, 0, {0, -1, 10, 10}},  {0, 0, {10, 10, 10, 20}}, {0, 0, {10, 10, 5, 20}},
        {591, 0, {0, 0, 50, 40}}, {0, 441, {0, 0, 50, 40}}, {0xFFFFFFF0u, 0, {0, 0, 50, 40}},
    };
    for (const Case& c : cases) {
        // A copy, because the call takes a pointer to a RECT that is not const and the cases are
        // const.
        RECT r = c.r;
        EXPECT_EQ(back->BltFast(c.x, c.y, src, &r, 0), DDERR_INVALIDPARAMS) << Text(c.r);
    }
    // A new surface is all 0, so any pixel of 0x123456 in the outer columns would come from a copy
    // that was refused but had already written something.
    for (int y = 0; y < 480; ++y)
        ASSERT_EQ(Raw(back, 639, y) | Raw(back, 0, y), 0u);
    // 590 + 50 is 640 and 440 + 40 is 480: the right and bottom edges are exclusive, so touching
    // them is allowed.
    EXPECT_EQ(back->BltFast(590, 440, src, nullptr, 0), DD_OK); // exactly fits
    EXPECT_EQ(Raw(back, 639, 479), 0x123456u);
}

TEST_F(DDrawTest, BltFastWithinOneSurfaceCopiesAsIfThroughABuffer) {
    TakeDisplay(640, 480, 8);
    IDirectDrawSurface* s = Offscreen(6, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            s->pixels->PutRaw(x, y, DWORD(10 * y + x + 1));
    // Moves a 5 x 2 block one pixel right and one down over itself, so source and destination
    // share most of their pixels.
    RECT r{0, 0, 5, 2};
    ASSERT_EQ(s->BltFast(1, 1, s, &r, 0), DD_OK);
    // The last row must receive 11 to 15, the middle row as it was before the copy. Going from top
    // to bottom in place would have overwritten them with 1 to 5 by then.
    const DWORD want[3][6] = {{1, 2, 3, 4, 5, 6}, {11, 1, 2, 3, 4, 5}, {21, 11, 12, 13, 14, 15}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Raw(s, x, y), want[y][x]) << x << "," << y;
}

TEST_F(DDrawTest, ASurfaceWithItsDCOutOrLockedRefusesCopiesAndFlips) {
    TakeDisplay(640, 480, 16);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    HDC dc = nullptr;
    ASSERT_EQ(back->GetDC(&dc), DD_OK);
    HDC second = nullptr;
    EXPECT_EQ(back->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(back->BltFast(0, 0, canvas, nullptr, 0), DDERR_SURFACEBUSY);
    // The call goes to the front, but its back has a DC out, and exchanging the contents would
    // pull the pixels from under that DC.
    EXPECT_EQ(front->Flip(nullptr, 0), DDERR_SURFACEBUSY);
    DDSURFACEDESC desc;
    EXPECT_EQ(back->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(back->ReleaseDC(dc), DD_OK);
    // The first release ended the DC, so the same handle no longer belongs to the surface.
    EXPECT_EQ(back->ReleaseDC(dc), DDERR_INVALIDPARAMS);

    RECT part{10, 20, 30, 40};
    ASSERT_EQ(canvas->Lock(&part, &desc, 0, nullptr), DD_OK);
    EXPECT_EQ(static_cast<BYTE*>(desc.lpSurface),
              canvas->pixels->Row(20) + 10 * 2); // the rectangle's first pixel
    // The pitch is that of the whole surface even when a part is locked, so stepping by it from
    // the first pixel reaches the same column in the next row.
    EXPECT_EQ(desc.lPitch, canvas->pixels->Pitch());
    // Here the locked surface is the source: copies are refused from a busy surface as well as
    // into one.
    EXPECT_EQ(back->BltFast(0, 0, canvas, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(canvas->GetDC(&dc), DDERR_SURFACEBUSY);
    EXPECT_EQ(canvas->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(canvas->Unlock(nullptr), DD_OK);
    EXPECT_EQ(canvas->Unlock(nullptr), DDERR_NOTLOCKED);
    // The same call as the refused ones above, now accepted, so the refusals left no state behind.
    EXPECT_EQ(back->BltFast(0, 0, canvas, nullptr, 0), DD_OK);
}

TEST_F(DDrawTest, SurfaceDCDrawsIntoTheSurfacesPixels) {
    TakeDisplay(640, 480, 16);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    HDC dc = nullptr;
    ASSERT_EQ(canvas->GetDC(&dc), DD_OK);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    // SetPixel answers the colour really stored. White has all bits set in each part, so it comes
    // through the 16-bit format unrounded and reads as 0xFFFF below.
    EXPECT_EQ(SetPixel(dc, 3, 4, RGB(255, 255, 255)), RGB(255, 255, 255));
    ASSERT_EQ(canvas->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(Raw(canvas, 3, 4), 0xFFFFu);
}

// ---- Flips and their pacing ------------------------------------------------------------------

TEST_F(DDrawTest, FlipSwapsFrontAndBackContents) {
    TakeDisplay(640, 480, 16);
    Fill(front, RECT{0, 0, 640, 480}, 0x1111);
    Fill(back, RECT{0, 0, 640, 480}, 0x2222);
    // The two interface pointers keep their roles, and the pixels change places beneath them:
    // front now reads 0x2222 and back 0x1111.
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(Raw(front, 5, 5), 0x2222u);
    EXPECT_EQ(Raw(back, 5, 5), 0x1111u);
    // A flip is asked of the front, and a named target must be the other surface of the chain.
    // Naming the back does the same as passing null.
    EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(front->Flip(front, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(front->Flip(back, 0), DD_OK);
    EXPECT_EQ(Raw(front, 5, 5), 0x1111u);
}

class FlipPacingTest : public DDrawTest, public ::testing::WithParamInterface<int> {};

TEST_P(FlipPacingTest, EachFlipWaitsForTheNextRefresh) {
    const int hz = GetParam();
    // Set before the display is taken, so the chain is never paced by the default of 60.
    screen.hz = hz;
    TakeDisplay(640, 480, 8);
    const std::uint64_t start = clk::NowMs();
    // Two seconds of flips show that rounding does not add up. At 60 Hz the refreshes fall at 17,
    // 34, 50 and so on up to 1000 for the sixtieth, while adding 17 ms each time would reach 1020.
    for (int n = 1; n <= 2 * hz; ++n) {
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        // Refreshes fall at whole milliseconds, rounded up: n periods after a refresh.
        ASSERT_EQ(clk::NowMs() - start,
                  (std::uint64_t(n) * 1000 + std::uint64_t(hz) - 1) / std::uint64_t(hz))
            << n;
    }
    // All three rates divide 2000 ms evenly after 2 * hz periods, so the last flip lands on the
    // same time in each.
    EXPECT_EQ(clk::NowMs() - start, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FlipPacingTest, ::testing::Values(60, 75, 50));

TEST_F(DDrawTest, ALateFlipWaitsOnlyForTheNextRefresh) {
    TakeDisplay(640, 480, 8);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(clk::NowMs(), 17u);
    // A flip that comes late skips the refreshes it has missed and takes the next one, at 50,
    // keeping to the original grid instead of starting a new period at 37.
    clk::Advance(20); // 37: the refresh at 34 has gone by
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(clk::NowMs(), 50u);
    // 50 + 17 is 67, the fourth refresh (66.67 rounded up). A flip made exactly on a refresh goes
    // through without waiting.
    clk::Advance(17); // 67, a refresh itself
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(clk::NowMs(), 67u);
    clk::Advance(33); // 100, a refresh, with the one at 84 gone by
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(clk::NowMs(), 100u);
    // Far from the start the grid still holds: refresh 304 is at 5067 and 305 at 5084, so a flip
    // at 5068 has to wait 16 ms.
    clk::Advance(4968); // 5068, just after a refresh
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(clk::NowMs(), 5084u);
}

// ---- Lost surfaces ---------------------------------------------------------------------------

TEST_F(DDrawTest, TheNormalLevelLosesEverySurfaceUntilRestoredInTheirMode) {
    TakeDisplay(800, 600, 16);
    IDirectDrawSurface* canvas = Offscreen(800, 600);
    // A value other than 0 in all three, so that the check after the restore can tell lost
    // contents from kept ones.
    for (IDirectDrawSurface* s : {front, back, canvas})
        Fill(s, RECT{0, 0, 800, 600}, 0x5555);
    ASSERT_EQ(dd->SetCooperativeLevel(kWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    EXPECT_EQ(front->IsLost(), DD_OK); // from one exclusive level to another loses nothing

    ASSERT_EQ(dd->SetCooperativeLevel(kWindow, kNormal), DD_OK);
    // Going to the normal level also gives the display back, which changes the mode under the
    // surfaces and so loses them.
    EXPECT_EQ(screen.leaves, 1);
    for (IDirectDrawSurface* s : {front, back, canvas})
        EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    HDC dc = nullptr;
    DDSURFACEDESC desc;
    // The answer is DDERR_SURFACELOST for each operation, which tells a caller to restore and draw
    // again.
    EXPECT_EQ(back->BltFast(0, 0, canvas, nullptr, 0), DDERR_SURFACELOST);
    EXPECT_EQ(front->Flip(nullptr, 0), DDERR_SURFACELOST);
    EXPECT_EQ(canvas->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(canvas->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACELOST);

    // Back to full screen as after a refused password: the desktop's depth is not the mode's.
    ASSERT_EQ(dd->SetCooperativeLevel(kWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    // Regaining the exclusive level brings back no mode. The screen is at 32 bits and the surfaces
    // are 16, so they cannot be restored until the mode is set again.
    EXPECT_EQ(front->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(canvas->Restore(), DDERR_WRONGMODE);
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 16), DD_OK);
    // Restoring the front restores the back with it: the loop below finds the back usable although
    // nobody restored it by itself.
    EXPECT_EQ(front->Restore(), DD_OK);
    EXPECT_EQ(canvas->Restore(), DD_OK);
    for (IDirectDrawSurface* s : {front, back, canvas}) {
        EXPECT_EQ(s->IsLost(), DD_OK);
        EXPECT_EQ(Raw(s, 400, 300), 0u); // restored surfaces keep no pixels
    }
    EXPECT_EQ(back->BltFast(0, 0, canvas, nullptr, 0), DD_OK);
    EXPECT_EQ(front->Flip(nullptr, 0), DD_OK);
}

TEST_F(DDrawTest, AModeChangeLosesSurfacesAndThePrimaryNeedsItsSize) {
    TakeDisplay(800, 600, 16);
    IDirectDrawSurface* canvas = Offscreen(800, 600);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(canvas->IsLost(), DDERR_SURFACELOST);
    // The depth is right, but a primary covers the whole screen, and this one is still 800 x 600.
    EXPECT_EQ(front->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(canvas->Restore(), DD_OK); // off-screen surfaces need only the depth
    EXPECT_EQ(canvas->Restore(), DD_OK); // and restoring one that is not lost changes nothing
    // Giving up the mode is a mode change too, so the canvas that was just restored is lost again.
    ASSERT_EQ(dd->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(canvas->IsLost(), DDERR_SURFACELOST);
}

TEST_F(DDrawTest, ReleasingTheDirectDrawObjectGivesTheDisplayBack) {
    TakeDisplay(640, 480, 8);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    // The count reaches 0 while three surfaces exist, so they hold no reference on the object.
    // They stay valid to call and release, but are lost.
    EXPECT_EQ(dd->Release(), 0u);
    dd = nullptr;
    EXPECT_EQ(screen.leaves, 1);
    EXPECT_EQ(canvas->IsLost(), DDERR_SURFACELOST);
    // No object is left to restore into. Which error comes back is left open here.
    EXPECT_NE(canvas->Restore(), DD_OK);
}

// ---- Injected failures -----------------------------------------------------------------------

struct InjectionCase {
    // Becomes part of the test's name, so it may hold nothing but letters, digits and underscores.
    const char* name;
    faults::Op op;
    // Calls the operation once and answers its result.
    std::function<HRESULT(DDrawTest&, IDirectDrawSurface* canvas)> call;
    // True when the failed call left nothing behind.
    std::function<bool(DDrawTest&, IDirectDrawSurface* canvas)> unchanged;
};

class InjectionTest : public DDrawTest,
                      public ::testing::WithParamInterface<std::tuple<InjectionCase, HRESULT>> {
  public:
    // Static because the list is needed when the tests are registered, before any fixture exists.
    static std::vector<InjectionCase> Cases();
};

// The cases are built without a fixture and their lambdas capture nothing, so what they create is
// kept here. Each test must clear these first, since the check for a failed call looks for null.
IDirectDraw* g_created = nullptr;
IDirectDrawSurface* g_surface = nullptr;
IDirectDrawPalette* g_palette = nullptr;
HDC g_dc = nullptr;
const PALETTEENTRY g_entries[256] = {};

std::vector<InjectionCase> InjectionTest::Cases() {
    using T = DDrawTest;
    using S = IDirectDrawSurface*;
    // The checks rely on the state the test sets up: the back filled with 3, the canvas with 9,
    // and the clock at 0. A back still reading 3 was not copied to, and a front still at 0 with
    // the clock unmoved was neither flipped nor waited for. One recorded mode is the one that
    // TakeDisplay set.
    return {
        {"DirectDrawCreate", faults::Op::DirectDrawCreate,
         [](T&, S) { return DirectDrawCreate(nullptr, &g_created, nullptr); },
         [](T&, S) { return g_created == nullptr; }},
        {"SetCooperativeLevel", faults::Op::SetCooperativeLevel,
         [](T& t, S) { return t.dd->SetCooperativeLevel(kWindow, kNormal); },
         [](T& t, S) { return t.front->IsLost() == DD_OK && t.screen.leaves == 0; }},
        {"SetDisplayMode", faults::Op::SetDisplayMode,
         [](T& t, S) { return t.dd->SetDisplayMode(800, 600, 8); },
         [](T& t, S) { return t.front->IsLost() == DD_OK && t.screen.modes.size() == 1; }},
        {"CreateSurface", faults::Op::CreateSurface,
         [](T& t, S) {
             // Goes through the fixture's helper, so the surface made by the second call is listed
             // and TearDown releases it. The test body therefore cleans up the other globals but
             // not this one.
             HRESULT hr = t.CreateOffscreen(8, 8, &g_surface);
             return hr;
         },
         [](T&, S) { return g_surface == nullptr; }},
        {"CreatePalette", faults::Op::CreatePalette,
         [](T& t, S) { return t.dd->CreatePalette(0x44, g_entries, &g_palette, nullptr); },
         [](T&, S) { return g_palette == nullptr; }},
        {"SetPalette", faults::Op::SetPalette, [](T& t, S c) { return c->SetPalette(t.palette); },
         [](T&, S c) { return c->attachedPalette == nullptr; }},
        {"GetDC", faults::Op::SurfaceGetDC, [](T&, S c) { return c->GetDC(&g_dc); },
         [](T&, S c) { return g_dc == nullptr && c->dc == nullptr; }},
        {"BltFast", faults::Op::BltFast,
         [](T& t, S c) { return t.back->BltFast(0, 0, c, nullptr, 0); },
         [](T& t, S) { return t.back->pixels->GetRaw(0, 0) == 3; }},
        {"Flip", faults::Op::Flip, [](T& t, S) { return t.front->Flip(nullptr, 0); },
         [](T& t, S) { return t.front->pixels->GetRaw(0, 0) == 0 && clk::NowMs() == 0; }},
        {"Lock", faults::Op::Lock,
         [](T&, S c) {
             DDSURFACEDESC desc;
             return c->Lock(nullptr, &desc, 0, nullptr);
         },
         [](T&, S c) { return !c->locked; }},
        {"Restore", faults::Op::Restore,
         [](T& t, S c) {
             // Part of the call, so the surface is lost before each attempt; setting the mode
             // already in force is enough for that. The injected answer belongs to Restore and is
             // not used up here.
             t.dd->SetDisplayMode(640, 480, 8); // loses everything
             return c->Restore();
         },
         [](T&, S c) { return c->IsLost() == DDERR_SURFACELOST; }},
        {"SetColorKey", faults::Op::SetColorKey,
         [](T&, S c) {
             DDCOLORKEY key{7, 7};
             return c->SetColorKey(DDCKEY_SRCBLT, &key);
         },
         [](T&, S c) { return !c->hasColorKey; }},
    };
}

TEST_P(InjectionTest, TheInjectedAnswerComesBackAndNothingHappens) {
    const auto& [c, answer] = GetParam();
    g_created = nullptr, g_surface = nullptr, g_palette = nullptr, g_dc = nullptr;
    TakeDisplay(640, 480, 8);
    // Made for the SetPalette case, which needs a palette that already exists when the failure is
    // injected.
    ASSERT_EQ(dd->CreatePalette(0x44, g_entries, &palette, nullptr), DD_OK);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    Fill(canvas, RECT{0, 0, 640, 480}, 9);
    Fill(back, RECT{0, 0, 640, 480}, 3);

    // Must come after all the preparation: creating the chain, the palette and the canvas uses the
    // same operations and would take the one answer meant for the call below.
    faults::Inject(c.op, answer);
    EXPECT_EQ(c.call(*this, canvas), answer);
    // Has to be checked before the next line, whose call succeeds and does change the state.
    EXPECT_TRUE(c.unchanged(*this, canvas));
    EXPECT_EQ(c.call(*this, canvas), DD_OK) << "only one answer was injected";

    // Undoes what the successful second call made, depending on the case: an object, a palette, a
    // DC or a lock.
    if (g_created) g_created->Release();
    if (g_palette) g_palette->Release();
    if (g_dc) canvas->ReleaseDC(g_dc);
    if (canvas->locked) canvas->Unlock(nullptr);
}

// Twelve operations with three answers each make 36 tests. E_FAIL stands for an error with no
// special meaning to a caller.
INSTANTIATE_TEST_SUITE_P(Operations, InjectionTest,
                         ::testing::Combine(::testing::ValuesIn(InjectionTest::Cases()),
                                            ::testing::Values(DDERR_WASSTILLDRAWING,
                                                              DDERR_SURFACELOST, E_FAIL)),
                         [](const auto& param) {
                             // Joins the two parts into names such as FlipBusy or LockLost.
                             const HRESULT hr = std::get<1>(param.param);
                             const char* answer = hr == DDERR_WASSTILLDRAWING ? "Busy"
                                                  : hr == DDERR_SURFACELOST   ? "Lost"
                                                                              : "Failed";
                             return std::string(std::get<0>(param.param).name) + answer;
                         });

TEST_F(DDrawTest, FailedAllocationsFailTheSurface) {
    TakeDisplay(640, 480, 8);
    // The injected value serves just to make the allocation fail. The caller sees
    // DDERR_OUTOFMEMORY, not the 1.
    faults::Inject(faults::Op::Alloc, 1);
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(CreateOffscreen(10, 10, &s), DDERR_OUTOFMEMORY);
    EXPECT_EQ(s, nullptr);
    // The failure was for one allocation, so the same request now succeeds.
    EXPECT_EQ(CreateOffscreen(10, 10, &s), DD_OK);
}

// ---- Presentation ----------------------------------------------------------------------------

TEST_F(DDrawTest, AfterTwoFramesOfTheSameEditsOnlyTheChangeIsPresented) {
    TakeDisplay(640, 480, 32);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    const RECT all{0, 0, 640, 480};
    Fill(canvas, all, 0x2D2D2D);

    // The erase: the whole canvas into each buffer in turn.
    CopyToBack(canvas, all);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), all);
    CopyToBack(canvas, all);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    // The buffer now shown holds the same pixels as the one before it. The flip is still
    // presented, with an empty rectangle.
    EXPECT_TRUE(IsRectEmpty(&screen.presents.back())) << Text(screen.presents.back());
    ExpectScreenShowsFront();

    // A stroke: a small box of the canvas changes and is copied into each buffer in turn.
    const std::uint64_t before = screen.PresentedPixels();
    const RECT box{100, 100, 110, 104};
    Fill(canvas, box, 0xFFFFFF);
    // One pixel more on each side is copied than was changed. The rim equals what is on the
    // screen, so the rectangle presented must shrink back to the box: it comes from comparing
    // pixels, not from the area copied.
    RECT grown = box;
    InflateRect(&grown, 1, 1);
    CopyToBack(canvas, grown);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), box) << Text(screen.presents.back());
    CopyToBack(canvas, grown);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_TRUE(IsRectEmpty(&screen.presents.back())) << Text(screen.presents.back());
    // 10 x 4 pixels, counted once over two flips: the second buffer receives the same edit, which
    // the screen already shows.
    EXPECT_EQ(screen.PresentedPixels() - before, 40u);
    ExpectScreenShowsFront();

    // A hand drawn into one buffer and moved in the next frame: what it left is shown again.
    IDirectDrawSurface* hand = Offscreen(5, 5);
    Fill(hand, RECT{0, 0, 5, 5}, 0x0000FF);
    ASSERT_EQ(back->BltFast(300, 300, hand, nullptr, 0), DD_OK);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{300, 300, 305, 305}));
    // This buffer never held the hand, but the screen does show it at 300. The next present must
    // therefore cover the old place as well as the new one at 310, and the single rectangle around
    // both takes in the gap between them.
    CopyToBack(canvas, RECT{300, 300, 305, 305});
    ASSERT_EQ(back->BltFast(310, 300, hand, nullptr, 0), DD_OK);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{300, 300, 315, 305}));
    ExpectScreenShowsFront();
    EXPECT_EQ(screen.Frames(), screen.presents.size());
}

TEST_F(DDrawTest, DrawingIntoTheFrontPresentsOnlyWhatChanged) {
    TakeDisplay(640, 480, 16);
    IDirectDrawSurface* banner = Offscreen(20, 4);
    Fill(banner, RECT{0, 0, 20, 4}, 0xF800);
    ASSERT_EQ(front->BltFast(30, 40, banner, nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{0, 0, 640, 480})); // the first present shows all
    // Drawing into the front needs no flip to be seen: the copy itself presents, and here just the
    // new banner's 20 x 4 pixels.
    ASSERT_EQ(front->BltFast(60, 40, banner, nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{60, 40, 80, 44}));

    HDC dc = nullptr;
    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    SetPixel(dc, 7, 9, RGB(0, 255, 0));
    SetPixel(dc, 12, 10, RGB(0, 255, 0));
    const std::size_t presents = screen.presents.size();
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    ASSERT_EQ(screen.presents.size(), presents + 1); // at the release, not per pixel
    // The smallest rectangle around both pixels. Right and bottom are exclusive, so x = 12 gives
    // 13 and y = 10 gives 11.
    EXPECT_EQ(screen.presents.back(), (RECT{7, 9, 13, 11}));

    DDSURFACEDESC desc;
    RECT part{100, 100, 120, 110};
    ASSERT_EQ(front->Lock(&part, &desc, 0, nullptr), DD_OK);
    // The pointer starts at the locked rectangle's corner, so index 3 is x = 100 + 3. Just that
    // pixel is presented at the unlock, not the whole locked part.
    static_cast<WORD*>(desc.lpSurface)[3] = 0x001F;
    ASSERT_EQ(front->Unlock(nullptr), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{103, 100, 104, 101}));

    // Writing what is already shown presents nothing.
    ASSERT_EQ(front->BltFast(60, 40, banner, nullptr, 0), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{103, 100, 104, 101}));
    ExpectScreenShowsFront();
}

TEST_F(DDrawTest, RandomFramesKeepTheScreenEqualToTheFront) {
    TakeDisplay(640, 480, 16);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    // A fixed start makes the run the same each time, so a failing frame can be reproduced.
    std::uint32_t state = 12345;
    auto next = [&state](int n) {
        state = state * 1103515245u + 12345u;
        // Drops the low eight bits, which repeat after short periods in a generator of this kind.
        return int((state >> 8) % std::uint32_t(n));
    };
    for (int frame = 0; frame < 60; ++frame) {
        for (int edit = 0; edit < 3; ++edit) {
            const int x = next(620), y = next(460);
            // Right is at most 619 + 1 + 19 = 639 and bottom at most 479, so BltFast accepts each
            // rectangle. Braces evaluate their values from left to right, which keeps the order of
            // the random draws fixed.
            const RECT r{x, y, x + 1 + next(20), y + 1 + next(20)};
            Fill(canvas, r, DWORD(next(0x10000)));
            // Each edit goes into the current back buffer alone, so the two buffers drift apart
            // and a flip may also bring older pixels back to the screen.
            CopyToBack(canvas, r);
        }
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        ExpectScreenShowsFront();
        // Stops at the first bad frame, as the later ones would most likely repeat the same
        // difference.
        if (HasFailure()) FAIL() << "frame " << frame;
    }
}

TEST_F(DDrawTest, PaletteEntriesTakeEffectOnTheScreenAtOnce) {
    TakeDisplay(640, 480, 8);
    PALETTEENTRY entries[256] = {};
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr),
              DD_OK);
    ASSERT_EQ(back->SetPalette(palette), DD_OK);
    ASSERT_EQ(front->SetPalette(palette), DD_OK);
    IDirectDrawSurface* canvas = Offscreen(640, 480);
    ASSERT_EQ(canvas->SetPalette(palette), DD_OK);

    DDSURFACEDESC desc;
    RECT pixel{3, 4, 4, 5};
    ASSERT_EQ(front->Lock(&pixel, &desc, 0, nullptr), DD_OK);
    *static_cast<BYTE*>(desc.lpSurface) = 7;
    ASSERT_EQ(front->Unlock(nullptr), DD_OK);
    // The assignment yields the variable itself, so its address can be taken in the same
    // expression.
    ASSERT_EQ(front->Lock(&(pixel = RECT{5, 4, 6, 5}), &desc, 0, nullptr), DD_OK);
    *static_cast<BYTE*>(desc.lpSurface) = 255;
    ASSERT_EQ(front->Unlock(nullptr), DD_OK);
    // Index 7 is in the pixel, but its entry is still black. The index is row 4, column 3 of a
    // screen 640 wide.
    EXPECT_EQ(screen.Screen()[4 * 640 + 3], 0u);

    const PALETTEENTRY red{255, 0, 0, 0}, green{0, 255, 0, 0}, blue{0, 0, 255, 0};
    ASSERT_EQ(palette->SetEntries(0, 7, 1, &red), DD_OK);
    // A changed entry can alter pixels anywhere, so the whole front is presented, without any
    // drawing or flip.
    EXPECT_EQ(screen.presents.back(), (RECT{0, 0, 640, 480}));
    EXPECT_EQ(screen.Screen()[4 * 640 + 3], 0xFF0000u);
    ASSERT_EQ(palette->SetEntries(0, 0, 1, &green), DD_OK); // entries 0 and 255 are usable
    ASSERT_EQ(palette->SetEntries(0, 255, 1, &blue), DD_OK);
    // The rest of the front holds index 0, so the corner turns green with entry 0.
    EXPECT_EQ(screen.Screen()[0], 0x00FF00u);
    EXPECT_EQ(screen.Screen()[4 * 640 + 5], 0x0000FFu);
    EXPECT_EQ(screen.Screen()[4 * 640 + 3], 0xFF0000u);
    ExpectScreenShowsFront();

    // Entries 250 to 256 would be needed, one past the last. Such a range is refused whole and not
    // cut short.
    EXPECT_EQ(palette->SetEntries(0, 250, 7, entries), DDERR_INVALIDPARAMS);
    PALETTEENTRY read[2];
    // Reads entries 6 and 7, so read[1] is the one made red above.
    ASSERT_EQ(palette->GetEntries(0, 6, 2, read), DD_OK);
    EXPECT_EQ(read[1].peRed, 255);
}

TEST_F(DDrawTest, SurfacesWithoutAPaletteConvertThroughTheScreensPalette) {
    TakeDisplay(640, 480, 8);
    IDirectDrawSurface* image = Offscreen(16, 16); // a hand image: never given a palette
    PALETTEENTRY entries[256] = {};
    entries[200] = PALETTEENTRY{255, 255, 255, 0};
    ASSERT_EQ(dd->CreatePalette(0x44, entries, &palette, nullptr), DD_OK);
    ASSERT_EQ(front->SetPalette(palette), DD_OK);
    // Encode looks for the nearest colour: the other entries are black, so a near white goes to
    // 200.
    EXPECT_EQ(image->pixels->Encode(RGB(250, 250, 250)), 200u);
    const PALETTEENTRY white{255, 255, 255, 0};
    ASSERT_EQ(palette->SetEntries(0, 3, 1, &white), DD_OK); // a new drawing's palette
    // The image follows the palette's new entries at once. Entries 3 and 200 are now equally near,
    // and the lower index is taken.
    EXPECT_EQ(image->pixels->Encode(RGB(250, 250, 250)), 3u);
    EXPECT_EQ(front->SetPalette(nullptr), DD_OK);
    EXPECT_EQ(image->pixels->GetPalette(), nullptr); // back to the default palette
}

TEST_F(DDrawTest, ARestoredFrontIsPresentedWhole) {
    TakeDisplay(640, 480, 32);
    Fill(back, RECT{0, 0, 640, 480}, 0x808080);
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    // The size and depth are unchanged, but setting the mode again still loses the surfaces.
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32), DD_OK);
    EXPECT_EQ(screen.presents.size(), 1u); // nothing is shown of lost surfaces
    // Restoring the front presents it by itself, and whole, so the old grey does not stay on the
    // screen.
    ASSERT_EQ(front->Restore(), DD_OK);
    EXPECT_EQ(screen.presents.back(), (RECT{0, 0, 640, 480}));
    ExpectScreenShowsFront();
    // The restored pixels are 0, so the screen is black where 0x808080 was shown before.
    EXPECT_EQ(screen.Screen()[0], 0u);
}

} // namespace
