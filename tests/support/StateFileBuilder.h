// StateFileBuilder.h - state.dat bytes made to order: the 300-byte header and the colour stream
// as raw words, so that tests can write files the saver would never write.
//
//   data.Put("state.dat", test::StateFileBuilder(data.File("a.rdr"), 1050, 640 * 480)
//                             .Run(640 * 480, 0xFFFFFF)
//                             .Bytes());
#pragma once

#include "platform/Types.h"

#include <string>
#include <vector>

namespace test {

// Where the commands of a render file with the plain preamble start.
constexpr LONG kPlainCommandsOffset = 4 + 14 + 1032;

struct StateFileBuilder {
    StateFileBuilder(std::string path, LONG position, DWORD pixels)
        : renderFile(std::move(path)), readPos(position), numPixels(pixels) {}

    // -n and c; n of 1 writes the pixel alone.
    StateFileBuilder& Run(DWORD n, COLORREF c);
    StateFileBuilder& Word(DWORD w);
    std::string Bytes() const;

    std::string renderFile; // cut to 260 bytes, terminated when shorter
    LONG readPos;
    DWORD numPixels;
    LONG penX = 100, penY = 100, brushType = 1, penSize = 1;
    COLORREF colours[3] = {PALETTERGB(0, 0, 0), PALETTERGB(0, 0, 0), PALETTERGB(0, 0, 0)};
    std::vector<DWORD> words;
};

} // namespace test
