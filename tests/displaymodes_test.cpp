// The display mode list: captions, the acceptance rule and order, FindMode, the desktop mode.
#include "base/DisplayModes.h"

#include "host/ResetAll.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/system/Faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a headless screen of another size in place for one test.
struct ScopedScreen {
    // The member screen is built before the constructor body runs, so Set receives a finished
    // object. Create this before anything in the test asks for modes.
    ScopedScreen(int width, int height, int bits) : screen(width, height, bits) {
        backend::Set(&screen);
    }
    // Members are destroyed after this body. The globals are reset while this screen is still in
    // place, and the backend then lets go of it before it dies, so no pointer to a dead screen
    // remains.
    ~ScopedScreen() {
        ResetAllGlobals();
        backend::Set(nullptr);
    }
    backend::Headless screen;
};

// Resetting on both sides keeps the global list and pCurrentMode from leaking between tests,
// whatever order they run in.
struct DisplayModesTest : ::testing::Test {
    DisplayModesTest() { ResetAllGlobals(); }
    ~DisplayModesTest() override { ResetAllGlobals(); }

    // Reports one mode to the list as the driver would.
    static void Report(DWORD width, DWORD height, DWORD bits) {
        // Only the three fields the rule looks at are filled in. The context argument is null, so
        // the callback has to reach the list through GetDisplayModeList.
        DDSURFACEDESC desc;
        desc.dwWidth = width;
        desc.dwHeight = height;
        desc.ddpfPixelFormat.dwRGBBitCount = bits;
        // A rejected mode must answer DDENUMRET_OK as well, because the other answer,
        // DDENUMRET_CANCEL, would end the driver's enumeration early.
        EXPECT_EQ(EnumModesCallback(&desc, nullptr), DDENUMRET_OK);
    }
    // A slot can hold a null entry, so the pointer is checked before its caption is read.
    static std::vector<std::string> Captions() {
        std::vector<std::string> out;
        CDisplayModeList* list = GetDisplayModeList();
        for (int i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetMode(i) ? list->GetMode(i)->strCaption : "<empty>");
        return out;
    }
};

TEST_F(DisplayModesTest, CaptionsNameTheSizeAndTheDepth) {
    // Depths 24 and 32 share the words True Color and differ only in the number. A depth without a
    // name, such as 4 or 15, still gets a caption, with the text (null) in place of the name.
    const struct {
        int w, h, bits;
        const char* caption;
    } cases[] = {
        {640, 480, 8, "640x480 - 256 Colors (8-bit)"},
        {800, 600, 16, "800x600 - High Color (16-bit)"},
        {1024, 768, 24, "1024x768 - True Color (24-bit)"},
        {1280, 1024, 32, "1280x1024 - True Color (32-bit)"},
        {640, 480, 4, "640x480 - (null)"},
        {640, 480, 15, "640x480 - (null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeModeCaption(c.w, c.h, c.bits), c.caption);
        CDisplayMode mode(c.w, c.h, c.bits, false);
        EXPECT_EQ(mode.strCaption, c.caption);
    }
}

TEST_F(DisplayModesTest, TheCallbackKeepsUsableModesInTheDriversOrder) {
    GetDisplayModeList();
    // Of these seven reports four stay. 320x240 and 640x400 are below the 640x480 minimum, and
    // 640x480 at 32 bits is over the limit of 24. The rest keep the order in which they were
    // reported.
    Report(320, 240, 8);
    Report(640, 480, 8);
    Report(640, 480, 16);
    Report(640, 480, 32);
    Report(640, 400, 8);
    Report(800, 600, 24);
    Report(1024, 768, 16);
    EXPECT_EQ(Captions(), (std::vector<std::string>{
                              "640x480 - 256 Colors (8-bit)", "640x480 - High Color (16-bit)",
                              "800x600 - True Color (24-bit)", "1024x768 - High Color (16-bit)"}));
    CDisplayModeList* list = GetDisplayModeList();
    // The default mark goes to 640x480 at 8 bits, which happens to be entry 0 here.
    EXPECT_TRUE(list->GetMode(0)->bDefault);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(list->GetMode(i)->bDefault) << i;
    EXPECT_EQ(list->GetMode(2)->iWidth, 800);
    EXPECT_EQ(list->GetMode(2)->iHeight, 600);
    EXPECT_EQ(list->GetMode(2)->iBitDepth, 24);

    // FindMode compares the whole caption exactly. A difference in case, a doubled space or an
    // empty caption counts as no match, and the default entry is the answer then.
    EXPECT_EQ(list->FindMode("800x600 - True Color (24-bit)"), list->GetMode(2));
    EXPECT_EQ(list->FindMode(""), list->GetMode(0));
    EXPECT_EQ(list->FindMode("800x600 - true color (24-bit)"), list->GetMode(0));
    EXPECT_EQ(list->FindMode("800x600 -  True Color (24-bit)"), list->GetMode(0));
}

// Sizes and depths are compared as unsigned numbers: a "negative" value is huge.
TEST_F(DisplayModesTest, TheAcceptanceRuleComparesUnsigned) {
    GetDisplayModeList();
    // The first three miss a limit by one: width 639, height 479, depth 25. DWORD(-8) is
    // 4294967288, far above 24, so it is refused too.
    Report(639, 480, 8);
    Report(640, 479, 8);
    Report(640, 480, 25);
    Report(640, 480, DWORD(-8));
    // DWORD(-640) is 4294966656, which passes the test for at least 640, while the caption prints
    // it as signed, hence -640x480. Depth 0 passes as well, because the depth has an upper limit
    // but no lower one.
    Report(DWORD(-640), 480, 8);
    Report(640, 480, 0);
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"-640x480 - 256 Colors (8-bit)", "640x480 - (null)"}));
}

