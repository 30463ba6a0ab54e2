// One run of the saver as tools and tests start it: the mode it asks for, the settings it gives
// over the file's, its settings folder, the observer's view of the start, the ticks and the
// frames, and the tick timer of a run ticked in steps.
#include "host/Run.h"

#include "base/DisplayModes.h"
#include "base/Settings.h"
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::RenderFileBuilder;

std::string ShortDrawing() {
    return RenderFileBuilder::Plain(320, 240)
        .SetColor(0, 0x00000080)
        .Stroke({{10, 10}, {300, 10}})
        .Stroke({{10, 20}, {300, 200}})
        .Bytes();
}

// The tick timer's messages that a queue served for `ms` of the clock would bring.
int TickTimerMessages(std::uint64_t ms) {
    clk::Advance(ms);
    int ticks = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        if (msg.wParam == kTickTimer) ++ticks;
    return ticks;
}

struct HostRunTest : ::testing::Test {
    void TearDown() override { ResetAllGlobals(); }
    test::DataFolder data;
};

TEST_F(HostRunTest, TheAskedModeIsTheRunsWhateverTheDriverLists) {
    // 320 x 200 is below what the enumeration offers; the others are offered too.
    const host::RunMode modes[] = {{320, 200, 8}, {640, 480, 32}, {1024, 768, 16}};
    for (const host::RunMode& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "x" +
                     std::to_string(mode.bits));
        host::RunOptions options;
        options.mode = mode;
        host::Run run(options);
        ASSERT_NE(run.Window(), nullptr);
        ASSERT_NE(pCurrentMode, nullptr);
        EXPECT_EQ(pCurrentMode->iWidth, mode.width);
        EXPECT_EQ(pCurrentMode->iHeight, mode.height);
        EXPECT_EQ(pCurrentMode->iBitDepth, mode.bits);
        EXPECT_EQ(backend::DefaultHeadless().ScreenWidth(), mode.width);
        EXPECT_EQ(backend::DefaultHeadless().ScreenHeight(), mode.height);
        RECT client;
        GetClientRect(run.Window(), &client);
        EXPECT_EQ(client, (RECT{0, 0, mode.width, mode.height}));
    }
}

TEST_F(HostRunTest, TheGivenSettingsStandInForTheFilesUntilTheRunEnds) {
    const std::string other = data.tmp.File("other/");
    std::filesystem::create_directories(other);
    data.Settings("HideHand=0\nSpeed=10\n");
    {
        host::RunOptions options;
        options.settings = {{"HideHand", "1"}, {"speed", "70"}};
        options.dataPath = other;
        options.mode = host::RunMode{};
        host::Run run(options);
        EXPECT_EQ(strDataPath, other) << "the library reads the given data folder";
        EXPECT_EQ(settings::ReadInt(settings::HideHand), 1);
        EXPECT_EQ(settings::ReadInt(settings::Speed), 70);
    }
    EXPECT_EQ(settings::ReadText(settings::DataPath), data.Path());
    EXPECT_EQ(settings::ReadInt(settings::HideHand), 0);
    EXPECT_EQ(settings::ReadInt(settings::Speed), 10);
}

TEST_F(HostRunTest, ASettingsFolderHoldsTheRunsSettingsAndTheEnvironmentComesBack) {
    const std::string before = std::getenv("VELLIUM_CONFIG_DIR");
    const std::string folder = data.tmp.File("run-settings");
    const std::string art = data.tmp.File("run-art/");
    std::filesystem::create_directories(art);
    test::WriteFile(folder + "/Vellium.ini", "[Configuration]\nDataPath=" + art + "\n");
    {
        host::RunOptions options;
        options.settingsFolder = folder;
        options.mode = host::RunMode{};
        host::Run run(options);
        EXPECT_EQ(strDataPath, art);
        EXPECT_EQ(std::getenv("VELLIUM_CONFIG_DIR"), folder);
    }
    EXPECT_EQ(std::getenv("VELLIUM_CONFIG_DIR"), before);
}

TEST_F(HostRunTest, OnlyARunOfTheTimerKeepsItsTickTimerArmed) {
    data.Put("a.rdr", ShortDrawing());
    const struct Case {
        host::RunTicks ticks;
        bool armed;
    } cases[] = {{host::RunTicks::Steps, false}, {host::RunTicks::Timer, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armed ? "timer" : "steps");
        host::RunOptions options;
        options.mode = host::RunMode{};
        options.ticks = c.ticks;
        host::Run run(options);
        EXPECT_EQ(TickTimerMessages(1000) > 0, c.armed) << "after WM_CREATE";
        run.Tick();
        EXPECT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(TickTimerMessages(1000) > 0, c.armed) << "after a tick";
    }
}

// Notes what the observer is told, and stops the run once the drawing has ended.
struct Notes : host::RunObserver {
    void Started(HWND) override { events.push_back("start"); }
    void Ticked(HWND) override {
        events.push_back("tick");
        if (drawState == DS_PAUSING) run->Stop();
    }
    void Presented() override { ++frames; }
    host::Run* run = nullptr;
    std::vector<std::string> events;
    int frames = 0;
};

TEST_F(HostRunTest, TheObserverSeesTheStartThenEveryTickAndTheFramesUntilStop) {
    data.Put("a.rdr", ShortDrawing());
    data.Settings("HideHand=0\nRandomOrder=0\n");
    Notes notes;
    host::RunOptions options;
    options.mode = host::RunMode{};
    options.ticks = host::RunTicks::Timer;
    options.observer = &notes;
    host::Run run(options);
    notes.run = &run;
    ASSERT_EQ(notes.events, std::vector<std::string>{"start"});
    EXPECT_TRUE(run.Loop()) << "ended by Stop";
    EXPECT_EQ(drawState, DS_PAUSING);
    ASSERT_GE(notes.events.size(), 3u) << "the start, the drawing's start and its strokes";
    for (std::size_t i = 1; i < notes.events.size(); ++i)
        EXPECT_EQ(notes.events[i], "tick");
    EXPECT_GT(notes.frames, 0) << "the hand's frames";
    EXPECT_EQ(TickTimerMessages(1000), 0) << "Stop leaves no tick timer armed";
}

TEST_F(HostRunTest, AnOlderRunEndingLeavesTheNewerRunsObserver) {
    data.Put("a.rdr", ShortDrawing());
    Notes older, newer;
    // Neither resets: the older one's end would reset the newer one's run too.
    host::RunOptions options;
    options.mode = host::RunMode{};
    options.reset = false;
    options.observer = &older;
    auto first = std::make_unique<host::Run>(options);
    options.observer = &newer;
    host::Run second(options);
    first.reset();
    second.Tick();
    EXPECT_EQ(newer.events.back(), "tick");
    EXPECT_EQ(older.events, std::vector<std::string>{"start"});
}

} // namespace
