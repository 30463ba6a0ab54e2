#include "tools/trace/TraceImage.h"

#include "tools/FileIo.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace trace {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string SizeProblem(long long w, long long h) {
    if (w <= 0 || h <= 0) return "the picture has no pixels";
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
        return "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
               ", larger than rdr trace takes (at most " + std::to_string(kMaxImageSide) +
               " pixels on a side and " + std::to_string(kMaxImagePixels) + " pixels in all)";
    return {};
}

// Collects the decoded rows into the output picture. When the picture is larger than the
// output, every source pixel is added into the output pixel that holds it, so only the output
// and one source row are ever in memory.
class RowSink {
  public:
    RowSink(int srcW, int srcH, int maxSide) : srcW_(srcW), srcH_(srcH) {
        FitSize(srcW, srcH, maxSide, maxSide, false, &outW_, &outH_);
        binned_ = outW_ != srcW || outH_ != srcH;
        if (binned_) {
            sums_.assign(std::size_t(outW_) * outH_ * 4, 0);
            column_.resize(std::size_t(srcW));
            for (int x = 0; x < srcW; ++x)
                column_[x] = int(std::int64_t(x) * outW_ / srcW);
        }
        image_ = Image(outW_, outH_);
    }

    // Row y of the source as RGBA, alpha laid on white.
    void Row(int y, const std::uint8_t* rgba) {
        if (y < 0 || y >= srcH_) return;
        if (!binned_) {
            std::uint8_t* out = image_.At(0, y);
            for (int x = 0; x < srcW_; ++x, rgba += 4, out += 3)
                for (int c = 0; c < 3; ++c)
                    out[c] = OnWhite(rgba[c], rgba[3]);
            return;
        }
        const int ty = int(std::int64_t(y) * outH_ / srcH_);
        std::uint32_t* row = &sums_[std::size_t(ty) * outW_ * 4];
        for (int x = 0; x < srcW_; ++x, rgba += 4) {
            std::uint32_t* s = row + std::size_t(column_[x]) * 4;
            for (int c = 0; c < 3; ++c)
                s[c] += OnWhite(rgba[c], rgba[3]);
            ++s[3];
        }
    }

    Image Take() {
        if (binned_) {
            for (std::size_t i = 0, n = std::size_t(outW_) * outH_; i < n; ++i) {
                const std::uint32_t* s = &sums_[i * 4];
                for (int c = 0; c < 3; ++c)
                    image_.rgb[i * 3 + c] = s[3] ? std::uint8_t((s[c] + s[3] / 2) / s[3]) : 255;
            }
        }
        return std::move(image_);
    }

  private:
    static std::uint8_t OnWhite(unsigned v, unsigned a) {
        return std::uint8_t((v * a + 255 * (255 - a) + 127) / 255);
    }
    int srcW_, srcH_, outW_ = 0, outH_ = 0;
    bool binned_ = false;
    std::vector<std::uint32_t> sums_;
    std::vector<int> column_;
    Image image_;
};

// ---- PNG

struct PngError {
    std::jmp_buf jump;
    char message[200] = {};
};

