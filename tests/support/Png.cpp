/*
 * Converts between Picture and PNG files through libpng. Both directions open the file, create the
 * libpng structures, set a jump point for errors and then move one row at a time through a buffer
 * of three bytes per pixel. Libpng reports an error by jumping back to that point, where its
 * structures are destroyed and false is returned. The file handle closes itself on every return.
 */
#include "tests/support/Png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace test {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool WritePng(const std::string& path, const Picture& picture) {
    // The dimensions are tested first, so the casts to size_t never see a negative number. The
    // pixel count must match exactly because the row loop indexes by width and height alone.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
        return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // png may be null here or may exist without its info struct; the destroy call accepts
        // both.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Allocated before the jump point, so an error jump does not skip over its destructor.
    std::vector<png_byte> row(std::size_t(picture.width) * 3);
    // setjmp returns 0 when first called; a libpng error in the calls below comes back here with a
    // non-zero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p =
                picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
            // The casts keep the low byte after each shift: 0x00112233 is stored as 11, 22, 33.
            row[std::size_t(x) * 3] = png_byte(p >> 16);
            row[std::size_t(x) * 3 + 1] = png_byte(p >> 8);
            row[std::size_t(x) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool ReadPng(const std::string& path, Picture* out) {
    *out = Picture{};
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Picture picture;
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Every PNG becomes 8-bit RGB.
    png_set_expand(png);
    // Together with the expansion above, these reduce 16-bit samples to 8, drop alpha and widen
    // grey to three channels.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Must follow the transformations and precede the size checks, since png_get_rowbytes then
    // reports the length of the converted row.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Bounds the allocation to 16384 by 16384 pixels and confirms that a converted row fits the
    // buffer of width * 3 bytes.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        png_get_rowbytes(png, info) != std::size_t(width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture.width = int(width);
    picture.height = int(height);
    picture.pixels.resize(std::size_t(width) * std::size_t(height));
    row.resize(std::size_t(width) * 3);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < width; ++x)
            picture.pixels[std::size_t(y) * width + x] = std::uint32_t(row[x * 3]) << 16 |
                                                         std::uint32_t(row[x * 3 + 1]) << 8 |
                                                         row[x * 3 + 2];
    }
    // Reads on to the end of the PNG, so an error after the last row still makes the call fail
    // before out is filled.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *out = std::move(picture);
    return true;
}

} // namespace test
