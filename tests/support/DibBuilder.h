// DibBuilder.h - packed DIBs and bitmap files made to order, for the readers' tests.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace test {

struct DibSpec {
    int width = 1, height = 1;
    int bits = 8;    // 1, 4, 8 or 24 (or anything, to make bad ones)
    int header = 40; // 12 (core), 40, or a larger info header size
    bool topDown = false;
    DWORD clrUsed = 0; // the used-colours field; 0: the full table for the bit count
    DWORD compression = 0;
    std::vector<COLORREF> colours; // the colour table, padded with black to its size
    // The pixel at x, y (y from the top): a table index, or 0x00BBGGRR for 24 bits.
    std::function<DWORD(int x, int y)> pixel = [](int, int) { return 0u; };
};

// Header, colour table and rows, as a packed DIB in memory.
std::string PackedDib(const DibSpec& spec);
// The 14-byte file header ("BM", file size, pixel offset) in front of PackedDib.
std::string BitmapFile(const DibSpec& spec);
// Bytes of the rows of PackedDib(spec), and where they start in it.
std::size_t DibRowBytes(const DibSpec& spec);
std::size_t DibRowsOffset(const DibSpec& spec);

} // namespace test
