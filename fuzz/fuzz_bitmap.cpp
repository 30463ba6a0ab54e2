// fuzz_bitmap - bitmap files from outside: the bitmap reader (as a file and as a packed DIB) and
// LoadImageA from a file; preview.bmp through LoadPackedDib, DibColorCount and CreateDibPalette;
// and the preview role's window loading it and painting each of its four tiles, on a screen of
// 8 bits (with the preview palette) for inputs of odd length and of 32 bits for the others.
//
// Whatever the reader accepts must come back unchanged through the bitmap writer.
#include "fuzz/FuzzSupport.h"

#include "host/Preview.h"
#include "host/ResetAll.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/system/Memory.h"
#include "platform/system/Resources.h"
#include "platform/windowing/Window.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kPreviewClass = "FuzzPreviewWindow";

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

void PackedDib(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    HGLOBAL dib = LoadPackedDib(f);
    std::fclose(f);
    if (!dib) return;
    const std::size_t size = GlobalSize(dib);
    const WORD colours = DibColorCount(static_cast<const BYTE*>(GlobalLock(dib)), size);
    GlobalUnlock(dib);
    if (HPALETTE palette = CreateDibPalette(dib)) {
        if (colours == 0 || colours > 256) __builtin_trap();
        DeleteObject(palette);
    }
    GlobalFree(dib);
}

LRESULT PreviewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PaintPreview(hwnd);
        return 0;
    }
    if (msg == WM_ERASEBKGND) ErasePreviewBackground(hwnd, reinterpret_cast<HDC>(wp));
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void Preview(bool paletteDevice) {
    backend::DefaultHeadless() = backend::Headless(1024, 768, paletteDevice ? 8 : 32);
    WNDCLASSA wc;
    wc.lpfnWndProc = PreviewProc;
    wc.lpszClassName = kPreviewClass;
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, kPreviewClass, "Preview", WS_POPUP | WS_VISIBLE, 0, 0, kPreviewTileWidth,
                        kPreviewTileHeight, nullptr, nullptr, nullptr, nullptr);
    LoadPreview(hwnd);
    for (int i = 0; i < kPreviewTileCount; ++i)
        StepPreview(hwnd);
    ReleasePreview(hwnd);
    DestroyWindow(hwnd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetAllGlobals();
    for (const bool packed : {false, true}) {
        if (const auto image = res::ReadBitmap(data, size, packed)) CheckRoundTrip(*image);
    }

    fuzz::WriteSettings();
    const std::string file = fuzz::DataPath() + "preview.bmp";
    fuzz::WriteFile(file, data, size);
    for (const int side : {0, 33}) {
        // Found without case, as a lower-cased name from the data folder is.
        if (HGDIOBJ bitmap = LoadImageA(nullptr, (fuzz::DataPath() + "Preview.BMP").c_str(),
                                        IMAGE_BITMAP, side, side, LR_LOADFROMFILE))
            DeleteObject(bitmap);
    }
    PackedDib(file);
    Preview(size % 2 == 1);
    ResetAllGlobals();
    return 0;
}
