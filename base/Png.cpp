// Png.cpp - libpng behind the writer and reader. libpng reports a fault by a long jump to the
// setjmp of the call that started the work; every C++ object the jump passes over is made
// before that setjmp and outlives it.
#include "base/Png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace png {
namespace {

// What libpng's callbacks reach: the encoded bytes and the last error's text.
struct Sink {
    std::string bytes;
    std::string message;
};

void OnError(png_structp ps, png_const_charp message) {
    if (auto* sink = static_cast<Sink*>(png_get_error_ptr(ps))) sink->message = message;
    png_longjmp(ps, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp ps, png_bytep data, png_size_t size) {
    static_cast<Sink*>(png_get_io_ptr(ps))->bytes.append(reinterpret_cast<const char*>(data), size);
}

void Flush(png_structp) {}

struct WriteStructs {
    png_structp ps = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&ps, info ? &info : nullptr); }
};

struct ReadStructs {
    png_structp ps = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&ps, info ? &info : nullptr, nullptr); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool Fits(int width, int height, std::size_t available) {
    return width > 0 && height > 0 && available >= std::size_t(width) * std::size_t(height);
}

void RgbRow(const std::uint32_t* in, int width, std::uint8_t* row) {
    for (int x = 0; x < width; ++x) {
        row[std::size_t(x) * 3] = std::uint8_t(in[x] >> 16);
        row[std::size_t(x) * 3 + 1] = std::uint8_t(in[x] >> 8);
        row[std::size_t(x) * 3 + 2] = std::uint8_t(in[x]);
    }
}

bool WriteBytes(const std::string& path, const std::string& bytes, std::string* error) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return Fail(error, path + ": cannot be opened for writing");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (std::fclose(file.release()) != 0 || !written)
        return Fail(error, path + ": cannot be written");
    return true;
}

} // namespace

bool Encode(int width, int height, Colour colour, const RowSource& rows, std::string* bytes,
            std::string* error, int level) {
    bytes->clear();
    if (width <= 0 || height <= 0) return Fail(error, "no picture to write");
    Sink sink;
    WriteStructs w;
    w.ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    if (w.ps) w.info = png_create_info_struct(w.ps);
    if (!w.ps || !w.info) return Fail(error, "out of memory");
    const std::size_t channels = colour == Colour::Rgb ? 3 : 1;
    std::vector<png_byte> row(std::size_t(width) * channels);
    if (setjmp(png_jmpbuf(w.ps))) return Fail(error, sink.message);
    png_set_write_fn(w.ps, &sink, Append, Flush);
    if (level >= 0) png_set_compression_level(w.ps, level);
    png_set_IHDR(w.ps, w.info, png_uint_32(width), png_uint_32(height), 8,
                 colour == Colour::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.ps, w.info);
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        png_write_row(w.ps, row.data());
    }
    png_write_end(w.ps, nullptr);
    *bytes = std::move(sink.bytes);
    return true;
}

bool Encode(int width, int height, std::span<const std::uint32_t> pixels, std::string* bytes,
            std::string* error) {
    if (!Fits(width, height, pixels.size())) {
        bytes->clear();
        return Fail(error, "no picture to write");
    }
    return Encode(
        width, height, Colour::Rgb,
        [&](int y, std::uint8_t* row) {
            RgbRow(pixels.data() + std::size_t(y) * std::size_t(width), width, row);
        },
        bytes, error);
}

bool Encode(const Picture& picture, std::string* bytes, std::string* error) {
    // A picture holds exactly its pixels: more is a mistake of its maker, not a margin.
    if (picture.pixels.size() !=
        std::size_t(std::max(picture.width, 0)) * std::size_t(std::max(picture.height, 0))) {
        bytes->clear();
        return Fail(error, "no picture to write");
    }
    return Encode(picture.width, picture.height, picture.pixels, bytes, error);
}

bool Write(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
           std::string* error) {
    std::string bytes;
    return Encode(width, height, pixels, &bytes, error) && WriteBytes(path, bytes, error);
}

bool Write(const std::string& path, const Picture& picture, std::string* error) {
    std::string bytes;
    return Encode(picture, &bytes, error) && WriteBytes(path, bytes, error);
}

bool Read(const std::string& path, Picture* out, std::string* error) {
    *out = Picture{};
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return Fail(error, path + ": cannot be opened");
    Sink sink;
    ReadStructs r;
    r.ps = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    if (r.ps) r.info = png_create_info_struct(r.ps);
    if (!r.ps || !r.info) return Fail(error, "out of memory");
    Picture picture;
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(r.ps))) return Fail(error, path + ": " + sink.message);
    png_init_io(r.ps, file.get());
    png_read_info(r.ps, r.info);
    // Every PNG becomes 8-bit RGB.
    png_set_expand(r.ps);
    png_set_strip_16(r.ps);
    png_set_strip_alpha(r.ps);
    png_set_gray_to_rgb(r.ps);
    png_read_update_info(r.ps, r.info);
    const png_uint_32 width = png_get_image_width(r.ps, r.info);
    const png_uint_32 height = png_get_image_height(r.ps, r.info);
    if (width == 0 || height == 0 || width > png_uint_32(kMaxSide) ||
        height > png_uint_32(kMaxSide) || png_get_rowbytes(r.ps, r.info) != std::size_t(width) * 3)
        return Fail(error, path + ": not a picture of at most " + std::to_string(kMaxSide) +
                               " pixels a side");
    picture.width = int(width);
    picture.height = int(height);
    picture.pixels.resize(std::size_t(width) * std::size_t(height));
    row.resize(std::size_t(width) * 3);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(r.ps, row.data(), nullptr);
        for (png_uint_32 x = 0; x < width; ++x)
            picture.pixels[std::size_t(y) * width + x] = std::uint32_t(row[x * 3]) << 16 |
                                                         std::uint32_t(row[x * 3 + 1]) << 8 |
                                                         row[x * 3 + 2];
    }
    png_read_end(r.ps, nullptr);
    *out = std::move(picture);
    return true;
}

} // namespace png
