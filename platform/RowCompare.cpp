#include "platform/RowCompare.h"

#include <cstdint>
#include <cstring>

namespace rows {
namespace {

using Word = std::uint64_t;
constexpr std::size_t kWord = sizeof(Word);

bool SameWord(const BYTE* p, const BYTE* q) {
    Word a, b;
    std::memcpy(&a, p, kWord);
    std::memcpy(&b, q, kWord);
    return a == b;
}

} // namespace

std::size_t FirstDifference(const BYTE* p, const BYTE* q, std::size_t n) {
    std::size_t i = 0;
    while (i + kWord <= n && SameWord(p + i, q + i))
        i += kWord;
    while (i < n && p[i] == q[i])
        ++i;
    return i;
}

std::size_t LastDifference(const BYTE* p, const BYTE* q, std::size_t n) {
    std::size_t i = n;
    while (i >= kWord && SameWord(p + i - kWord, q + i - kWord))
        i -= kWord;
    while (i > 0 && p[i - 1] == q[i - 1])
        --i;
    return i;
}

// Mostly the rows agree beside the box, and memcmp tells that fastest.
bool Widen(const BYTE* p, const BYTE* q, std::size_t n, std::size_t& first, std::size_t& last) {
    bool grew = false;
    if (first > 0 && std::memcmp(p, q, first) != 0) {
        first = FirstDifference(p, q, first);
        grew = true;
    }
    if (last < n && std::memcmp(p + last, q + last, n - last) != 0) {
        last += LastDifference(p + last, q + last, n - last);
        grew = true;
    }
    return grew;
}

// The first row that differs is searched whole; after it, a row is compared beside the box to
// widen it, and within it only when that found nothing. A row that differs is written over the
// box's width: all of its differences lie there, and the rest already agrees.
RECT CopyChanges(BYTE* dst, std::size_t dstPitch, const BYTE* src, std::size_t srcPitch, int w,
                 int h, int bpp) {
    if (w <= 0 || bpp <= 0) return RECT{};
    const std::size_t n = std::size_t(w) * std::size_t(bpp);
    std::size_t first = n, last = 0;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        if (top < 0) {
            if (std::memcmp(dst, src, n) == 0) continue;
            first = FirstDifference(dst, src, n);
            last = LastDifference(dst, src, n);
            top = y;
        } else if (!Widen(dst, src, n, first, last) &&
                   std::memcmp(dst + first, src + first, last - first) == 0) {
            continue;
        }
        std::memcpy(dst + first, src + first, last - first);
        bottom = y;
    }
    if (top < 0) return RECT{};
    const std::size_t b = std::size_t(bpp);
    return RECT{LONG(first / b), top, LONG((last - 1) / b) + 1, bottom + 1};
}

} // namespace rows
