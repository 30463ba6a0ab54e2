// FileIo.h - how rdr opens what it reads and writes: a regular file, or standard input or output
// named "-", never a FIFO, a device or a folder (which could block for ever or never end), and
// never more bytes than the caller's limit.
//
// A name is opened without blocking, its kind checked on the open descriptor (so nothing can be
// swapped in between), and only then read or written in the ordinary blocking way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace rdr {

// Render files and texts larger than this are refused rather than read into memory.
constexpr std::uintmax_t kMaxInputSize = std::uintmax_t(256) << 20;

// The whole of `path` ("-": standard input), at most `limit` bytes; false with why (without the
// name) in `error`.
bool ReadLimited(const std::string& path, std::uintmax_t limit, std::string* bytes,
                 std::string* error);

// `path` opened for reading as a stream, at most `limit` bytes long, or null with "why" (without
// the name) in `error`. The caller closes it.
std::FILE* OpenInputStream(const std::string& path, std::uintmax_t limit, std::string* error);

// Replaces the contents of the regular file `path` (made when missing; "-": standard output).
bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error);

// "256 MiB", "16 KiB", "100 bytes"
std::string SizeText(std::uintmax_t bytes);

} // namespace rdr