void PngFail(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg);
    std::longjmp(e->jump, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// Interlaced pictures come out whole only after the last pass, so they are held in memory; only
// moderate sizes are taken.
constexpr long long kMaxInterlacedPixels = 16ll * 1024 * 1024;

std::string LoadPng(std::FILE* f, RowSink** sinkOut, std::unique_ptr<RowSink>* owner, int maxSide) {
    std::uint8_t head[24];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head + 12, "IHDR", 4))
        return "a PNG file without its header";
    auto be32 = [](const std::uint8_t* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
               (std::uint32_t(p[2]) << 8) | p[3];
    };
    const long long w = be32(head + 16), h = be32(head + 20);
    if (std::string problem = SizeProblem(w, h); !problem.empty()) return problem;
    std::rewind(f);

    PngError err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, PngFail, PngWarn);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> whole;
    std::vector<png_bytep> rows;
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::string("damaged PNG data (") + err.message + ")";
    }
    if (!info) PngFail(png, "out of memory");
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) &&
        !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) PngFail(png, "unexpected layout");
    *owner = std::make_unique<RowSink>(int(width), int(height), maxSide);
    RowSink* sink = owner->get();
    *sinkOut = sink;
    if (passes > 1) {
        if ((long long)width * height > kMaxInterlacedPixels)
            PngFail(png, "interlaced and too large to hold; save it without interlacing");
        whole.resize(std::size_t(width) * height * 4);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = &whole[std::size_t(y) * width * 4];
        png_read_image(png, rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
            sink->Row(int(y), rows[y]);
    } else {
        row.resize(std::size_t(width) * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            sink->Row(int(y), row.data());
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

// ---- JPEG

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void JpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Damaged data (a file cut short, a broken segment) comes as a warning, after which the decoder
// would go on with grey or made-up rows: it is taken as the error it is. Other levels only trace.
void JpegWarning(j_common_ptr cinfo, int level) {
    if (level < 0) JpegFail(cinfo);
}

// Progressive files keep all their coefficients until the end; beyond this they are refused.
constexpr long kMaxJpegMemory = 512l * 1024 * 1024;

std::string LoadJpeg(std::FILE* f, RowSink** sinkOut, std::unique_ptr<RowSink>* owner,
                     int maxSide) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegWarning;
    std::vector<std::uint8_t> rgb, rgba;
    std::string problem;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (!problem.empty()) return problem;
        return std::string("damaged JPEG data (") + err.message + ")";
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    problem = SizeProblem(cinfo.image_width, cinfo.image_height);
    if (!problem.empty()) JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    int outW = 0, outH = 0;
    FitSize(int(cinfo.image_width), int(cinfo.image_height), maxSide, maxSide, false, &outW, &outH);
    // Let the decoder scale down by 2, 4 or 8 while the result still covers the output.
    unsigned denom = 1;
    while (denom < 8 && cinfo.image_width / (denom * 2) >= unsigned(outW) &&
           cinfo.image_height / (denom * 2) >= unsigned(outH))
        denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    *owner = std::make_unique<RowSink>(w, h, maxSide);
    RowSink* sink = owner->get();
    *sinkOut = sink;
    rgb.resize(std::size_t(w) * 3);
    rgba.resize(std::size_t(w) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW p = rgb.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (int x = 0; x < w; ++x) {
            std::memcpy(&rgba[std::size_t(x) * 4], &rgb[std::size_t(x) * 3], 3);
            rgba[std::size_t(x) * 4 + 3] = 255;
        }
        sink->Row(y, rgba.data());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

// ---- BMP

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
unsigned Le16(const std::uint8_t* p) {
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

// One channel of a bit-field pixel, widened to 8 bits.
std::uint8_t Field(std::uint32_t v, std::uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const std::uint32_t m = mask >> shift;
    int bits = 0;
    while ((m >> bits) & 1)
        ++bits;
    const std::uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return std::uint8_t(x >> (bits - 8));
    return std::uint8_t(x * 255 / m);
}

std::string LoadBmp(std::FILE* f, RowSink** sinkOut, std::unique_ptr<RowSink>* owner, int maxSide) {
    std::uint8_t fh[14], ih[124] = {};
    if (std::fread(fh, 1, 14, f) != 14 || std::fread(ih, 1, 4, f) != 4)
        return "a BMP file cut off in its header";
    const std::uint32_t offBits = Le32(fh + 10);
    const std::uint32_t headerSize = Le32(ih);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124))
        return "a BMP file with an unknown header (" + std::to_string(headerSize) + " bytes)";
    if (std::fread(ih + 4, 1, headerSize - 4, f) != headerSize - 4)
        return "a BMP file cut off in its header";
    long long w, h;
    unsigned bits;
    std::uint32_t compression = 0, used = 0;
    if (headerSize == 12) {
        w = Le16(ih + 4);
        h = Le16(ih + 6);
        bits = Le16(ih + 10);
    } else {
        w = std::int32_t(Le32(ih + 4));
        h = std::int32_t(Le32(ih + 8));
        bits = Le16(ih + 14);
        compression = Le32(ih + 16);
        used = Le32(ih + 32);
    }
    const bool topDown = h < 0;
    h = topDown ? -h : h;
    if (std::string problem = SizeProblem(w, h); !problem.empty()) return problem;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "a BMP file with " + std::to_string(bits) + " bits per pixel";
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return "a compressed BMP file (compression " + std::to_string(compression) +
               "); save it uncompressed";
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == 3) {
        std::uint8_t m[12];
        if (headerSize >= 52)
            std::memcpy(m, ih + 40, 12);
        else if (std::fread(m, 1, 12, f) != 12)
            return "a BMP file cut off in its colour masks";
        for (int c = 0; c < 3; ++c)
            masks[c] = Le32(m + 4 * c);
    }
    std::uint8_t table[256][3] = {};
    if (bits <= 8) {
        const unsigned entry = headerSize == 12 ? 3 : 4;
        unsigned count = used ? std::min<std::uint32_t>(used, 1u << bits) : 1u << bits;
        std::uint8_t e[4];
        for (unsigned i = 0; i < count; ++i) {
            if (std::fread(e, 1, entry, f) != entry) return "a BMP file cut off in its colours";
            table[i][0] = e[2], table[i][1] = e[1], table[i][2] = e[0];
        }
    }
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    if (std::fseek(f, long(offBits), SEEK_SET) != 0) return "a BMP file cut off before its pixels";
    *owner = std::make_unique<RowSink>(int(w), int(h), maxSide);
    RowSink* sink = owner->get();
    *sinkOut = sink;
    std::vector<std::uint8_t> row(stride), rgba(std::size_t(w) * 4);
    for (long long r = 0; r < h; ++r) {
        if (std::fread(row.data(), 1, stride, f) != stride)
            return "a BMP file cut off in its pixel rows (row " + std::to_string(r) + " of " +
                   std::to_string(h) + ")";
        for (long long x = 0; x < w; ++x) {
            std::uint8_t* o = &rgba[std::size_t(x) * 4];
            o[3] = 255;
            if (bits <= 8) {
                const unsigned perByte = 8 / bits;
                const unsigned shift = 8 - bits * (1 + unsigned(x % perByte));
                const unsigned i = (row[std::size_t(x / perByte)] >> shift) & ((1u << bits) - 1);
                std::memcpy(o, table[i], 3);
            } else if (bits == 24) {
                const std::uint8_t* p = &row[std::size_t(x) * 3];
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
            } else {
                const std::uint32_t v =
                    bits == 16 ? Le16(&row[std::size_t(x) * 2]) : Le32(&row[std::size_t(x) * 4]);
                for (int c = 0; c < 3; ++c)
                    o[c] = Field(v, masks[c]);
            }
        }
        sink->Row(int(topDown ? r : h - 1 - r), rgba.data());
    }
    return {};
}

} // namespace

void FitSize(int w, int h, int maxW, int maxH, bool enlarge, int* outW, int* outH) {
    w = std::max(w, 1), h = std::max(h, 1);
    maxW = std::max(maxW, 1), maxH = std::max(maxH, 1);
    if (!enlarge && w <= maxW && h <= maxH) {
        *outW = w, *outH = h;
        return;
    }
    if (std::int64_t(w) * maxH >= std::int64_t(h) * maxW) {
        *outW = maxW;
        *outH = int(std::max<std::int64_t>(1, (std::int64_t(h) * maxW * 2 + w) / (2 * w)));
    } else {
        *outH = maxH;
        *outW = int(std::max<std::int64_t>(1, (std::int64_t(w) * maxH * 2 + h) / (2 * h)));
    }
}

std::string LoadImage(const std::string& path, Image* out, int maxSide) {
    *out = Image();
    std::string why;
    File f(rdr::OpenInputStream(path, kMaxImageFileSize, &why));
    if (!f) return why;
    std::uint8_t magic[8] = {};
    const std::size_t n = std::fread(magic, 1, sizeof magic, f.get());
    std::rewind(f.get());
    std::unique_ptr<RowSink> owner;
    RowSink* sink = nullptr;
    std::string problem;
    if (n == 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        problem = LoadPng(f.get(), &sink, &owner, maxSide);
    else if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        problem = LoadJpeg(f.get(), &sink, &owner, maxSide);
    else if (n >= 2 && magic[0] == 'B' && magic[1] == 'M')
        problem = LoadBmp(f.get(), &sink, &owner, maxSide);
    else
        return n == 0 ? "is empty" : "is not a PNG, JPEG or BMP picture";
    if (!problem.empty()) return problem;
    *out = sink->Take();
    return {};
}

namespace {

// For each output position: the first source index and the weights of the sources it covers.
struct Span {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Span> Spans(int src, int dst) {
    std::vector<Span> spans(static_cast<std::size_t>(dst));
    const double scale = double(src) / dst;
    for (int i = 0; i < dst; ++i) {
        const double a = i * scale, b = (i + 1) * scale;
        Span& s = spans[std::size_t(i)];
        s.first = std::min(int(a), src - 1);
        const int last = std::min(int(std::ceil(b)) - 1, src - 1);
        double total = 0;
        for (int k = s.first; k <= std::max(last, s.first); ++k) {
            const double wgt = std::max(0.0, std::min(b, k + 1.0) - std::max(a, double(k)));
            s.weights.push_back(wgt);
            total += wgt;
        }
        if (total <= 0) {
            s.weights.assign(1, 1.0);
            total = 1;
        }
        for (double& wgt : s.weights)
            wgt /= total;
    }
    return spans;
}

} // namespace

Image Resize(const Image& src, int w, int h) {
    if (src.Empty() || w <= 0 || h <= 0) return Image();
    if (w == src.width && h == src.height) return src;
    const std::vector<Span> xs = Spans(src.width, w), ys = Spans(src.height, h);
    std::vector<double> across(std::size_t(w) * src.height * 3);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < w; ++x) {
            const Span& s = xs[std::size_t(x)];
            double acc[3] = {0, 0, 0};
            for (std::size_t k = 0; k < s.weights.size(); ++k) {
                const std::uint8_t* p = src.At(s.first + int(k), y);
                for (int c = 0; c < 3; ++c)
                    acc[c] += s.weights[k] * p[c];
            }
            for (int c = 0; c < 3; ++c)
                across[(std::size_t(y) * w + x) * 3 + c] = acc[c];
        }
    Image out(w, h);
    for (int y = 0; y < h; ++y) {
        const Span& s = ys[std::size_t(y)];
        for (int x = 0; x < w; ++x) {
            double acc[3] = {0, 0, 0};
            for (std::size_t k = 0; k < s.weights.size(); ++k) {
                const double* p = &across[((std::size_t(s.first) + k) * w + x) * 3];
                for (int c = 0; c < 3; ++c)
                    acc[c] += s.weights[k] * p[c];
            }
            std::uint8_t* o = out.At(x, y);
            for (int c = 0; c < 3; ++c)
                o[c] = std::uint8_t(std::clamp(int(std::floor(acc[c] + 0.5)), 0, 255));
        }
    }
    return out;
}

} // namespace trace
