// fuzz_bitmap - bitmap files and packed bitmaps from outside: the bitmap reader (as a file and as
// a packed DIB), LoadImageA from a file, and StretchDIBits over a packed DIB whose pixel rows
// follow its colour table, as the preview paints preview.bmp.
//
// Whatever the reader accepts must come back unchanged through the bitmap writer.
#include "fuzz/FuzzSupport.h"

#include "host/ResetAll.h"
#include "platform/Dib.h"
#include "platform/Gdi.h"
#include "platform/Pixels.h"
#include "platform/Resources.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void CheckRoundTrip(const px::PixelBuffer& image) {
    if (image.Width() <= 0 || image.Height() <= 0 ||
        (long long)image.Width() * image.Height() > px::kMaxPixels)
        __builtin_trap();
    const std::string written = res::WriteBitmap(image);
    const auto again = res::ReadBitmap(written.data(), written.size(), false);
    if (!again || again->Width() != image.Width() || again->Height() != image.Height())
        __builtin_trap();
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (again->Decode(again->GetRaw(x, y)) != image.Decode(image.GetRaw(x, y)))
                __builtin_trap();
}

// The preview's painting: the info header at the start, the rows after the colour table.
void PaintPacked(const std::uint8_t* data, std::size_t size) {
    dib::Layout layout;
    if (dib::ReadLayout(data, size, &layout) || layout.tableEnd > size) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 75, 56);
    HGDIOBJ old = SelectObject(dc, bitmap);
    StretchDIBits(dc, 0, 0, 75, 56, 0, 0, 150, 112, data + layout.tableEnd, data, DIB_RGB_COLORS,
                  SRCCOPY, size - layout.tableEnd);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetAllGlobals();
    for (const bool packed : {false, true}) {
        if (const auto image = res::ReadBitmap(data, size, packed)) CheckRoundTrip(*image);
    }
    PaintPacked(data, size);
    if (size >= 14) PaintPacked(data + 14, size - 14);

    const std::string file = fuzz::DataPath() + "Image.BMP";
    fuzz::WriteFile(file, data, size);
    for (const int side : {0, 33}) {
        // Found without case, as a lower-cased name from the data folder is.
        if (HGDIOBJ bitmap = LoadImageA(nullptr, (fuzz::DataPath() + "image.bmp").c_str(),
                                        IMAGE_BITMAP, side, side, LR_LOADFROMFILE))
            DeleteObject(bitmap);
    }
    ResetAllGlobals();
    return 0;
}
