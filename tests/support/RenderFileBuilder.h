// RenderFileBuilder.h - small render files for tests: a preamble of either format (or any format
// word), the picture header, a palette block and commands, strokes with pressure among them.
//
//   auto bytes = test::RenderFileBuilder::Pressure(640, 480)
//                    .SetColor(0, 0x0000FF)
//                    .Stroke({{10, 10}, {test::WithPressure(20, 13), 10}})
//                    .Bytes();
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

struct RenderPoint {
    WORD x = 0, y = 0;
};

// An x word carrying a pressure value 0..15 in its top four bits.
constexpr WORD WithPressure(WORD x, int pressure) {
    return WORD((x & 0x0FFF) | (pressure << 12));
}

// Offsets of the parts of a file with a regular preamble.
constexpr std::size_t kPlainHeaderOffset = 4;
constexpr std::size_t kPressureHeaderOffset = 6;
constexpr std::size_t kHeaderAndPaletteSize = 14 + 1032;

class RenderFileBuilder {
  public:
    RenderFileBuilder() = default;

    // Preamble, header and the default palette; commands follow.
    static RenderFileBuilder Plain(int width, int height);
    static RenderFileBuilder Pressure(int width, int height);

    // The format word and, for 0x0031 and 0x0030, the 2 or 4 bytes of the preamble's rest.
    RenderFileBuilder& Preamble(WORD formatWord);
    RenderFileBuilder& Header(int width, int height);
    // The default palette is the 3-3-2 colour cube (index 0 black, 255 white), version 0x300,
    // 256 entries, then 4 zero bytes.
    RenderFileBuilder& Palette();
    RenderFileBuilder& Palette(const LOGPALETTE& palette);

    // Commands.
    RenderFileBuilder& SetColorWord(DWORD word);
    RenderFileBuilder& SetColor(int slot, COLORREF colour);
    RenderFileBuilder& SetBrush(DWORD type);
    RenderFileBuilder& SetPenSize(DWORD size);
    RenderFileBuilder& FillPaper(DWORD ignored = 0);
    RenderFileBuilder& SetDensity(DWORD density);
    // A stroke of the given points; its count is the number of points.
    RenderFileBuilder& Stroke(const std::vector<RenderPoint>& points);
    RenderFileBuilder& Stroke(std::initializer_list<RenderPoint> points);
    // A stroke whose count word says `count`, followed by the given points only.
    RenderFileBuilder& StrokeWithCount(LONG count, const std::vector<RenderPoint>& points);
    // An opcode alone (6 and above take no operands).
    RenderFileBuilder& Opcode(WORD opcode);

    // Raw bytes.
    RenderFileBuilder& Word(WORD w);
    RenderFileBuilder& Dword(DWORD d);
    RenderFileBuilder& Raw(const std::string& bytes);
    // Appends no-op opcodes (6) until the file is `size` bytes long (size - Size() must be even).
    RenderFileBuilder& PadTo(std::size_t size);
    // Cuts the file to its first `size` bytes.
    RenderFileBuilder& Truncate(std::size_t size);

    std::size_t Size() const { return bytes_.size(); }
    const std::string& Bytes() const { return bytes_; }
    // Writes the file, making missing folders; false on failure.
    bool WriteTo(const std::string& path) const;

  private:
    std::string bytes_;
};

// The 3-3-2 colour cube of the default palette.
LOGPALETTE DefaultRenderPalette();

} // namespace test
