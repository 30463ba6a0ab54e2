// The render-file reader: the preamble of each format, the 100000-byte buffer and its refills,
// the end of the data, and files too short for what they announce.
#include "playback/RenderFile.h"

#include "base/DebugLog.h"
#include "host/ResetAll.h"
#include "library/FileList.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// The byte at file offset i of a patterned file.
BYTE Pattern(std::size_t i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes: offset 0 gives 0, offset
    // 256 gives 1. Bytes 100000 apart always differ too, by 238 or 239 modulo 256, so data taken
    // from the wrong chunk fails a comparison.
    return BYTE((i * 7 + i / 251) & 0xFF);
}

std::string PatternBytes(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = char(Pattern(i));
    return s;
}

struct RenderFileTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        // The reset comes before the path and the debug flag are set, and the tests that start
        // over inside a loop repeat the same order.
        ResetAllGlobals();
        strDataPath = data.Path();
        SetDebugFlag(true);
    }
    // TearDown runs before the data member is destroyed, so the globals are reset while the folder
    // still exists.
    void TearDown() override { ResetAllGlobals(); }

    // Writes the file, opens it and positions the reader at pos, as the driver does.
    void Open(const std::string& bytes, int pos = 0, const std::string& name = "t.rdr") {
        data.Put(name, bytes);
        // ASSERT_TRUE compiles only in functions returning void, which is why Open and Skip give
        // nothing back. A failure here ends the helper, not the calling test.
        ASSERT_TRUE(OpenRenderFile(data.File(name)));
        SetStartIndex(pos);
    }
    // Consumes `count` bytes in reads of at most 1000.
    void Skip(int count) {
        // Since 100000 is a multiple of 1000, no read made here from start 0 straddles a chunk
        // end. Skip(100000) stops with the first chunk used up and leaves the refill to the next
        // read.
        BYTE scratch[1000];
        while (count > 0) {
            const int n = std::min(count, 1000);
            ASSERT_TRUE(ReadRenderData(scratch, n));
            count -= n;
        }
    }
    std::string Log() const { return data.Log(); }
};