TEST_F(DisplayModesTest, FindModeWithoutADefaultEntryFindsNothingUnlisted) {
    CDisplayModeList* list = GetDisplayModeList();
    // Neither report is 640x480 at 8 bits, so no entry carries the default mark and a failed
    // search has nothing to fall back on. Callers must be ready for null.
    Report(800, 600, 16);
    Report(640, 480, 16);
    EXPECT_EQ(list->FindMode("640x480 - High Color (16-bit)"), list->GetMode(1));
    EXPECT_EQ(list->FindMode("640x480 - 256 Colors (8-bit)"), nullptr);
    EXPECT_EQ(list->FindMode(""), nullptr);
}

TEST_F(DisplayModesTest, EnumerationListsWhatTheScreenCanShowUpToTwentyFourBits) {
    EnumerateDisplayModes();
    std::vector<std::string> expected;
    // Five sizes times three depths give 15 entries, depth changing fastest. The screen itself
    // runs at 32 bits, yet no 32-bit entry appears.
    for (const char* size : {"640x480", "800x600", "1024x768", "1152x864", "1280x1024"})
        for (const char* depth :
             {" - 256 Colors (8-bit)", " - High Color (16-bit)", " - True Color (24-bit)"})
            expected.push_back(std::string(size) + depth);
    EXPECT_EQ(Captions(), expected);

    // Refilled, not appended to.
    EnumerateDisplayModes();
    EXPECT_EQ(Captions(), expected);
}

TEST_F(DisplayModesTest, ALargerScreenAddsItsOwnShapeAtItsSizeAndHalfOfIt) {
    ScopedScreen screen(1920, 1080, 16);
    EnumerateDisplayModes();
    const std::vector<std::string> captions = Captions();
    // Seven sizes times three depths: the five usual ones plus 1920x1080 and its half, 960x540.
    // The sizes are sorted, so 960x540 is third and starts at index 2 * 3 = 6, and 1920x1080 is
    // seventh and starts at 18.
    ASSERT_EQ(captions.size(), 21u);
    EXPECT_EQ(captions[3], "800x600 - 256 Colors (8-bit)");
    EXPECT_EQ(captions[6], "960x540 - 256 Colors (8-bit)");
    EXPECT_EQ(captions[8], "960x540 - True Color (24-bit)");
    EXPECT_EQ(captions[9], "1024x768 - 256 Colors (8-bit)");
    EXPECT_EQ(captions[18], "1920x1080 - 256 Colors (8-bit)");
    EXPECT_EQ(captions[20], "1920x1080 - True Color (24-bit)");
    EXPECT_EQ(GetDisplayModeList()->FindMode("960x540 - High Color (16-bit)"),
              GetDisplayModeList()->GetMode(7));
    EXPECT_EQ(GetDisplayModeList()->FindMode("")->strCaption, "640x480 - 256 Colors (8-bit)");
    ASSERT_NE(GetDisplayModeList()->GetDesktopMode(), nullptr);
    EXPECT_EQ(GetDisplayModeList()->GetDesktopMode()->strCaption,
              "1920x1080 - High Color (16-bit)");
}

