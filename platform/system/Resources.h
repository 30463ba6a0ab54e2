// Resources.h - the program's resources: files under resources/ embedded at build time.
//
// A resource is found by its file name; bitmaps by identifier are "<id>.bmp" (for instance
// "214.bmp"). LoadImageA loads a bitmap by identifier from the resources or, with
// LR_LOADFROMFILE, from a bitmap file.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Gdi.h"

#include <cstddef>
#include <memory>
#include <string>

struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const EmbeddedResource kEmbeddedResources[]; // ends with a null name

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// Answers a bitmap (a DIB section in the image's own format: 8 bits with the image's palette for
// 1-, 4- and 8-bit images, 24 bits otherwise) or null. An integer name is the resource
// "<id>.bmp", a string the resource of that name or, with LR_LOADFROMFILE, a bitmap file (read
// through files::Open, so found without case). cx, cy of 0 keep the image's size; other values
// scale it (nearest neighbour).
HGDIOBJ LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// Copies string `id` of the string table (resources/strings.txt) into out, cut to size - 1
// characters; answers the number of characters copied, 0 when there is no such string.
int LoadStringA(HINSTANCE inst, UINT id, LPSTR out, int size);

namespace res {

// The embedded resource of that file name, compared without case; null when there is none.
const EmbeddedResource* Find(const std::string& name);

// Reads a Windows bitmap (a file starting with "BM", or a packed DIB when `packed`): 1, 4, 8 and
// 24 bits, 40-byte and 12-byte headers (larger info headers read as 40-byte ones), bottom-up and
// top-down rows, uncompressed (see platform/graphics/Dib.h). A file's pixel offset is used when it
// points past the colour table and into the data, else the rows follow the table. Answers null and
// sets `error` for anything else, for truncated data and for an impossible size (above
// px::kMaxPixels) or colour count (above 256). Never reads outside the `size` bytes given.
std::shared_ptr<px::PixelBuffer> ReadBitmap(const void* data, std::size_t size, bool packed,
                                            std::string* error = nullptr);
// Writes an uncompressed bottom-up bitmap file: 8 bits with the buffer's palette, else 24 bits;
// nothing for an empty buffer.
std::string WriteBitmap(const px::PixelBuffer& image);

} // namespace res
