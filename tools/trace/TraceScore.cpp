#include "tools/trace/TraceScore.h"

#include "tools/trace/TracePalette.h"

#include "playback/RenderFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trace {

Grey LumaImage(const Image& image) {
    Grey g(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.At(x, y);
            g.At(x, y) = Luma({p[0], p[1], p[2]});
        }
    return g;
}

SsimTerms SsimParts(const Grey& a, const Grey& b, Grey* map) {
    SsimTerms t;
    if (a.width != b.width || a.height != b.height || a.width <= 10 || a.height <= 10) return t;
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    Grey aa(a.width, a.height), bb(a.width, a.height), ab(a.width, a.height);
    for (std::size_t i = 0; i < a.v.size(); ++i) {
        aa.v[i] = a.v[i] * a.v[i];
        bb.v[i] = b.v[i] * b.v[i];
        ab.v[i] = a.v[i] * b.v[i];
    }
    const Grey ma = Blur(a, 1.5), mb = Blur(b, 1.5);
    const Grey saa = Blur(aa, 1.5), sbb = Blur(bb, 1.5), sab = Blur(ab, 1.5);
    if (map) *map = Grey(a.width, a.height, 1);
    double sum = 0, lum = 0, con = 0, str = 0;
    long long n = 0;
    for (int y = 5; y < a.height - 5; ++y)
        for (int x = 5; x < a.width - 5; ++x) {
            const double mx = ma.At(x, y), my = mb.At(x, y);
            const double vx = saa.At(x, y) - mx * mx, vy = sbb.At(x, y) - my * my;
            const double cxy = sab.At(x, y) - mx * my;
            const double s =
                ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            sum += s;
            // The usual split with C3 = C2 / 2: contrast times structure is the second factor.
            lum += (2 * mx * my + c1) / (mx * mx + my * my + c1);
            const double sx = std::sqrt(std::max(vx, 0.0)), sy = std::sqrt(std::max(vy, 0.0));
            con += (2 * sx * sy + c2) / (vx + vy + c2);
            str += (cxy + c2 / 2) / (sx * sy + c2 / 2);
            if (map) map->At(x, y) = s;
            ++n;
        }
    t.ssim = sum / double(n);
    t.luminance = lum / double(n), t.contrast = con / double(n), t.structure = str / double(n);
    return t;
}

double Ssim(const Grey& a, const Grey& b) {
    return SsimParts(a, b).ssim;
}

namespace {

// The picture size that the header of the render file gives (the player's reading of it).
void HeaderSize(std::string_view bytes, int* w, int* h) {
    const auto word = [&](std::size_t at) {
        const auto byte = [&](std::size_t i) {
            return i < bytes.size() ? std::uint8_t(bytes[i]) : 0;
        };
        return int(byte(at)) | (int(byte(at + 1)) << 8);
    };
    const int format = word(0);
    const std::size_t header = format == kPlainFormat ? 4 : format == kPressureFormat ? 6 : 2;
    *w = word(header + 2), *h = word(header + 4);
}

Image Cut(const Image& im, int w, int h) {
    Image out(w, h);
    for (int y = 0; y < h && y < im.height; ++y)
        for (int x = 0; x < w && x < im.width; ++x)
            std::copy_n(im.At(x, y), 3, out.At(x, y));
    return out;
}

} // namespace

std::string RenderPaper(std::string_view bytes, const rdr::Mode& mode, Image* paper) {
    // The picture's size as the player reads it: the header after the preamble that the format
    // word names (the word alone when unknown), zeros for bytes the file does not hold.
    int w = 0, h = 0;
    HeaderSize(bytes, &w, &h);
    rdr::ReplayOptions options;
    options.mode = mode;
    options.showHand = false;
    const rdr::ReplayResult r = rdr::Replay(bytes, options);
    if (!r.ok) return r.error;
    const int ox = (mode.width - w) / 2, oy = (mode.height - h) / 2;
    const int pw = std::max(w - 1, 1), ph = std::max(h - 1, 1);
    *paper = Image(pw, ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const int sx = x + ox, sy = y + oy;
            std::uint32_t v = 0x5A5A5A;
            if (sx >= 0 && sy >= 0 && sx < r.screen.width && sy < r.screen.height)
                v = r.screen.pixels[std::size_t(sy) * r.screen.width + sx];
            std::uint8_t* o = paper->At(x, y);
            o[0] = std::uint8_t(v >> 16), o[1] = std::uint8_t(v >> 8), o[2] = std::uint8_t(v);
        }
    return {};
}

std::string MeasureLikeness(const Image& picture, std::string_view bytes, Likeness* out) {
    int w = 0, h = 0;
    HeaderSize(bytes, &w, &h);
    if (w <= 0 || h <= 0 || picture.Empty()) return "the drawing has no picture size";
    Image paper8, paper32;
    if (std::string e = RenderPaper(bytes, rdr::Mode{640, 480, 8}, &paper8); !e.empty()) return e;
    if (std::string e = RenderPaper(bytes, rdr::Mode{640, 480, 32}, &paper32); !e.empty()) return e;
    const Image source = Resize(picture, w, h);
    out->source = Cut(source, paper8.width, paper8.height);
    out->paper = paper8;
    out->full = Ssim(LumaImage(out->source), LumaImage(paper8));
    const int qw = std::max(1, w / 4), qh = std::max(1, h / 4);
    const Grey picQ = LumaImage(Resize(out->source, qw, qh));
    out->parts = SsimParts(picQ, LumaImage(Resize(paper32, qw, qh)), &out->quarterMap);
    out->quarter = out->parts.ssim;
    Grey blurred = LumaImage(out->source);
    blurred = Blur(blurred, 3);
    Image b(blurred.width, blurred.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const auto v = std::uint8_t(std::clamp(std::lround(blurred.At(x, y)), 0L, 255L));
            std::uint8_t* o = b.At(x, y);
            o[0] = o[1] = o[2] = v;
        }
    out->blurBound = Ssim(picQ, LumaImage(Resize(b, qw, qh)));
    return {};
}

std::string ReplaySeconds(std::string_view bytes, const rdr::ReplayOptions& options,
                          double* seconds) {
    const rdr::ReplayResult r = rdr::Replay(bytes, options);
    if (!r.ok) return r.error;
    *seconds = double(r.elapsedMs) / 1000.0;
    return {};
}

std::string Minutes(double seconds) {
    // Rounded to tenths before it is split, so that 119.96 s reads "2 min 0.0 s", not "1 min 60.0
    // s".
    const long long tenths = std::llround(std::max(seconds, 0.0) * 10);
    char text[40];
    if (tenths >= 600)
        std::snprintf(text, sizeof text, "%lld min %lld.%lld s", tenths / 600, tenths % 600 / 10,
                      tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
    return text;
}

} // namespace trace
