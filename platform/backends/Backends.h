// Backends.h - the display backends a program can run on, in one table.
//
// Each entry names a backend that shows on a real screen, tells whether the environment names a
// display for it, and makes it. The first available entry is the one to use; when none is (or the
// program was built without any), the run stays on the headless backend. One object made by an
// entry provides the screen and the dialogs, for the whole run.
#pragma once

#include "platform/backends/Backend.h"

#include <memory>
#include <span>

namespace backend {

struct Entry {
    const char* name;
    // Whether the environment names a display of this backend.
    bool (*available)();
    // The backend for the run (a toolkit takes its own options out of argc and argv, which must
    // outlive it), or null when the display cannot be reached after all: it has said why on
    // standard error.
    std::unique_ptr<DisplayBackend> (*create)(int& argc, char** argv, Presentation presentation);
};

// In the order of preference.
std::span<const Entry> Entries();
// The first available entry, or null.
const Entry* Choose();

} // namespace backend
