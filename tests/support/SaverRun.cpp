#include "tests/support/SaverRun.h"

namespace test {

SaverRun::~SaverRun() {
    End();
}

void SaverRun::Start(const std::string& configuration, int width, int height, int bits) {
    data.Settings(configuration);
    StartAsIs(width, height, bits);
}

void SaverRun::StartAsIs(int width, int height, int bits) {
    End();
    host::RunOptions options;
    options.mode = host::RunMode{width, height, bits};
    run_ = std::make_unique<host::Run>(options);
    stage_ = std::make_unique<Stage>(run_->Window());
}

void SaverRun::End() {
    stage_.reset();
    run_.reset();
}

void SaverRun::CleanUp() {
    run_->CleanUp();
}

void SaverRun::Tick() {
    run_->Tick();
}

int SaverRun::TickUntil(int state, int limit) {
    return run_->TickUntil(state, limit);
}

} // namespace test
