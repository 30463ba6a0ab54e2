// XScreenSaver.h - Vellium in the programs list of XScreenSaver's ~/.xscreensaver.
//
// The daemon and its settings program know only the hacks that the `programs` resource names:
// the user's ~/.xscreensaver when it has the resource, else the system's app-defaults. Entries
// are separated by "\n" inside the value, which runs on over lines ending in a backslash.
#pragma once

#include <string>

namespace app {

// The entry that runs Vellium on XScreenSaver's window.
constexpr const char* kXScreenSaverEntry = "\"Vellium\"  vellium --root";

// The text of ~/.xscreensaver with the entry added to its programs (a resource that is missing
// starts from the entries of `appDefaults`, the system's XScreenSaver resource file), every other
// line kept as it was. Answers `file` unchanged when an entry already runs vellium, enabled or
// not.
std::string AddToPrograms(const std::string& file, const std::string& appDefaults);

// --install-xscreensaver: adds the entry to the user's ~/.xscreensaver, keeping a copy of the
// file as it was in ~/.xscreensaver.vellium.bak. Answers the exit status and says what it did.
int InstallXScreenSaver();

} // namespace app
