// HeadlessRun.h - the saver without a screen: one drawing on the headless backend, at full speed
// on the virtual clock, with the final screen and a few frames written as PNG pictures.
#pragma once

#include "platform/scrnsave/ScrnSave.h"

namespace app {

// Runs the full-screen role until the first drawing is finished, writes the pictures into a new
// folder and prints their paths. Answers the exit status.
int RunHeadless(const scrnsave::Options& options);

} // namespace app
