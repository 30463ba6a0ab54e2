// Preview.h - rdr preview: the strip of four 150 x 112 tiles that the saver's preview role shows
// (preview.bmp, 600 x 112, 8 bits with its palette), made from four drawings' final pictures.
//
// Each drawing is replayed through the saver; its paper is scaled down into a tile by area
// averaging (keeping its proportions, on the screen's grey), and the four tiles share one
// median-cut palette of 256 colours.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceImage.h"

#include <array>
#include <string>
#include <vector>

namespace trace {

constexpr int kTileWidth = 150, kTileHeight = 112, kTiles = 4;

// A picture of 8-bit palette indexes, row by row from the top.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> index;
    std::array<Rgb, 256> palette{};
};

// The tile of a picture: scaled to fit 150 x 112 and centred on the screen's grey.
Image PreviewTile(const Image& paper);
// The four tiles side by side, quantised to one palette.
IndexedImage PreviewStrip(const std::vector<Image>& tiles);
// A Windows bitmap file: the 14-byte file header, a 40-byte info header, 256 colours and the
// rows from the bottom up.
std::string BitmapFile(const IndexedImage& image);

} // namespace trace
