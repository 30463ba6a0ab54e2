// Run.h - one run of the full-screen saver, as tools, benchmarks, fuzzers and tests start it:
// settings given as overrides, a data folder, a display mode, the headless screen and the clock
// chosen, then the saver's own window, made as the framework makes it, so that ScreenSaverProc's
// WM_CREATE starts the run and its tick timer's WM_TIMER drives it. An observer sees the start,
// the ticks and the presented frames; nothing of the start or the tick is written again here.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct RunMode {
    int width = 640, height = 480, bits = 8;
};

// What a run lets its owner see. Each call comes after the saver has handled the message.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // WM_CREATE is done: the run's objects stand and the tick timer is started.
    virtual void Started(HWND) {}
    // One tick of the tick timer is done.
    virtual void Ticked(HWND) {}
    // The headless screen has presented a frame, one after the first PresentsUnheard of the run
    // (which Run::Presents counts all the same, and which are collected without a call).
    virtual void Presented() {}
    virtual std::uint64_t PresentsUnheard() const { return 0; }
};

enum class RunClock { Virtual, Real, AsIs };
// Timer: the tick timer drives the run while Loop runs. Steps: the owner ticks with Tick, and no
// tick timer stays armed between two (a queue served meanwhile sees no tick).
enum class RunTicks { Timer, Steps };

struct RunOptions {
    // Values of [Configuration] that stand in for the settings file's (settings::SetOverride).
    std::vector<std::pair<std::string, std::string>> settings;
    // The data folder; empty: the settings' DataPath.
    std::string dataPath;
    // The folder of the settings file for the run (one without a file keeps the user's settings
    // out of it); empty: where the environment says.
    std::string settingsFolder;
    // The mode of the run, whatever the driver lists; without one the DisplayMode setting
    // chooses. With a mode the headless screen is one of its size, unless keepScreen.
    std::optional<RunMode> mode;
    bool keepScreen = false;
    // The preview role instead of the full screen: a child window filling this window.
    HWND previewParent = nullptr;
    RunClock clock = RunClock::Virtual;
    RunTicks ticks = RunTicks::Steps;
    // Every global back to its initial value first (and at the end); false leaves what the owner
    // set up before, and the end to the owner.
    bool reset = true;
    RunObserver* observer = nullptr;
};

// The saver's window procedure with the observer of the run in progress watching.
LRESULT ObservedSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The mode the run in progress asks for, or null: the DisplayMode setting chooses.
const RunMode* AskedMode();
void ResetRunGlobals();

// The renderer of a run alone, for rigs of the brush engine and the surfaces: a window of the
// mode's size with the default procedure, and the renderer's part of WM_CREATE (StartRenderer) in
// that mode; no drawing library, no run state, the clock and the screen as they stand. Answers
// the window.
HWND StartRendererRig(const RunMode& mode);

class Run {
  public:
    // Makes the window: when it answers, WM_CREATE has run (Window() is null if it failed).
    explicit Run(const RunOptions& options);
    // Without the saver's teardown, as a killed process ends: every global is reset (when the
    // options reset).
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    HWND Window() const { return hwnd_; }
    // Whether no other run has started since this one, so that the globals are still its own.
    bool Current() const;
    // One tick now, as the tick timer's WM_TIMER brings it.
    void Tick();
    // Ticks until drawState is `state`; answers the number of ticks, or -1 after `limit`.
    int TickUntil(int state, int limit = 1000);
    // The message loop, until Stop, or until the loop has nothing more to wait for. Answers
    // whether Stop ended it.
    bool Loop();
    // Ends Loop after the message in hand, with no tick timer left armed.
    void Stop();
    // Ends Loop after the message in hand and leaves the tick timer as it stands: the next Loop
    // goes on where this one ended, at the moments it would have had.
    void Pause();
    // The saver's teardown (what WM_DESTROY runs): the library stores Random.lst, the objects
    // are deleted.
    void CleanUp();
    // The frames the headless screen presented since the run's observer was set.
    std::uint64_t Presents() const;

  private:
    class ScopedSettingsFolder {
      public:
        explicit ScopedSettingsFolder(const std::string& folder);
        ~ScopedSettingsFolder();
        ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
        ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

      private:
        bool set_ = false;
        std::optional<std::string> old_;
    };

    ScopedSettingsFolder folder_;
    RunOptions options_;
    HWND hwnd_ = nullptr;
    bool stopped_ = false;
    std::uint64_t number_ = 0;
    std::uint64_t firstFrame_ = 0;
};

} // namespace host
