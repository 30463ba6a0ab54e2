#include "tests/support/RenderFileBuilder.h"

#include "platform/graphics/Pixels.h"
#include "tests/support/TempDir.h"

#include <stdexcept>

namespace test {

RenderFileBuilder RenderFileBuilder::Plain(int width, int height) {
    RenderFileBuilder b;
    b.Preamble(0x0031).Header(width, height).Palette();
    return b;
}

RenderFileBuilder RenderFileBuilder::Pressure(int width, int height) {
    RenderFileBuilder b;
    b.Preamble(0x0030).Header(width, height).Palette();
    return b;
}

RenderFileBuilder& RenderFileBuilder::Preamble(WORD formatWord) {
    Word(formatWord);
    // With the format word this makes 4 bytes for 0x0031 and 6 for 0x0030, matching the header
    // offset constants. Any other format word stands alone.
    if (formatWord == 0x0031) Word(0);
    if (formatWord == 0x0030) Word(0).Word(0);
    return *this;
}

RenderFileBuilder& RenderFileBuilder::Header(int width, int height) {
    // Three words and two dwords make 14 bytes, the header's share of kHeaderAndPaletteSize.
    Word(0).Word(WORD(width)).Word(WORD(height));
    return Dword(0).Dword(0);
}

RenderFileBuilder& RenderFileBuilder::Palette() {
    return Palette(DefaultRenderPalette());
}

RenderFileBuilder& RenderFileBuilder::Palette(const LOGPALETTE& palette) {
    Word(palette.palVersion).Word(palette.palNumEntries);
    // Walks the whole entry array whatever palNumEntries says, so a false count changes the count
    // word but not the block's length.
    for (const PALETTEENTRY& e : palette.palPalEntry) {
        bytes_ += char(e.peRed);
        bytes_ += char(e.peGreen);
        bytes_ += char(e.peBlue);
        bytes_ += char(e.peFlags);
    }
    return Dword(0);
}

RenderFileBuilder& RenderFileBuilder::SetColorWord(DWORD word) {
    return Word(0).Dword(word);
}

RenderFileBuilder& RenderFileBuilder::SetColor(int slot, COLORREF colour) {
    // The slot goes into the top four bits and the colour's own high byte is masked off: slot 2
    // with 0x0000FF gives 0x200000FF.
    return SetColorWord((DWORD(slot) << 28) | (colour & 0x00FFFFFF));
}

RenderFileBuilder& RenderFileBuilder::SetBrush(DWORD type) {
    return Word(1).Dword(type);
}

RenderFileBuilder& RenderFileBuilder::SetPenSize(DWORD size) {
    return Word(3).Dword(size);
}

RenderFileBuilder& RenderFileBuilder::FillPaper(DWORD ignored) {
    return Word(4).Dword(ignored);
}

RenderFileBuilder& RenderFileBuilder::SetDensity(DWORD density) {
    return Word(5).Dword(density);
}

RenderFileBuilder& RenderFileBuilder::Stroke(const std::vector<RenderPoint>& points) {
    return StrokeWithCount(LONG(points.size()), points);
}

RenderFileBuilder& RenderFileBuilder::Stroke(std::initializer_list<RenderPoint> points) {
    return Stroke(std::vector<RenderPoint>(points));
}

RenderFileBuilder& RenderFileBuilder::StrokeWithCount(LONG count,
                                                      const std::vector<RenderPoint>& points) {
    // The count is written as given, so it can disagree with the points that follow or be
    // negative.
    Word(2).Dword(DWORD(count));
    for (const RenderPoint& p : points)
        Word(p.x).Word(p.y);
    return *this;
}

RenderFileBuilder& RenderFileBuilder::Opcode(WORD opcode) {
    return Word(opcode);
}

RenderFileBuilder& RenderFileBuilder::Word(WORD w) {
    bytes_ += char(w & 0xFF);
    bytes_ += char(w >> 8);
    return *this;
}

RenderFileBuilder& RenderFileBuilder::Dword(DWORD d) {
    // The low word goes first, so 0x11223344 becomes the bytes 44 33 22 11.
    return Word(WORD(d & 0xFFFF)).Word(WORD(d >> 16));
}

RenderFileBuilder& RenderFileBuilder::Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

RenderFileBuilder& RenderFileBuilder::PadTo(std::size_t size) {
    // The size comparison comes first so that the unsigned subtraction cannot wrap. An odd gap is
    // refused because each opcode adds two bytes and the loop would overshoot.
    if (size < bytes_.size() || (size - bytes_.size()) % 2 != 0)
        throw std::invalid_argument("PadTo needs an even number of bytes to add");
    while (bytes_.size() < size)
        Opcode(6);
    return *this;
}

RenderFileBuilder& RenderFileBuilder::Truncate(std::size_t size) {
    // Only ever shortens; a size at or past the end leaves the bytes alone.
    if (size < bytes_.size()) bytes_.resize(size);
    return *this;
}

bool RenderFileBuilder::WriteTo(const std::string& path) const {
    WriteFile(path, bytes_);
    // Success is judged by reading the file back and comparing it with the bytes in memory.
    return ReadFile(path) == bytes_;
}

LOGPALETTE DefaultRenderPalette() {
    LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        palette.palPalEntry[i] = px::CubeEntry(i);
    return palette;
}

} // namespace test
