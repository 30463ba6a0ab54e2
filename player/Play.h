// Play.h - vellium --play FILE.rdr: the player window, without a word of its toolkit here, so that
// the program's main stays free of it.
#pragma once

#include <string>

namespace player {

// Opens the window on the display the environment names and plays `file` until the window is
// closed. Answers the process's exit status: 0, or 1 when no display can be reached.
int PlayMain(int& argc, char** argv, const std::string& file);

} // namespace player
