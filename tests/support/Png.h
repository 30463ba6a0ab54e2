// Png.h - reading and writing 8-bit RGB PNG pictures for golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A picture as width x height words 0x00RRGGBB, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Picture&, const Picture&) = default;
};

// Both answer false (and leave `out` empty) on any failure.
bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture* out);

} // namespace test
