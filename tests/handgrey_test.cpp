// The grey hand in 8-bit modes, over every shipped drawing: the hand images are matched to the
// drawing's palette when they are loaded, so a palette without the hand's greys turns the palm
// and the cuff into the nearest of the drawing's colours. Each drawing's palette is installed as
// the playback driver installs it, the hand is drawn with each of its four images over a canvas
// of the palette's most colourful entry, and every pixel of the hand on the presented screen
// must be neutral; none may be keyed out, which would show the canvas through the hand.
#include "surfaces/Surfaces.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Resources.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How far apart red, green and blue may lie in a pixel that looks grey.
constexpr int kGreyTolerance = 6;
constexpr int kPenX = 300, kPenY = 200;

std::string DataDir() {
    return std::string(VELLIUM_SOURCE_DIR) + "/data";
}

std::vector<std::string> ShippedDrawings() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir(), ec))
        if (entry.path().extension() == ".rdr") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The palette block of a render file, after its preamble and picture header.
bool ReadPalette(const std::string& path, LOGPALETTE* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 2) {
        *why = "no format word";
        return false;
    }
    const int format = std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8;
    const std::size_t block = (format == 0x31 ? 4 : format == 0x30 ? 6 : 2) + 14;
    if (bytes.size() < block + sizeof(LOGPALETTE)) {
        *why = "cut short before the end of its palette";
        return false;
    }
    std::memcpy(out, bytes.data() + block, sizeof(LOGPALETTE));
    return true;
}

int Spread(int r, int g, int b) {
    return std::max({r, g, b}) - std::min({r, g, b});
}

COLORREF MostColourful(const LOGPALETTE& palette) {
    const PALETTEENTRY* best = &palette.palPalEntry[0];
    for (const PALETTEENTRY& e : palette.palPalEntry)
        if (Spread(e.peRed, e.peGreen, e.peBlue) > Spread(best->peRed, best->peGreen, best->peBlue))
            best = &e;
    return RGB(best->peRed, best->peGreen, best->peBlue);
}

class HandGreyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HandGreyTest, TheEightBitHandStaysGrey) {
    const std::string path = DataDir() + "/" + GetParam() + ".rdr";
    LOGPALETTE palette;
    std::string why;
    ASSERT_TRUE(ReadPalette(path, &palette, &why)) << path << ": " << why;

    Stage stage(640, 480, 8, true, false);
    ASSERT_EQ(pSurfaces->InitSurfaces(stage.hwnd, &palette, 0, 0, 640, 480), TRUE);
    CSurfaces& s = *pSurfaces;
    s.SelectNewPalette(0, 256, &palette);
    ASSERT_EQ(s.LoadHandImages(), 1);
    HDC dc = nullptr;
    ASSERT_EQ(s.GetRenderDC(&dc), DD_OK);
    const RECT screen{0, 0, 640, 480};
    HBRUSH brush = CreateSolidBrush(MostColourful(palette) | 0x02000000);
    FillRect(dc, &screen, brush);
    DeleteObject(brush);
    s.ReleaseRenderDC(dc);

    const backend::Headless& shown = backend::DefaultHeadless();
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 2; ++i) {
            const int id = 214 + 2 * set + i;
            SCOPED_TRACE(testing::Message() << "bitmap " << id);
            const EmbeddedResource* r = res::Find(std::to_string(id) + ".bmp");
            ASSERT_NE(r, nullptr);
            const auto source = res::ReadBitmap(r->data, r->size, false);
            ASSERT_NE(source, nullptr);
            HandImage& image = s.handSets[set].pImages[i];
            ASSERT_NE(image.pSurface, nullptr);
            s.pCurrentImage = &image;
            // Two frames, so that both flip buffers have been drawn with this image.
            s.DrawFrame(kPenX, kPenY, true);
            s.DrawFrame(kPenX, kPenY, true);

            // The canvas, where no hand is.
            const std::uint32_t canvas = shown.Screen()[5 * 640 + 5];
            int hand = 0, tinted = 0, keyed = 0, worst = 0, bare = 0;
            std::uint32_t worstColour = 0;
            for (int y = 0; y < source->Height(); ++y)
                for (int x = 0; x < source->Width(); ++x) {
                    if ((source->Decode(source->GetRaw(x, y)) & 0xFFFFFF) == 0xFFFFFF) continue;
                    ++hand;
                    if (image.pSurface->pixels->GetRaw(x, y) == image.pSurface->colorKey) ++keyed;
                    const int sx = kPenX - 41 + x, sy = kPenY - 4 + y;
                    const std::uint32_t c = shown.Screen()[std::size_t(sy) * 640 + sx];
                    const int spread = Spread(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255));
                    if (spread > kGreyTolerance) ++tinted;
                    if (c == canvas) ++bare;
                    if (spread > worst) worst = spread, worstColour = c;
                }
            ASSERT_GT(hand, 1000);
            ASSERT_LT(bare, hand / 2) << "the frame shows no hand";
            EXPECT_EQ(tinted, 0) << GetParam() << ": " << tinted << " of " << hand
                                 << " hand pixels are tinted, the worst " << std::hex << worstColour
                                 << std::dec << " (spread " << worst << ")";
            EXPECT_EQ(keyed, 0) << GetParam() << ": " << keyed << " hand pixels are transparent";
        }
    }
}

std::string DrawingName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, HandGreyTest, ::testing::ValuesIn(ShippedDrawings()),
                         DrawingName);

// What the palettes can keep grey must be grey to begin with; and no image may reach its edge,
// where the hand or the arm would end in a straight cut in the middle of the screen.
TEST(HandImageTest, TheGreySetIsNeutralAndNoImageReachesItsEdge) {
    for (int id : {214, 215, 216, 217, 233, 234, 235, 236}) {
        SCOPED_TRACE(testing::Message() << "bitmap " << id);
        const EmbeddedResource* r = res::Find(std::to_string(id) + ".bmp");
        ASSERT_NE(r, nullptr);
        const auto image = res::ReadBitmap(r->data, r->size, false);
        ASSERT_NE(image, nullptr);
        const int w = image->Width(), h = image->Height();
        int edge = 0, coloured = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const COLORREF c = image->Decode(image->GetRaw(x, y)) & 0xFFFFFF;
                if (c == 0xFFFFFF) continue;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) ++edge;
                if (GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c)) ++coloured;
            }
        EXPECT_EQ(edge, 0) << "pixels of the hand on the image's edge";
        if (id <= 217) {
            EXPECT_EQ(coloured, 0) << "coloured pixels in the grey set";
        }
    }
}

TEST(HandGreyDataTest, TheShippedDrawingsAreFound) {
    EXPECT_GE(ShippedDrawings().size(), 1u) << DataDir();
}

} // namespace
