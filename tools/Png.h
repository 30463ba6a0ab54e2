// Png.h - rdr's pictures: the shared PNG writer, with the output checked as every other output of
// the tool is (a regular file or "-", never a FIFO or a device).
#pragma once

#include "base/Png.h"

#include <string>

namespace rdr {

using Picture = png::Picture;

// Answers false and fills `error` (naming the file) when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

} // namespace rdr
