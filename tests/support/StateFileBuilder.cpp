/*
 * Serialises a state file as a fixed 260-byte name field, the pen and colour fields, the pixel
 * count, a zero dword and then the queued words, all low byte first.
 */
#include "tests/support/StateFileBuilder.h"

#include <algorithm>

namespace test {
namespace {

void PutU32(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

} // namespace

StateFileBuilder& StateFileBuilder::Run(DWORD n, COLORREF c) {
    // A run is its negated length, then the colour: 5 gives 0xFFFFFFFB. A single pixel is the
    // colour alone.
    if (n != 1) words.push_back(DWORD(-LONG(n)));
    words.push_back(c);
    return *this;
}

StateFileBuilder& StateFileBuilder::Word(DWORD w) {
    words.push_back(w);
    return *this;
}

std::string StateFileBuilder::Bytes() const {
    // Longer names are cut to 260 bytes, leaving no terminating zero.
    std::string out = renderFile.substr(0, 260);
    out.resize(260, '\0');
    for (const LONG v : {readPos, penX, penY, brushType, penSize})
        PutU32(out, DWORD(v));
    for (const COLORREF c : colours)
        PutU32(out, c);
    PutU32(out, numPixels);
    PutU32(out, 0);
    for (const DWORD w : words)
        PutU32(out, w);
    return out;
}

} // namespace test
