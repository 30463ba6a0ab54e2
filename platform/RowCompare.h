// RowCompare.h - where rows of pixels differ, and copies that write only that.
//
// The presents and the plain copies of DirectDraw and GDI compare rows before they act on them: a
// frame mostly puts back what is already there, and what did not change needs neither writing nor
// showing again. Rows are compared a word at a time; a word that differs is narrowed byte by
// byte, so the results do not depend on the byte order.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace rows {

// The offset of the first of the n bytes where p and q differ; n when none does.
std::size_t FirstDifference(const BYTE* p, const BYTE* q, std::size_t n);
// One past the last of the n bytes where p and q differ; 0 when none does.
std::size_t LastDifference(const BYTE* p, const BYTE* q, std::size_t n);
// Grows the bytes [first, last) of a box by where the rows p and q of n bytes differ left and
// right of it. Answers whether they do.
bool Widen(const BYTE* p, const BYTE* q, std::size_t n, std::size_t& first, std::size_t& last);
// Copies h rows of w pixels of bpp bytes from src to dst, which do not overlap, writing only
// what differs. Answers the bounding box of the pixels that differed, relative to dst (empty when
// none did).
RECT CopyChanges(BYTE* dst, std::size_t dstPitch, const BYTE* src, std::size_t srcPitch, int w,
                 int h, int bpp);

} // namespace rows
