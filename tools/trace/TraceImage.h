// TraceImage.h - the pictures that rdr trace reads: PNG, JPEG and BMP files decoded row by row
// into 8-bit RGB, scaled down while they are read so that a huge file needs little memory, and
// area-averaged resizing.
//
// Transparent pixels are laid on white, as they would lie on the paper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

// An RGB picture, 3 bytes per pixel, row by row from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    Image() = default;
    Image(int w, int h, std::uint8_t fill = 255)
        : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3, fill) {}
    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* At(int x, int y) { return &rgb[(std::size_t(y) * width + x) * 3]; }
    const std::uint8_t* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// Pictures beyond these are refused before any pixel is decoded.
constexpr int kMaxImageSide = 50000;
constexpr long long kMaxImagePixels = 1'000'000'000;
// Picture files larger than this are refused unopened; only regular files are read.
constexpr std::uintmax_t kMaxImageFileSize = std::uintmax_t(512) << 20;

// Reads a PNG, JPEG or BMP file (told apart by their first bytes). A picture larger than
// `maxSide` on either side comes out scaled down to fit it, keeping its proportions. Answers an
// empty string, or a message that names what is wrong (without the file name).
std::string LoadImage(const std::string& path, Image* out, int maxSide = 1200);

// The picture scaled to w x h by area averaging: every output pixel is the mean of the part of
// the source that it covers.
Image Resize(const Image& src, int w, int h);

// The largest size with the proportions of w x h that fits maxW x maxH (never larger than the
// picture when `enlarge` is false); at least 1 x 1.
void FitSize(int w, int h, int maxW, int maxH, bool enlarge, int* outW, int* outH);

} // namespace trace
