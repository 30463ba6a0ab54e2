// FirstRun.h - the user's data folder filled with the shipped drawings the first time it is used.
#pragma once

#include <string>

namespace app {

// The shipped data folder: share/vellium beside the installed program, else, for a program run
// from its build folder, data/ of the source tree that the build's CMakeCache.txt names; empty
// when neither holds drawings.
std::string ShippedDataFolder();

// When the settings name no data folder (the user's is meant) and that folder holds no drawing
// yet, copies the shipped files it lacks and the saver reads (drawings, preview.bmp,
// settings.html) into it from the shipped data folder, or from `shipped`. Answers the number of
// files copied.
int FillUserDataFolder();
int FillUserDataFolder(const std::string& shipped);

} // namespace app
