// Png.cpp - the picture is encoded in memory and written as one file, so that where it goes is
// checked as for every other output.
#include "tools/Png.h"

#include "tools/FileIo.h"

namespace rdr {

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
    std::string bytes, why;
    if (!png::Encode(picture, &bytes, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return WriteWhole(path, bytes, error);
}

} // namespace rdr
