// bench_baseline - the saver's replay beside a bare loop of the same brush rules.
//
// One long drawing is made here (20000 strokes of random walks over a 620 x 460 picture, every
// brush, every pen size, densities from thin to full, a paper fill half-way), in the pressure and
// in the plain format. Each is replayed as `rdr render --no-hand` does (rdr::Replay with the hand
// hidden: the real driver, brush engine, surfaces and headless screen) and painted by the bare
// renderer (bench/BareRenderer.h), at 1024x768x32 and 640x480x8. The two pictures must be the
// same to the byte, or the program fails. Printed: the processor time of each (the best of
// `repeats` runs) and their ratio, real / bare.
//
//   bench_baseline [repeats [real|bare|both [bits [plain|pressure]]]]   (default 3; naming one
//                       side runs it alone, for a profiler, and compares nothing; bits 8 or 32
//                       runs that mode alone (0: both), and a format that drawing alone)
//
// Goals: the ratio at most 1.5 at 1024x768x32 and at most 2 at 640x480x8.
#include "bench/BareRenderer.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace {

constexpr int kStrokes = 20000;
constexpr int kPictureWidth = 620, kPictureHeight = 460, kMargin = 8;

std::string MakeDrawing(bool pressure) {
    std::mt19937 rng(pressure ? 18 : 81);
    auto pick = [&](int low, int high) { return low + int(rng() % unsigned(high - low + 1)); };
    rdr::Document doc;
    auto add = [&](rdr::Piece p) { doc.items.push_back(rdr::Item{0, std::move(p)}); };
    add(rdr::Preamble{pressure ? kPressureFormat : kPlainFormat,
                      std::string(pressure ? 4 : 2, '\0')});
    rdr::Header header;
    header.width = kPictureWidth;
    header.height = kPictureHeight;
    add(header);
    add(rdr::CubePalette());
    static const int kDensities[] = {2, 3, 5, 10, 20};
    for (int s = 0; s < kStrokes; ++s) {
        if (s == kStrokes / 2) {
            add(rdr::Command{OP_SETCOLOR, 0x00E8F0F4});
            add(rdr::Command{OP_FILLPAPER, 0});
        }
        if (s % 25 == 0) {
            add(rdr::Command{OP_SETBRUSH, DWORD(1 + s / 25 % 4)});
            add(rdr::Command{OP_SETPENSIZE, DWORD(s / 100 % 5)});
            add(rdr::Command{OP_SETDENSITY, DWORD(kDensities[s / 500 % 5])});
            for (DWORD slot = 0; slot < 3; ++slot)
                add(rdr::Command{OP_SETCOLOR, (slot << 28) | DWORD(rng() & 0x00FFFFFF)});
        } else if (s % 5 == 0) {
            add(rdr::Command{OP_SETCOLOR, DWORD(rng() & 0x00FFFFFF)});
        }
        rdr::Stroke stroke;
        int x = pick(kMargin, kPictureWidth - kMargin), y = pick(kMargin, kPictureHeight - kMargin);
        const int points = pick(4, 36);
        for (int i = 0; i < points; ++i) {
            const int p = i == 0 || !pressure ? 0 : pick(0, 15);
            stroke.points.push_back(rdr::Point{WORD(x | (p << kPressureShift)), WORD(y)});
            x = std::clamp(x + pick(-14, 14), kMargin, kPictureWidth - kMargin);
            y = std::clamp(y + pick(-14, 14), kMargin, kPictureHeight - kMargin);
        }
        stroke.count = LONG(stroke.points.size());
        add(std::move(stroke));
    }
    return rdr::Serialize(doc);
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of `repeats` runs of f, in processor seconds.
template <class F> double Best(int repeats, F f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const double start = CpuSeconds();
        f();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool runReal = only != "bare", runBare = only != "real";
    const int onlyBits = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::string onlyFormat = argc > 4 ? argv[4] : "";
    const rdr::Mode modes[] = {{1024, 768, 32}, {640, 480, 8}};
    bool same = true;
    std::printf("%-9s %-13s %10s %10s %7s\n", "format", "mode", "real_s", "bare_s", "ratio");
    for (const bool pressure : {true, false}) {
        if (!onlyFormat.empty() && onlyFormat != (pressure ? "pressure" : "plain")) continue;
        const std::string bytes = MakeDrawing(pressure);
        const bare::Drawing drawing = bare::Decode(bytes);
        for (const rdr::Mode& mode : modes) {
            if (onlyBits != 0 && mode.bits != onlyBits) continue;
            rdr::ReplayOptions options;
            options.mode = mode;
            options.showHand = false;
            // With the hand hidden every pen pixel is shown on its own: no bound on frames.
            options.maxFrames = ~std::uint64_t(0);
            rdr::ReplayResult real;
            const double realSeconds =
                runReal ? Best(repeats, [&] { real = rdr::Replay(bytes, options); }) : 0;
            if (runReal && !real.ok) {
                std::fprintf(stderr, "bench_baseline: the replay failed: %s\n", real.error.c_str());
                return 1;
            }
            std::vector<std::uint32_t> picture;
            const double bareSeconds =
                runBare
                    ? Best(repeats,
                           [&] {
                               picture = bare::Render(drawing, mode.width, mode.height, mode.bits);
                           })
                    : 0;
            const std::string name = std::to_string(mode.width) + "x" +
                                     std::to_string(mode.height) + "x" + std::to_string(mode.bits);
            std::printf("%-9s %-13s %10.3f %10.3f %7.2f\n", pressure ? "pressure" : "plain",
                        name.c_str(), realSeconds, bareSeconds, realSeconds / bareSeconds);
            const std::size_t pixels = std::size_t(mode.width) * std::size_t(mode.height);
            if ((runReal && real.screen.pixels.size() != pixels) ||
                (runBare && picture.size() != pixels)) {
                std::fprintf(stderr, "bench_baseline: %s: a picture is not the screen's size\n",
                             name.c_str());
                return 1;
            }
            if (runReal && runBare && picture != real.screen.pixels) {
                std::size_t differ = 0, firstAt = 0;
                for (std::size_t i = 0; i < picture.size() && i < real.screen.pixels.size(); ++i)
                    if (picture[i] != real.screen.pixels[i] && differ++ == 0) firstAt = i;
                std::fprintf(stderr,
                             "bench_baseline: %s %s: the pictures differ in %zu pixels, the "
                             "first at %zu, %zu (replay %06X, bare %06X)\n",
                             pressure ? "pressure" : "plain", name.c_str(), differ,
                             firstAt % std::size_t(mode.width), firstAt / std::size_t(mode.width),
                             firstAt < real.screen.pixels.size() ? real.screen.pixels[firstAt] : 0,
                             firstAt < picture.size() ? picture[firstAt] : 0);
                same = false;
            }
        }
    }
    if (!same) {
        std::fprintf(stderr, "bench_baseline: FAILED: the bare loop and the replay disagree\n");
        return 1;
    }
    return 0;
}
