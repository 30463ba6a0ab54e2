// Png.h - PNG pictures through libpng: the one writer and reader of the tools, the headless run
// and the tests. A picture is encoded as 8-bit RGB (or grey) with no time stamp or other chunk
// that would make two encodings of it differ, so the same picture gives the same bytes.
//
// It sits below the saver's layers so that every user can reach it, but the saver itself never
// calls it: only the programs and tests around it keep pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace png {

// width x height words 0x00RRGGBB, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Picture&, const Picture&) = default;
};

enum class Colour { Rgb, Grey };

// Fills row y (0 is the top) with width x 3 bytes R, G, B, or width bytes of grey.
using RowSource = std::function<void(int y, std::uint8_t* row)>;

// The PNG file's bytes in `bytes`. Rows are asked for one by one, so a large picture need not
// be held. `level` is zlib's compression level, -1 its default. False with why in `error`.
bool Encode(int width, int height, Colour colour, const RowSource& rows, std::string* bytes,
            std::string* error, int level = -1);
// width x height words 0x00RRGGBB from `pixels`, which holds at least that many.
bool Encode(int width, int height, std::span<const std::uint32_t> pixels, std::string* bytes,
            std::string* error);
bool Encode(const Picture& picture, std::string* bytes, std::string* error);

// Encodes and writes `path` (made or replaced). False with why in `error` when given.
bool Write(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
           std::string* error = nullptr);
bool Write(const std::string& path, const Picture& picture, std::string* error = nullptr);

// Any PNG of at most kMaxSide pixels a side, as 8-bit RGB. False (with `out` empty) on any
// failure, with why in `error` when given.
constexpr int kMaxSide = 16384;
bool Read(const std::string& path, Picture* out, std::string* error = nullptr);

} // namespace png
