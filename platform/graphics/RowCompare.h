// RowCompare.h - where rows of pixels differ, and copies that write only that.
//
// The presents and the plain copies of DirectDraw and GDI compare rows before they act on them: a
// frame mostly puts back what is already there, and what did not change needs neither writing nor
// showing again. Rows are compared a word at a time; a word that differs is narrowed byte by
// byte, so the results do not depend on the byte order. The searches are inline: they run once
// or twice per row of every present, mostly over a few words.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rows {

inline bool SameWord(const BYTE* p, const BYTE* q) {
    std::uint64_t a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, q, sizeof b);
    return a == b;
}

// The offset of the first of the n bytes where p and q differ; n when none does.
inline std::size_t FirstDifference(const BYTE* p, const BYTE* q, std::size_t n) {
    std::size_t i = 0;
    while (i + 8 <= n && SameWord(p + i, q + i))
        i += 8;
    while (i < n && p[i] == q[i])
        ++i;
    return i;
}

// One past the last of the n bytes where p and q differ; 0 when none does.
inline std::size_t LastDifference(const BYTE* p, const BYTE* q, std::size_t n) {
    std::size_t i = n;
    while (i >= 8 && SameWord(p + i - 8, q + i - 8))
        i -= 8;
    while (i > 0 && p[i - 1] == q[i - 1])
        --i;
    return i;
}

// Whether the n bytes at p and q agree. A box's rows are mostly a few dozen bytes, which a few
// words compare faster than a call of memcmp.
inline bool Same(const BYTE* p, const BYTE* q, std::size_t n) {
    if (n >= 64) return std::memcmp(p, q, n) == 0;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }
    // Whole words, the last one ending the row (overlapping the one before it).
    std::size_t i = 0;
    for (; i + 8 < n; i += 8)
        if (!SameWord(p + i, q + i)) return false;
    return SameWord(p + n - 8, q + n - 8);
}

// Grows the bytes [first, last) of a box by where the rows p and q of n bytes differ left and
// right of it. Answers whether they do. Mostly the rows agree there, and memcmp tells that
// fastest, but for a few words its call costs more than the search.
inline bool Widen(const BYTE* p, const BYTE* q, std::size_t n, std::size_t& first,
                  std::size_t& last) {
    constexpr std::size_t kShort = 64;
    const std::size_t left = first, right = last;
    if (first > 0 && (first < kShort || std::memcmp(p, q, first) != 0))
        first = FirstDifference(p, q, first);
    if (last < n && (n - last < kShort || std::memcmp(p + last, q + last, n - last) != 0))
        last += LastDifference(p + last, q + last, n - last);
    return first != left || last != right;
}

// Copies h rows of w pixels of bpp bytes from src to dst, which do not overlap, writing only
// what differs. Answers the bounding box of the pixels that differed, relative to dst (empty when
// none did); once the box is as wide as the copy, the rows below it count whole.
RECT CopyChanges(BYTE* dst, std::size_t dstPitch, const BYTE* src, std::size_t srcPitch, int w,
                 int h, int bpp);

} // namespace rows
