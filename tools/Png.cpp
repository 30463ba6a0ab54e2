// Png.cpp - PNG output through libpng, with no time stamp or other chunk that would make two
// writes of one picture differ.
#include "tools/Png.h"

#include "tools/FileIo.h"

#include <png.h>

#include <csetjmp>

namespace rdr {
namespace {

struct Writer {
    std::string bytes;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void OnError(png_structp png, png_const_charp message) {
    static_cast<Writer*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, png_size_t size) {
    static_cast<Writer*>(png_get_io_ptr(png))
        ->bytes.append(reinterpret_cast<const char*>(data), size);
}

void Flush(png_structp) {}

} // namespace

// The picture is encoded in memory and written as one file, so that where it goes is checked as
// for every other output.
bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        *error = path + ": no picture to write";
        return false;
    }
    Writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnError, OnWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        *error = path + ": out of memory";
        return false;
    }
    std::vector<png_byte> row(std::size_t(picture.width) * 3);
    if (setjmp(png_jmpbuf(w.png))) {
        *error = path + ": " + w.message;
        return false;
    }
    png_set_write_fn(w.png, &w, Append, Flush);
    png_set_IHDR(w.png, w.info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t* in =
            picture.pixels.data() + std::size_t(y) * std::size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            row[std::size_t(x) * 3] = png_byte(in[x] >> 16);
            row[std::size_t(x) * 3 + 1] = png_byte(in[x] >> 8);
            row[std::size_t(x) * 3 + 2] = png_byte(in[x]);
        }
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    return WriteWhole(path, w.bytes, error);
}

} // namespace rdr
