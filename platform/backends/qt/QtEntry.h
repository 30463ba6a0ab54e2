// QtEntry.h - the Qt backend's entry in the table of backends (platform/backends/Backends.h).
//
// It is available when the environment names a display for Qt: an X server through $DISPLAY
// (unless Qt is told another platform, or Wayland's display is named too), a Wayland display,
// or any platform named in $QT_QPA_PLATFORM. Qt ends the process when it cannot reach the display
// it was told of, so the X server is looked at first, and a fatal message of Qt's ends the
// program with status 1 and a line that says which display could not be reached. The backend it
// makes owns the QApplication, which it makes first, and shows the dialogs as Qt widgets.
#pragma once

#include "platform/backends/Backends.h"

namespace backend {

bool QtAvailable();
std::unique_ptr<DisplayBackend> CreateQt(int& argc, char** argv, Presentation presentation);

inline constexpr Entry kQtEntry{"qt", QtAvailable, CreateQt};

} // namespace backend
