// Png.h - the tests' pictures: the shared PNG reader and writer under the names the tests use.
#pragma once

#include "base/Png.h"

#include <string>

namespace test {

using Picture = png::Picture;

// Both answer false (and leave `out` empty) on any failure.
inline bool WritePng(const std::string& path, const Picture& picture) {
    return png::Write(path, picture);
}
inline bool ReadPng(const std::string& path, Picture* out) {
    return png::Read(path, out);
}

} // namespace test
