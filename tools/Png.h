// Png.h - writing pictures as 8-bit RGB PNG files, the same bytes for the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rdr {

// width x height words 0x00RRGGBB, row by row from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Answers false and fills `error` when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

} // namespace rdr
