// Reading the colour stream of state.dat in bulk gives what reading it word by word gives: the
// same pixels and the same log, across chunk boundaries, at the end of the buffer and of the file.
#include "state/DrawingState.h"

#include "base/DebugLog.h"
#include "library/FileList.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWhite = 0x00FFFFFF;

// The stream read one word at a time: a negative word is a count for the colour in the next
// word, anything else one pixel; pixels past the buffer end the reading, pixels never reached
// are white.
struct Reading {
    std::vector<DWORD> pixels;
    std::string log;
};

Reading ReadWordByWord(const std::vector<DWORD>& words, std::size_t capacity) {
    Reading r{std::vector<DWORD>(capacity, 0), "UnCompressing Colors\n"};
    std::size_t at = 0, i = 0;
    while (i < words.size()) {
        const DWORD v = words[i++];
        std::uint64_t count = 1;
        DWORD colour = v;
        if (std::int32_t(v) < 0) {
            if (i == words.size()) {
                r.log += "Failure reading in color\n";
                break;
            }
            colour = words[i++];
            count = std::uint64_t(-std::int64_t(std::int32_t(v)));
        }
        for (; count > 0 && at < capacity; --count)
            r.pixels[at++] = colour;
        if (count > 0) {
            r.log += "Invalid Index!\n";
            return r;
        }
    }
    for (std::size_t k = at; k < capacity; ++k)
        r.pixels[k] = kWhite;
    r.log += "iPixelCount: " + std::to_string(at) + "\nDone UnCompressing Colors\n";
    return r;
}

class ColourStreamReadTest : public ::testing::Test {
  public:
    void SetUp() override {
        strDataPath = data.Path();
        SetDebugFlag(true);
    }
    void TearDown() override {
        SetDebugFlag(false);
        ResetDebugLogGlobals();
        strDataPath.clear();
    }

    // The stream, with `tail` bytes of a last partial word, read into `capacity` pixels.
    Reading Read(const std::vector<DWORD>& words, std::size_t capacity, int tail = 0) {
        std::FILE* f = std::tmpfile();
        for (DWORD w : words)
            for (int i = 0; i < 4; ++i)
                std::fputc(int(BYTE(w >> (8 * i))), f);
        for (int i = 0; i < tail; ++i)
            std::fputc(0x80, f);
        std::rewind(f);
        Reading r{std::vector<DWORD>(capacity, 0xABCDEF), ""};
        DrawingState state;
        state.iNumPixels = DWORD(capacity);
        state.pPixels = r.pixels.data();
        ResetDebugLogGlobals();
        SetDebugFlag(true);
        UnCompressColors(f, &state);
        std::fclose(f);
        ResetDebugLogGlobals();
        r.log = data.Log();
        return r;
    }

    test::DataFolder data;
};

// Pixels and runs at random, a run's colour now and then with its top bits set, so that a colour
// word can look like a count; runs of every length up to long ones.
std::vector<DWORD> RandomStream(std::uint32_t seed, std::size_t words) {
    std::vector<DWORD> out;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    while (out.size() < words) {
        const std::uint32_t kind = next() % 16;
        if (kind < 7) {
            out.push_back(next() & kWhite);
        } else {
            const DWORD length = kind < 14 ? 2 + next() % 20 : 2 + next() % 3000;
            out.push_back(DWORD(-std::int32_t(length)));
            out.push_back(kind == 15 ? next() | 0x80000000u : next() & kWhite);
        }
    }
    return out;
}

TEST_F(ColourStreamReadTest, BulkReadingAgreesWithReadingWordByWord) {
    struct Case {
        std::uint32_t seed;
        std::size_t words;    // more than one chunk of 16384 words in most
        std::size_t capacity; // the buffer: larger than the stream, or cut anywhere in it
        int tail;             // bytes of a partial word at the end
    } cases[] = {
        {1, 40000, 3000000, 0}, {2, 40000, 120000, 0}, {3, 16384, 2000000, 3},
        {4, 16385, 2000000, 0}, {5, 50000, 17, 0},     {6, 3, 1, 0},
        {7, 70000, 5000000, 2}, {8, 100, 1000000, 1},
    };
    for (const Case& c : cases) {
        std::vector<DWORD> words = RandomStream(c.seed, c.words);
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const Reading expected = ReadWordByWord(words, c.capacity);
        const Reading got = Read(words, c.capacity, c.tail);
        EXPECT_EQ(got.log, expected.log);
        ASSERT_EQ(got.pixels.size(), expected.pixels.size());
        for (std::size_t i = 0; i < got.pixels.size(); ++i)
            ASSERT_EQ(got.pixels[i], expected.pixels[i]) << "pixel " << i;
    }
}

TEST_F(ColourStreamReadTest, ARunCutByTheEndOfAChunkOrTheFileIsReadAsAWhole) {
    // A count as the last word of the first chunk, its colour the first of the next; then a
    // count as the last word of the file, without its colour.
    std::vector<DWORD> words(16383, 0x00010203);
    words.push_back(DWORD(-40));
    words.push_back(0x00445566);
    words.push_back(7);
    words.push_back(DWORD(-5));
    const Reading got = Read(words, 16383 + 40 + 1 + 10);
    const Reading expected = ReadWordByWord(words, 16383 + 40 + 1 + 10);
    EXPECT_EQ(got.log, expected.log);
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_EQ(got.pixels[16383 + 39], 0x00445566u);
    EXPECT_EQ(got.pixels[16383 + 40], 7u);
    EXPECT_EQ(got.pixels.back(), kWhite);
}

} // namespace
