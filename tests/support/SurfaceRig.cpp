#include "tests/support/SurfaceRig.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "library/FileList.h"
#include "platform/system/Resources.h"
#include "surfaces/BitmapSurface.h"
#include "surfaces/Surfaces.h"

#include <gtest/gtest.h>

namespace test {

std::string DepthName(const ::testing::TestParamInfo<int>& param) {
    return std::to_string(param.param) + "bit";
}

LOGPALETTE ReverseGreyPalette() {
    LOGPALETTE palette;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const BYTE g = BYTE(255 - i);
        palette.palPalEntry[i] = PALETTEENTRY{g, g, g, 0};
    }
    return palette;
}

LogCapture::LogCapture() {
    strDataPath = dir_.Path() + "/";
    SetDebugFlag(true);
}

// The body runs before dir_ is destroyed, so logging is already off when the folder is deleted.
LogCapture::~LogCapture() {
    SetDebugFlag(false);
}

std::string LogCapture::Text() const {
    const std::string raw = ReadFile(dir_.File("debug.txt"));
    std::string text;
    // A CR is dropped only when an LF follows it; a lone CR, or one in the last byte, stays in the
    // text.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return text;
}

std::string WriteGreyBitmap(const TempDir& dir, const std::string& name, int width, int height,
                            const std::function<int(int, int)>& grey) {
    PALETTEENTRY ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    px::PixelBuffer image(width, height, 8, std::make_shared<px::Palette>(ramp, 256));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.PutRaw(x, y, DWORD(grey(x, y) & 255));
    const std::string path = dir.File(name);
    WriteFile(path, res::WriteBitmap(image));
    return path;
}

// Set 1, image 0 gives 64 + 32 * 2 = 128. The greys stay distinct only while image is 0 or 1:
// image 2 of set 0 would also be 128.
int TestHandGrey(int set, int image) {
    return 64 + 32 * (2 * set + image);
}

// A failed ASSERT returns from this function only, so the calling test carries on with the hands
// half installed.
void InstallTestHands(CSurfaces* surfaces, const TempDir& dir) {
    const bool deep = pCurrentMode->iBitDepth > 8;
    const POINT hotspot = deep ? POINT{31, 16} : POINT{41, 4};
    for (int s = 0; s < 2; ++s) {
        HandSet& set = surfaces->handSets[s];
        ASSERT_NE(set.pImages, nullptr);
        for (int i = 0; i < set.iCount; ++i) {
            const int width = deep ? 159 + s : 150;
            const int height = deep ? 215 - i : 200;
            const int block = TestHandGrey(s, i);
            const std::string path =
                WriteGreyBitmap(dir, "hand" + std::to_string(s) + std::to_string(i) + ".bmp", width,
                                height, [&](int x, int y) {
                                    // The hotspot is also the block's first pixel, so it must be
                                    // tested before the block or it would come out grey.
                                    if (x == hotspot.x && y == hotspot.y) return 0;
                                    // For set 0, image 0 in a deep mode (159 x 215) the block
                                    // covers x 31 to 148 and y 16 to 204.
                                    const bool inBlock = x >= hotspot.x && y >= hotspot.y &&
                                                         x < width - 10 && y < height - 10;
                                    return inBlock ? block : 255;
                                });
            HandImage& image = set.pImages[i];
            // Drops the reference to an image installed earlier, so that hands can be replaced
            // without leaking the old surface.
            if (image.pSurface) image.pSurface->Release();
            image.pSurface =
                LoadBitmapSurface(set.pDirectDraw, path.c_str(), 0, 0, &image.rcSource);
            ASSERT_NE(image.pSurface, nullptr);
            ASSERT_EQ(SetSurfaceColorKey(image.pSurface, 0xFFFFFF), DD_OK);
        }
    }
    surfaces->pCurrentImage = &surfaces->handSets[0].pImages[0];
}

HRESULT CreatePlainSurface(IDirectDraw* dd, int width, int height, IDirectDrawSurface** out) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    return dd->CreateSurface(&desc, out, nullptr);
}

Picture SurfacePicture(IDirectDrawSurface* surface) {
    Picture picture;
    const px::PixelBuffer& p = *surface->pixels;
    picture.width = p.Width();
    picture.height = p.Height();
    picture.pixels.reserve(std::size_t(p.Width()) * std::size_t(p.Height()));
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
            picture.pixels.push_back(px::SwapRedBlue(p.Get(x, y)));
    return picture;
}

COLORREF SurfaceColour(IDirectDrawSurface* surface, int x, int y) {
    return surface->pixels->Get(x, y);
}

COLORREF StoredColour(IDirectDrawSurface* surface, COLORREF colour) {
    const px::PixelBuffer& p = *surface->pixels;
    return p.Decode(p.Encode(colour));
}

} // namespace test
