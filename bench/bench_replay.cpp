// bench_replay - a long drawing replayed by the saver (rdr's replay: the real driver, brush
// engine, surfaces and hand on the headless backend with the virtual clock), in each format,
// with the hand shown and hidden, at 640x480 and 1024x768 in 8 and 32 bits.
//
// The drawing is made here: 3000 strokes of random walks over a 620 x 460 picture, with every
// brush, pen sizes 0 to 4 and, in the pressure format, pressure changing along the strokes.
// Reported per second of replay: pen pixels (the points of every segment's line walk) and
// offered mask pixels (the mask pixels handed to the brush rule: in the plain format those the
// previous stamp did not cover, in the pressure format all of them), both counted from the
// drawing's geometry. The smudge brush offers a stamp only where the pen has left its sample
// point by more than 2 pixels; those stamps count whole, also where the pick-up finds bare paper.
//
// Goals: the hand shown costs at most 3 times the hand hidden; an 8-bit mode at most 1.5 times a
// 32-bit one.
#include "playback/Paper.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

constexpr int kStrokes = 3000;
constexpr int kPictureWidth = 620, kPictureHeight = 460, kMargin = 8;

// The two modes of the goals, and the other depth at each size to compare depths alike.
const rdr::Mode kModes[] = {{640, 480, 8}, {640, 480, 32}, {1024, 768, 8}, {1024, 768, 32}};

std::string MakeDrawing(bool pressure) {
    std::mt19937 rng(pressure ? 2 : 1);
    auto pick = [&](int low, int high) { return low + int(rng() % unsigned(high - low + 1)); };
    rdr::Document doc;
    auto add = [&](rdr::Piece p) { doc.items.push_back(rdr::Item{0, std::move(p)}); };
    add(rdr::Preamble{pressure ? WORD(0x0030) : WORD(0x0031), std::string(pressure ? 4 : 2, '\0')});
    rdr::Header header;
    header.width = kPictureWidth;
    header.height = kPictureHeight;
    add(header);
    add(rdr::CubePalette());
    for (int s = 0; s < kStrokes; ++s) {
        if (s % 25 == 0) {
            add(rdr::Command{1, DWORD(1 + s / 25 % 4)});
            add(rdr::Command{3, DWORD(pick(0, 4))});
            for (DWORD slot = 0; slot < 3; ++slot)
                add(rdr::Command{0, (slot << 28) | DWORD(rng() & 0x00FFFFFF)});
        } else if (s % 5 == 0) {
            add(rdr::Command{0, DWORD(rng() & 0x00FFFFFF)});
        }
        rdr::Stroke stroke;
        int x = pick(kMargin, kPictureWidth - kMargin), y = pick(kMargin, kPictureHeight - kMargin);
        const int points = pick(4, 36);
        for (int i = 0; i < points; ++i) {
            const int p = i == 0 || !pressure ? 0 : pick(0, 15);
            stroke.points.push_back(rdr::Point{WORD(x | (p << 12)), WORD(y)});
            x = std::clamp(x + pick(-14, 14), kMargin, kPictureWidth - kMargin);
            y = std::clamp(y + pick(-14, 14), kMargin, kPictureHeight - kMargin);
        }
        stroke.count = LONG(stroke.points.size());
        add(std::move(stroke));
    }
    return rdr::Serialize(doc);
}

struct Work {
    double penPixels = 0, maskPixels = 0;
};

int MaskPixels(int size, bool pressure) {
    int n = 0;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            n += pressure ? (row < 7 && column < 7 && byteMasks[size][row][column] != 0)
                          : (bitMasks[size].rows[row] >> (7 - column)) & 1;
    return n;
}

// The plain format's overlap test: the pixels of the mask at a step of (dx, dy) that the
// previous stamp did not cover.
int NewPixels(int size, int dx, int dy) {
    int n = 0;
    const BYTE* rows = bitMasks[size].rows;
    auto bit = [&](int c, int r) {
        return c >= 0 && c < 8 && r >= 0 && r < 8 && ((rows[r] >> (7 - c)) & 1);
    };
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            n += bit(column, row) && !bit(column + dx, row + dy);
    return n;
}

// Walks the drawing as the brush engine does, without painting.
Work CountWork(const std::string& bytes) {
    const rdr::Document doc = rdr::Parse(bytes);
    Work w;
    bool pressure = false;
    int brush = 1, size = 3, minSize = 0;
    static const int kClass[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    for (const rdr::Item& item : doc.items) {
        if (const auto* p = std::get_if<rdr::Preamble>(&item.piece)) pressure = p->word == 0x0030;
        if (const auto* c = std::get_if<rdr::Command>(&item.piece)) {
            if (c->opcode == 1) brush = int(c->operand);
            if (c->opcode == 3) size = minSize = int(c->operand);
        }
        const auto* s = std::get_if<rdr::Stroke>(&item.piece);
        if (!s) continue;
        bool first = true;
        int prevX = 0, prevY = 0, sampleX = 0, sampleY = 0;
        for (std::size_t i = 1; i < s->points.size(); ++i) {
            const int x0 = s->points[i - 1].x & 0x0FFF, y0 = s->points[i - 1].y;
            const int x1 = s->points[i].x & 0x0FFF, y1 = s->points[i].y;
            if (pressure) size = std::max(kClass[s->points[i].x >> 12], minSize);
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            for (int k = 0; k < steps; ++k) {
                // LineDDA's points, start included and end left out.
                const int x = x0 + (x1 - x0) * k / steps, y = y0 + (y1 - y0) * k / steps;
                w.penPixels += 1;
                if (brush == 3) {
                    if (first) {
                        sampleX = x, sampleY = y, first = false;
                        continue;
                    }
                    if (std::abs(sampleX - x) <= 2 && std::abs(sampleY - y) <= 2) continue;
                    sampleX = x, sampleY = y;
                    w.maskPixels += MaskPixels(size, pressure);
                } else if (pressure || first) {
                    w.maskPixels += MaskPixels(size, pressure);
                } else {
                    w.maskPixels += NewPixels(size, x - prevX, y - prevY);
                }
                prevX = x, prevY = y, first = false;
            }
        }
    }
    return w;
}

void BM_Replay(benchmark::State& state) {
    const bool pressure = state.range(0) != 0;
    const bool hand = state.range(1) != 0;
    const rdr::Mode mode = kModes[state.range(2)];
    static const std::string drawings[] = {MakeDrawing(false), MakeDrawing(true)};
    const std::string& bytes = drawings[pressure];
    const Work work = CountWork(bytes);
    rdr::ReplayOptions options;
    options.mode = mode;
    options.showHand = hand;
    std::uint64_t frames = 0, ms = 0;
    for (auto _ : state) {
        const rdr::ReplayResult r = rdr::Replay(bytes, options);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        frames = r.frames;
        ms = r.elapsedMs;
    }
    const double n = double(state.iterations());
    state.counters["pen_px/s"] =
        benchmark::Counter(work.penPixels * n, benchmark::Counter::kIsRate);
    state.counters["mask_px/s"] =
        benchmark::Counter(work.maskPixels * n, benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames);
    state.counters["drawing_s"] = double(ms) / 1000;
    state.SetLabel(std::string(pressure ? "pressure " : "plain ") + (hand ? "hand " : "no-hand ") +
                   std::to_string(mode.width) + "x" + std::to_string(mode.height) + "x" +
                   std::to_string(mode.bits));
}

BENCHMARK(BM_Replay)
    ->ArgNames({"pressure", "hand", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