TEST_F(DisplayModesTest, TheDesktopModeStandsApartFromTheEntries) {
    CDisplayModeList* list = GetDisplayModeList();
    // The desktop mode is available before any enumeration and is not counted as an entry.
    CDisplayMode* desktop = list->GetDesktopMode();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->strCaption, "1280x1024 - True Color (32-bit)");
    EXPECT_EQ(desktop->iWidth, 1280);
    EXPECT_EQ(desktop->iBitDepth, 32);
    EXPECT_FALSE(desktop->bDefault);
    EXPECT_EQ(list->GetCount(), 0);

    EnumerateDisplayModes();
    EXPECT_EQ(list->GetCount(), 15);
    // The desktop's 32-bit caption is not among the entries, so the search ends at the default,
    // entry 0, and not at the desktop mode.
    EXPECT_EQ(list->FindMode("1280x1024 - True Color (32-bit)"), list->GetMode(0));
    // RemoveAll drops the entries but leaves the desktop mode and the list object at the same
    // addresses, so pointers to those two outlive a refill. Pointers to entries do not.
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetDesktopMode(), desktop);
    EXPECT_EQ(GetDisplayModeList(), list);
}

TEST_F(DisplayModesTest, WithoutDirectDrawTheListStaysEmpty) {
    // An entry is put in first to show that the old entries go even when DirectDraw cannot be
    // created. The default goes with them, so FindMode answers null.
    GetDisplayModeList()->AddMode(640, 480, 8, true);
    faults::Inject(faults::Op::DirectDrawCreate, E_FAIL);
    EnumerateDisplayModes();
    EXPECT_EQ(GetDisplayModeList()->GetCount(), 0);
    EXPECT_EQ(GetDisplayModeList()->FindMode("640x480 - 256 Colors (8-bit)"), nullptr);
}

TEST_F(DisplayModesTest, AnEntryThatCouldNotBeMadeIsSkipped) {
    CDisplayModeList* list = GetDisplayModeList();
    list->AddMode(800, 600, 16, false);
    // Given without a count, the fault hits a single allocation: the first AddMode below fails and
    // the second succeeds.
    faults::Inject(faults::Op::Alloc, E_OUTOFMEMORY);
    list->AddMode(640, 480, 8, true);
    list->AddMode(640, 480, 8, true);
    // The failed entry still takes up a slot, as a null at index 1. Loops over the list must check
    // for it, as FindMode does here when it passes over the slot to reach the default at index 2.
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetMode(1), nullptr);
    EXPECT_EQ(list->FindMode(""), list->GetMode(2));
    EXPECT_EQ(list->FindMode("800x600 - High Color (16-bit)"), list->GetMode(0));
}

TEST_F(DisplayModesTest, ResetForgetsTheListAndTheCurrentMode) {
    GetDisplayModeList()->AddMode(640, 480, 8, true);
    // pCurrentMode points at an entry the list holds, so a reset has to clear both, or the pointer
    // would outlive its entry.
    pCurrentMode = GetDisplayModeList()->GetMode(0);
    ResetDisplayModeGlobals();
    EXPECT_EQ(pCurrentMode, nullptr);
    EXPECT_EQ(GetDisplayModeList()->GetCount(), 0);
}

} // namespace
