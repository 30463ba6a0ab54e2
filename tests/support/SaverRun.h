// SaverRun.h - runs of the full-screen saver's playback for tests that go through whole drawings:
// a data folder, and for each run a fresh host::Run ticked in steps (every global reset, the
// virtual clock, the saver's WM_CREATE in a display mode on a headless screen of its size). The
// display is taken at the first tick, as the saver takes it.
#pragma once

#include "host/Run.h"
#include "platform/Types.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Stage.h"

#include <cstddef>
#include <memory>
#include <string>

namespace test {

class SaverRun {
  public:
    SaverRun() = default;
    ~SaverRun();
    SaverRun(const SaverRun&) = delete;
    SaverRun& operator=(const SaverRun&) = delete;

    // A new run with these [Configuration] lines and this display mode, on a headless screen of
    // the mode's size; the previous run ends without its teardown, as a killed process would.
    void Start(const std::string& configuration = "", int width = 640, int height = 480,
               int bits = 8);
    // The same with the settings file as it stands.
    void StartAsIs(int width = 640, int height = 480, int bits = 8);
    // The saver's teardown: the library stores Random.lst, the objects are deleted.
    void CleanUp();
    // Ends the run without its teardown, as a killed process would: every global is reset.
    void End();
    void Tick();
    // Ticks until drawState is `state`; answers the number of ticks, or -1 after `limit`.
    int TickUntil(int state, int limit = 1000);
    HWND Window() const { return run_ ? run_->Window() : nullptr; }
    // The paper of the run in progress.
    Stage& GetStage() { return *stage_; }

    DataFolder data;

  private:
    std::unique_ptr<host::Run> run_;
    std::unique_ptr<Stage> stage_;
};

} // namespace test
