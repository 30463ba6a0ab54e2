// FuzzSupport.h - what the fuzz targets share: a private scratch folder that the settings file
// and the data folder live in, and a fresh saver run on the headless backend for every input.
//
// Every input starts from the initial values of all globals (ResetAllGlobals), so a crash
// reproduces from its input alone.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The scratch folder of this process, private to it: made on first use in $TMPDIR when set, else
// in /dev/shm when there is one, else in /tmp, and removed at exit, or by a later process of the
// same user when this one crashed. $VELLIUM_CONFIG_DIR is Root()/config and $XDG_DATA_HOME
// Root()/home. A folder that cannot be made ends the process through Fail.
const std::string& Root();
// Set-up that fails ends the process at once, status 1, with a line on standard error naming what
// failed and errno's reason, rather than as a finding about the inputs that follow.
[[noreturn]] void Fail(const std::string& what);
// The data folder that the settings file names, ending in '/'.
std::string DataPath();
// Writes a whole file; false on failure.
bool WriteFile(const std::string& path, const void* data, std::size_t size);
bool WriteFile(const std::string& path, const std::string& bytes);
// Vellium.ini: DataPath and then the given lines of [Configuration].
void WriteSettings(const std::string& configuration = "");

// A new run of the full-screen saver up to its first tick: every global reset, the settings file
// with the given [Configuration] lines, the virtual clock, the saver's window, one display mode
// as the current one, the surface manager (no display taken yet), the renderer, the drawing
// library of the data folder and the run state. Answers the window.
HWND NewRun(int width, int height, int bits, const std::string& configuration = "");
// Ticks until the drawing ends (DS_PAUSING) or another state is reached for good; traps when
// that takes more than `limit` ticks, since every tick consumes data or ends the drawing.
void TickToEnd(HWND hwnd, std::size_t limit);
// Returns every global to its initial value, releasing what the run holds.
void EndRun();

// Render-file bytes: the plain preamble, a header of width x height, a 3-3-2 palette block, then
// `commands` as they stand.
std::string RenderFile(int width, int height, const std::string& commands = "");

} // namespace fuzz
