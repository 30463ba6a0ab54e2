#include "tools/Preview.h"

#include "tools/trace/TraceCommand.h"
#include "tools/trace/TracePalette.h"
#include "tools/trace/TraceScore.h"

#include <ostream>
#include <unordered_map>

namespace trace {

const char* const kPreviewHelp =
    "usage: rdr preview DRAWING DRAWING DRAWING DRAWING -o preview.bmp\n"
    "\n"
    "Replays four drawings through the saver (640x480x8, hand hidden) and writes the preview\n"
    "strip that the preview role shows: their final pictures as four 150 x 112 tiles side by\n"
    "side, 600 x 112 in all, an 8-bit bitmap with its palette.\n"
    "\n"
    "options:\n"
    "  -o preview.bmp      the bitmap to write\n";

namespace {

// Writes the low byte first whatever the byte order of the machine, as the bitmap format requires.
void Put16(std::string& s, unsigned v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

} // namespace

// An empty paper gives a plain grey tile rather than an error.
Image PreviewTile(const Image& paper) {
    Image tile(kTileWidth, kTileHeight, 90);
    if (paper.Empty()) return tile;
    int w = 0, h = 0;
    FitSize(paper.width, paper.height, kTileWidth, kTileHeight, true, &w, &h);
    const Image small = Resize(paper, w, h);
    // Halving rounds down, so when an odd number of columns or rows is spare, the extra one is at
    // the right or bottom: a picture 149 wide starts at column 0.
    const int x0 = (kTileWidth - w) / 2, y0 = (kTileHeight - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(small.At(x, y), 3, tile.At(x0 + x, y0 + y));
    return tile;
}

// Tiles past the fourth are ignored, a missing one leaves its place grey, and one larger than its
// place is clipped, so none can spill into its neighbour.
IndexedImage PreviewStrip(const std::vector<Image>& tiles) {
    Image strip(kTileWidth * kTiles, kTileHeight, 90);
    for (std::size_t i = 0; i < tiles.size() && i < std::size_t(kTiles); ++i)
        for (int y = 0; y < kTileHeight && y < tiles[i].height; ++y)
            for (int x = 0; x < kTileWidth && x < tiles[i].width; ++x)
                std::copy_n(tiles[i].At(x, y), 3, strip.At(int(i) * kTileWidth + x, y));
    IndexedImage out;
    out.width = strip.width, out.height = strip.height;
    // The palette has 256 slots and the loop below fills one for each colour returned, so the
    // limit passed here must not exceed that.
    const std::vector<Rgb> colours = MedianCut(Histogram(strip), 256);
    for (std::size_t i = 0; i < colours.size(); ++i)
        out.palette[i] = colours[i];
    // Remembers the palette index of each exact colour, so the search through the palette runs
    // once per distinct colour and not once per pixel. Since best refers to the map's own value,
    // the search fills the cache as it goes.
    std::unordered_map<int, int> cache;
    out.index.resize(std::size_t(out.width) * out.height);
    for (std::size_t i = 0; i < out.index.size(); ++i) {
        const std::uint8_t* p = &strip.rgb[i * 3];
        const int key = (p[0] << 16) | (p[1] << 8) | p[2];
        const auto [it, fresh] = cache.try_emplace(key, 0);
        int& best = it->second;
        if (fresh) {
            long bestD = -1;
            for (std::size_t k = 0; k < colours.size(); ++k) {
                const long dr = p[0] - colours[k].r, dg = p[1] - colours[k].g,
                           db = p[2] - colours[k].b;
                const long d = dr * dr + dg * dg + db * db;
                // A negative bestD marks the first candidate. The strict comparison lets the
                // lowest index win a tie, so the same strip gives the same indexes.
                if (bestD < 0 || d < bestD) bestD = d, best = int(k);
            }
        }
        out.index[i] = std::uint8_t(best);
    }
    return out;
}

// Rows are padded to a multiple of four bytes: 600 needs nothing, while a width of 5 gives a
// stride of 8. The pixels start at 14 + 40 + 1024 = 1078, so a 600 x 112 strip makes a file of
// 1078 + 67200 = 68278 bytes.
std::string BitmapFile(const IndexedImage& im) {
    const std::uint32_t stride = (std::uint32_t(im.width) + 3) / 4 * 4;
    const std::uint32_t pixels = 14 + 40 + 256 * 4;
    const std::uint32_t imageSize = stride * std::uint32_t(im.height);
    std::string s;
    s += "BM";
    Put32(s, pixels + imageSize);
    Put32(s, 0);
    Put32(s, pixels);
    Put32(s, 40);
    Put32(s, std::uint32_t(im.width));
    Put32(s, std::uint32_t(im.height));
    Put16(s, 1);
    Put16(s, 8);
    Put32(s, 0);
    Put32(s, imageSize);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 256);
    Put32(s, 0);
    // Entries go out as blue, green, red and a zero. All 256 must be written, used or not, because
    // the pixel offset above counts them.
    for (const Rgb& c : im.palette) {
        s.push_back(char(c.b));
        s.push_back(char(c.g));
        s.push_back(char(c.r));
        s.push_back(0);
    }
    for (int y = im.height - 1; y >= 0; --y) {
        s.append(reinterpret_cast<const char*>(&im.index[std::size_t(y) * im.width]),
                 std::size_t(im.width));
        s.append(stride - std::uint32_t(im.width), '\0');
    }
    return s;
}

int PreviewRun(const std::vector<std::string>& args, rdr::CliContext& cli) {
    const rdr::Args a = rdr::ParseArgs(args, 1, {{"-o"}, {}});
    if (a.files.size() != std::size_t(kTiles))
        throw rdr::BadArguments{"preview needs exactly four DRAWINGs"};
    const std::string* output = a.Value("-o");
    if (!output) throw rdr::BadArguments{"preview needs -o preview.bmp"};
    std::vector<Image> tiles;
    for (const std::string& file : a.files) {
        std::string bytes, problem;
        Image paper;
        // An empty problem means success at both steps: ReadInput fills it on failure, and
        // RenderPaper returns it.
        if (rdr::ReadInput(file, &bytes, &problem)) {
            rdr::WarnOfDamage(bytes, "rdr preview: " + file, cli.err);
            problem = RenderPaper(bytes, rdr::Mode{}, &paper);
            if (!problem.empty()) problem = file + ": the saver cannot replay it: " + problem;
        }
        if (!problem.empty()) {
            cli.err << "rdr preview: " << problem << "\n";
            return rdr::kExitBadInput;
        }
        tiles.push_back(PreviewTile(paper));
    }
    std::string error;
    if (!rdr::WriteOutput(*output, BitmapFile(PreviewStrip(tiles)), &error)) {
        cli.err << "rdr preview: " << error << "\n";
        return rdr::kExitBadInput;
    }
    cli.out << *output << ": 600 x 112, 8 bits, 4 tiles\n";
    return rdr::kExitOk;
}

} // namespace trace