TEST_F(RenderFileTest, TheFormatWordDecidesWhereTheHeaderStarts) {
    struct Case {
        WORD word;
        bool flagBefore;
        int headerOffset;
        bool pressure;
    };
    // 0x0031 clears the flag and 0x0030 sets it, each against an opposite starting value; other
    // words leave it as it was and put the header right after the word, at 2. 0x3100 is 0x0031
    // with its bytes swapped and must count as such an other word.
    for (const Case c : {Case{0x0031, true, 4, false}, Case{0x0030, false, 6, true},
                         Case{0x1234, false, 2, false}, Case{0x1234, true, 2, true},
                         Case{0x0000, true, 2, true}, Case{0x3100, false, 2, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " flag " << c.flagBefore);
        test::RenderFileBuilder b;
        b.Preamble(c.word).Header(321, 123).Palette();
        Open(b.Bytes());
        // Set between Open and ReadFormatWord, because an unrecognised word is judged by whether
        // this value survives.
        bPressureFormat = c.flagBefore;
        ReadFormatWord();
        EXPECT_EQ(bPressureFormat, c.pressure);
        EXPECT_EQ(iFileIndex, c.headerOffset);
        BYTE header[kPictureHeaderSize];
        ASSERT_TRUE(ReadRenderData(header, kPictureHeaderSize));
        // The header holds its numbers low byte first: 321 is 0x0141, so header[2] is 0x41 and
        // header[3] is 0x01.
        EXPECT_EQ(header[2] | header[3] << 8, 321);
        EXPECT_EQ(header[4] | header[5] << 8, 123);
    }
}

TEST_F(RenderFileTest, TheStartLogsItsPositionAndReadsFromThere) {
    Open(PatternBytes(5000), 1234);
    EXPECT_EQ(Log(), "\nSetStartIndex: 1234\n");
    EXPECT_EQ(iFileIndex, 1234);
    // iFileIndex counts from the start of the file, buffIndex from the start of the chunk, and the
    // first chunk begins at the start position itself.
    EXPECT_EQ(buffIndex, 0);
    WORD w = 0;
    ASSERT_TRUE(ReadRenderData(&w, 2));
    EXPECT_EQ(w, Pattern(1234) | Pattern(1235) << 8);
}

TEST_F(RenderFileTest, AReadAcrossTheBufferEndIsWholeAndLogged) {
    struct Case {
        int before; // bytes consumed before the read
        int n;
        const char* line;
    };
    // "exceeded" is before + n - 100000 and "remaining" is 100000 - before. A read of 1032 at
    // 99999 takes 1 byte from the old chunk and 1031 from the next. With 100000 consumed, the
    // refill happens only when more is asked for, with 0 remaining.
    for (const Case c : {Case{99998, 4, "\nbuffIndex: 99998 exceeded: 2 remaining: 2\n"},
                         Case{100000, 2, "\nbuffIndex: 100000 exceeded: 2 remaining: 0\n"},
                         Case{99999, 1032, "\nbuffIndex: 99999 exceeded: 1031 remaining: 1\n"},
                         Case{99990, 14, "\nbuffIndex: 99990 exceeded: 4 remaining: 10\n"}}) {
        SCOPED_TRACE(c.line);
        // Each case starts over as in SetUp, because the log is compared whole and may hold only
        // this case's lines.
        ResetAllGlobals();
        strDataPath = data.Path();
        SetDebugFlag(true);
        Open(PatternBytes(250000));
        Skip(c.before);
        std::vector<BYTE> got(std::size_t(c.n), 0xEE);
        ASSERT_TRUE(ReadRenderData(got.data(), c.n));
        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ(got[std::size_t(i)], Pattern(std::size_t(c.before + i)));
        EXPECT_EQ(Log(), std::string("\nSetStartIndex: 0\n") + c.line);
        EXPECT_EQ(buffIndex, c.before + c.n - 100000);
        EXPECT_EQ(iFileIndex, c.before + c.n);
        // And the reader goes on from the new chunk.
        WORD w = 0;
        ASSERT_TRUE(ReadRenderData(&w, 2));
        EXPECT_EQ(w, Pattern(std::size_t(c.before + c.n)) | Pattern(std::size_t(c.before + c.n + 1))
                                                                << 8);
    }
}

TEST_F(RenderFileTest, RefillsLogAShortChunkOnlyWhenTheDataDoesNotEndAtAChunkEnd) {
    struct Case {
        int length;
        int start;
        int refills;
        bool shortRefill;
    };
    // What counts is length - start. 250000 from 50000 leaves 200000 bytes, two full chunks and so
    // one refill; 2 bytes more need a second, short refill. The 60000 case has a short first fill,
    // which is not logged, as only refills are. Where the data ends on a chunk end, the final
    // refused read must not log a refill either.
    for (const Case c :
         {Case{100000, 0, 0, false}, Case{60000, 0, 0, false}, Case{150000, 0, 1, true},
          Case{200000, 0, 1, false}, Case{250000, 50000, 1, false}, Case{250002, 50000, 2, true},
          Case{300000, 0, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.length << " from " << c.start);
        ResetAllGlobals();
        strDataPath = data.Path();
        SetDebugFlag(true);
        Open(PatternBytes(std::size_t(c.length)), c.start);
        WORD w = 0;
        int reads = 0;
        bool intact = true;
        while (ReadRenderData(&w, 2)) {
            // The post-increment makes at the offset of the word just read and leaves reads as the
            // number of successful reads when the loop ends.
            const std::size_t at = std::size_t(c.start + 2 * reads++);
            intact = intact && w == (Pattern(at) | Pattern(at + 1) << 8);
        }
        EXPECT_TRUE(intact);
        EXPECT_EQ(reads, (c.length - c.start) / 2);
        const std::string log = Log();
        std::size_t lines = 0;
        for (std::size_t p = log.find("exceeded"); p != std::string::npos;
             p = log.find("exceeded", p + 1))
            ++lines;
        EXPECT_EQ(lines, std::size_t(c.refills));
        EXPECT_EQ(log.find("Failed to read in data") != std::string::npos, c.shortRefill);
        if (c.shortRefill) {
            // The message is 22 characters long and ends the log without a newline.
            EXPECT_EQ(log.substr(log.size() - 22), "Failed to read in data");
        }
    }
}

TEST_F(RenderFileTest, AtTheEndNothingIsCopiedAndNothingAdvances) {
    Open(PatternBytes(6));
    Skip(6);
    DWORD d = 0xCAFEF00D;
    EXPECT_FALSE(ReadRenderData(&d, 4));
    EXPECT_FALSE(ReadRenderData(&d, 2));
    EXPECT_EQ(d, 0xCAFEF00Du);
    EXPECT_EQ(iFileIndex, 6);
    EXPECT_EQ(buffIndex, 6);
}

TEST_F(RenderFileTest, AReadRunningPastTheEndGetsZerosWhateverWasReadBefore) {
    // A long file first leaves its bytes in the buffer, then a short one is read over it.
    Open(std::string(300000, '\xAB'), 0, "long.rdr");
    // Two refills later the buffer holds the third chunk, all 0xAB. In the read below, a leftover
    // 0xAB would mean stale buffer contents and a 0xEE a byte never written.
    Skip(250000);
    Open("\x01\x02\x03", 0, "short.rdr");
    BYTE got[8];
    std::memset(got, 0xEE, sizeof got);
    // One available byte is enough for a read to succeed in full: 3 bytes come from the file and 5
    // are zeros. Only the next read, with nothing left, is refused.
    ASSERT_TRUE(ReadRenderData(got, 8));
    const BYTE expected[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(got, expected, 8), 0);
    EXPECT_FALSE(ReadRenderData(got, 2));
}

TEST_F(RenderFileTest, AStraddlingReadPastTheEndGetsZerosFromTheShortChunk) {
    Open(PatternBytes(100001));
    Skip(99998);
    BYTE got[6];
    std::memset(got, 0xEE, sizeof got);
    ASSERT_TRUE(ReadRenderData(got, 6));
    // Two bytes come from the first chunk, one from the second, which holds nothing else, and
    // three are zeros. The log still says "exceeded: 4", as it counts the bytes asked for and not
    // those the file has.
    const BYTE expected[6] = {Pattern(99998), Pattern(99999), Pattern(100000), 0, 0, 0};
    EXPECT_EQ(std::memcmp(got, expected, 6), 0);
    EXPECT_EQ(Log(), "\nSetStartIndex: 0\n\nbuffIndex: 99998 exceeded: 4 remaining: 2\n"
                     "Failed to read in data");
    EXPECT_FALSE(ReadRenderData(got, 2));
}

TEST_F(RenderFileTest, ShortFilesGiveZerosForTheMissingPreambleAndHeader) {
    struct Case {
        std::string bytes;
        bool pressure;
        int width;
    };
    // An empty file reads no format word, so the flag keeps its value; a lone 0x31 byte reads as
    // the plain format word, its missing high byte being zero.
    for (const Case& c : {Case{"", true, 0}, Case{std::string("\x31", 1), false, 0},
                          Case{std::string("\x30\x00\x00", 3), true, 0},
                          Case{std::string("\x31\x00\x00\x00\x00\x00\x40", 7), false, 0x40}}) {
        SCOPED_TRACE(c.bytes.size());
        ResetAllGlobals();
        Open(c.bytes);
        bPressureFormat = true;
        ReadFormatWord();
        EXPECT_EQ(bPressureFormat, c.pressure);
        // Zeroed beforehand because the read below may be refused, as it is for the empty file,
        // and then leaves the array untouched.
        BYTE header[kPictureHeaderSize] = {};
        ReadRenderData(header, kPictureHeaderSize);
        EXPECT_EQ(header[2] | header[3] << 8, c.width);
        EXPECT_LE(iFileIndex, int(c.bytes.size()) + kPictureHeaderSize + 4);
    }
}

TEST_F(RenderFileTest, ReadsOfAnImpossibleSizeAreRefused) {
    Open(PatternBytes(300000));
    // A read of up to the buffer size touches at most two chunks, so one refill serves it; one
    // byte more could need a second. The vector has room for the larger request.
    std::vector<BYTE> big(kRenderBufferSize + 1, 0xEE);
    EXPECT_FALSE(ReadRenderData(big.data(), -1));
    EXPECT_FALSE(ReadRenderData(big.data(), kRenderBufferSize + 1));
    EXPECT_EQ(iFileIndex, 0);
    EXPECT_EQ(big[0], 0xEE);
    EXPECT_TRUE(ReadRenderData(big.data(), 0));
}

TEST_F(RenderFileTest, AStartBeyondTheEndHasNoData) {
    Open(PatternBytes(100), 5000);
    WORD w = 0x5555;
    EXPECT_FALSE(ReadRenderData(&w, 2));
    EXPECT_EQ(w, 0x5555);
}

TEST_F(RenderFileTest, AHugeFileIsReadUpToALengthThePositionCanHold) {
    const std::string path = data.File("huge.rdr");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::filesystem::resize_file(path, 3'000'000'000ULL); // sparse: no space taken
    }
    ASSERT_TRUE(OpenRenderFile(path));
    // The length is cut to 2147383647, leaving one buffer size below INT_MAX. A read that starts
    // before the end can then advance the position by its full size without overflowing an int.
    EXPECT_EQ(iFileLength, INT_MAX - kRenderBufferSize);
    SetStartIndex(iFileLength - 2);
    // Starts as 0xFFFF so that the zero expected below shows the bytes were really copied; the
    // extended file reads as zeros.
    WORD w = 0xFFFF;
    EXPECT_TRUE(ReadRenderData(&w, 2));
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(ReadRenderData(&w, 2));
    EXPECT_EQ(iFileIndex, INT_MAX - kRenderBufferSize);
}

TEST_F(RenderFileTest, OpeningAMissingFileFailsAndClosesTheOldOne) {
    Open(PatternBytes(10));
    EXPECT_FALSE(OpenRenderFile(data.File("missing.rdr")));
    EXPECT_EQ(renderFile, nullptr);
}

} // namespace
