/*
 * Runs saver playback on a Stage, one drawing tick per call, with each start replacing the stage,
 * the headless screen and the file list.
 */
#include "tests/support/SaverRun.h"

#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "playback/Driver.h"

namespace test {

SaverRun::~SaverRun() {
    stage_.reset();
}

void SaverRun::Start(const std::string& configuration, int width, int height, int bits) {
    data.Settings(configuration);
    StartAsIs(width, height, bits);
}

void SaverRun::StartAsIs(int width, int height, int bits) {
    // The old stage must go first: its destructor resets all globals, which would wipe what the
    // new stage's constructor had just set up.
    stage_.reset();
    stage_ = std::make_unique<Stage>(width, height, bits, true, false);
    // A screen of the mode's size: the software driver then offers the mode whatever it is.
    backend::DefaultHeadless() = backend::Headless(width, height, 32);
    // Created after the stage, whose constructor resets the globals.
    pFileList = new CFileList();
    InitRunState();
}

void SaverRun::CleanUp() {
    ::CleanUp();
}

void SaverRun::Tick() {
    DrawingTick(stage_->hwnd);
}

int SaverRun::TickUntil(int state, int limit) {
    // The state is tested after each tick, so at least one tick runs even if drawState already
    // matches.
    for (int i = 1; i <= limit; ++i) {
        Tick();
        if (drawState == state) return i;
    }
    return -1;
}

} // namespace test
