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
#include <utility>
#include <vector>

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

// Values of [Configuration] keys that stand in for the settings file's.
using Settings = std::vector<std::pair<std::string, std::string>>;
// A new run of the full-screen saver up to its first tick (host::Run, ticked in steps): every
// global reset, the settings file with DataPath alone and these values over it, the virtual
// clock, and the saver's WM_CREATE in one display mode on a headless screen of its size (no
// display taken yet). Answers the window.
HWND NewRun(int width, int height, int bits, const Settings& settings = {});
// Ticks the run until the drawing ends (DS_PAUSING) or another state is reached for good; traps
// when that takes more than `limit` ticks, since every tick consumes data or ends the drawing.
void TickToEnd(std::size_t limit);
// Returns every global to its initial value, releasing what the run holds.
void EndRun();

// Render-file bytes: the plain preamble, a header of width x height, a 3-3-2 palette block, then
// `commands` as they stand.
std::string RenderFile(int width, int height, const std::string& commands = "");

} // namespace fuzz
