// The bitmap reader and writer, the embedded resources and LoadImageA.
#include "platform/system/Resources.h"

#include "tests/support/DibBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using test::DibSpec;

// A 5 x 3 picture (5 columns make every row need padding at every depth): colour table entry i
// is Colour(i), pixel x, y has index (x + 2 * y) % colours, or that colour itself at 24 bits.
COLORREF Colour(int i) {
    // The pictures use indices 0 to 8, so red stays at 136 or below and green at 183 or above, and
    // blue is the channel that needs the mask: entry 7 gives 280 & 255 = 24.
    return RGB(17 * i, 255 - 9 * i, (40 * i) & 255);
}

DibSpec Picture(int bits, int header, bool topDown) {
    DibSpec s;
    s.width = 5;
    s.height = 3;
    s.bits = bits;
    s.header = header;
    s.topDown = topDown;
    // At 24 bits the count of 256 never wraps anything, as the largest index is 4 + 2 * 2 = 8. At
    // 1 bit the index comes down to x % 2.
    const int colours = bits == 1 ? 2 : bits == 4 ? 16 : 256;
    if (bits <= 8) {
        for (int i = 0; i < colours; ++i)
            s.colours.push_back(Colour(i));
    }
    // The lambda is called after this function has returned, so it captures by value; references
    // to the locals would dangle.
    s.pixel = [bits, colours](int x, int y) {
        const int i = (x + 2 * y) % colours;
        return bits <= 8 ? DWORD(i) : DWORD(Colour(i));
    };
    return s;
}

std::shared_ptr<px::PixelBuffer> Read(const std::string& bytes, bool packed,
                                      std::string* error = nullptr) {
    return res::ReadBitmap(bytes.data(), bytes.size(), packed, error);
}

// The expected index is worked out again here from x and y, independently of the bytes that were
// read. The ASSERTs leave just this function, so a caller carries on after a wrong size.
void ExpectPicture(const px::PixelBuffer& image, int bits) {
    ASSERT_EQ(image.Width(), 5);
    ASSERT_EQ(image.Height(), 3);
    // Pictures of 1 and 4 bits are widened to one byte per pixel on reading, while 24-bit ones
    // keep their depth.
    EXPECT_EQ(image.Bits(), bits <= 8 ? 8 : 24);
    const int colours = bits == 1 ? 2 : bits == 4 ? 16 : 256;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int i = (x + 2 * y) % colours;
            EXPECT_EQ(image.Get(x, y), Colour(i)) << x << "," << y;
            // Get goes through the palette and GetRaw does not, so for indexed pictures both the
            // table and the stored index are checked; a reader that reordered the table and the
            // indices together would pass the first check alone.
            if (bits <= 8) {
                EXPECT_EQ(image.GetRaw(x, y), DWORD(i));
            }
        }
    }
}

struct ReadCase {
    int bits, header;
    bool topDown;
};

class ReadBitmap : public ::testing::TestWithParam<ReadCase> {};

// The same picture is read with the 14-byte file header in front and without it, and must come out
// alike both ways.
TEST_P(ReadBitmap, FilesAndPackedDibs) {
    const ReadCase& c = GetParam();
    const DibSpec spec = Picture(c.bits, c.header, c.topDown);
    std::string error;
    auto file = Read(test::BitmapFile(spec), false, &error);
    ASSERT_NE(file, nullptr) << error;
    ExpectPicture(*file, c.bits);
    auto packed = Read(test::PackedDib(spec), true, &error);
    ASSERT_NE(packed, nullptr) << error;
    ExpectPicture(*packed, c.bits);
    if (c.bits <= 8) {
        ASSERT_NE(packed->GetPalette(), nullptr);
        // The palette keeps the size of the table in the file although the pixels are widened to 8
        // bits: 2 entries for 1 bit and 16 for 4 bits, not 256.
        EXPECT_EQ(packed->GetPalette()->Size(), c.bits == 1 ? 2 : c.bits == 4 ? 16 : 256);
    }
}

// The second number is the header size that starts the DIB: 12 is the core header, 40 the info
// header, 108 and 124 its V4 and V5 forms. The core header has an unsigned height and cannot say
// that rows run top down, so its cases are all bottom up.
INSTANTIATE_TEST_SUITE_P(All, ReadBitmap,
                         ::testing::Values(ReadCase{1, 40, false}, ReadCase{4, 40, false},
                                           ReadCase{8, 40, false}, ReadCase{24, 40, false},
                                           ReadCase{1, 40, true}, ReadCase{4, 40, true},
                                           ReadCase{8, 40, true}, ReadCase{24, 40, true},
                                           ReadCase{1, 12, false}, ReadCase{4, 12, false},
                                           ReadCase{8, 12, false}, ReadCase{24, 12, false},
                                           ReadCase{8, 108, false}, ReadCase{24, 124, true}));

TEST(ReadBitmapLayout, UsedColoursSetTheTableSize) {
    DibSpec s = Picture(8, 40, false);
    s.clrUsed = 16;
    s.colours.resize(16);
    // The indices have to stay inside the shortened table, hence the new modulus. Pixel 4, 2 has
    // index 4 + 2 * 2 = 8, which is why Colour(8) is expected there below.
    s.pixel = [](int x, int y) { return DWORD((x + 2 * y) % 16); };
    auto image = Read(test::PackedDib(s), true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPalette()->Size(), 16);
    EXPECT_EQ(image->Get(4, 2), Colour(8));
    // A 24-bit DIB may carry a table too: it is skipped.
    DibSpec deep = Picture(24, 40, false);
    deep.clrUsed = 3;
    auto deepImage = Read(test::PackedDib(deep), true);
    ASSERT_NE(deepImage, nullptr);
    ExpectPicture(*deepImage, 24);
}

TEST(ReadBitmapLayout, TheFileHeadersPixelOffsetIsTakenWhenItIsPlausible) {
    const DibSpec s = Picture(8, 40, false);
    const std::string file = test::BitmapFile(s);
    // DibRowsOffset counts from the start of the DIB, so the 14 bytes of the file header are added
    // to get a position in the file.
    const std::size_t rows = 14 + test::DibRowsOffset(s);
    // Eight bytes of padding between the table and the rows.
    std::string gap = file.substr(0, rows) + std::string(8, '\x7F') + file.substr(rows);
    const DWORD offset = DWORD(rows + 8);
    // Bytes 10 to 13 of the file header hold the offset of the rows. Eight bytes is also exactly
    // one padded row of this picture, so a reader that ignored the field would take the filler as
    // the bottom row and find index 0x7F there.
    std::memcpy(&gap[10], &offset, 4);
    ExpectPicture(*Read(gap, false), 8);
    // An offset inside the table, or past the end, is not believed.
    for (DWORD bad : {0u, 20u, DWORD(rows - 1), 0xFFFFFFF0u}) {
        std::string f = file;
        // For each of these the reader has to fall back on the position that follows from the
        // header and the table. The largest is also a trap for 32-bit sums: 0xFFFFFFF0 plus the 24
        // bytes of rows wraps round to 8.
        std::memcpy(&f[10], &bad, 4);
        auto image = Read(f, false);
        ASSERT_NE(image, nullptr) << bad;
        ExpectPicture(*image, 8);
    }
}

TEST(ReadBitmapLayout, EveryTruncationFailsCleanly) {
    for (const DibSpec& s : {Picture(1, 40, false), Picture(8, 12, false), Picture(24, 40, true)}) {
        for (bool packed : {false, true}) {
            const std::string whole = packed ? test::PackedDib(s) : test::BitmapFile(s);
            // The lengths run from nothing to one byte short, so the cut falls in each header, in
            // the table and in the rows. The last cuts take padding alone, and that still counts
            // as truncated.
            for (std::size_t n = 0; n < whole.size(); ++n) {
                // A new string for each length, so that a message left by the previous one cannot
                // satisfy the check.
                std::string error;
                EXPECT_EQ(res::ReadBitmap(whole.data(), n, packed, &error), nullptr) << n;
                EXPECT_FALSE(error.empty()) << n;
            }
            EXPECT_NE(res::ReadBitmap(whole.data(), whole.size(), packed), nullptr);
        }
    }
}

TEST(ReadBitmapLayout, RefusesWhatIsNotAReadableBitmap) {
    const std::string good = test::PackedDib(Picture(8, 40, false));
    // Overwrites as many bytes as the value's type has, so the casts in the table matter: WORD for
    // the bit count at 14, four bytes for the size at 0, width at 4, height at 8, compression at
    // 16 and colours used at 32.
    auto with = [&](std::size_t offset, auto value) {
        std::string b = good;
        std::memcpy(&b[offset], &value, sizeof value);
        return b;
    };
    // Each case spoils one field of a good DIB. The smallest height has no positive counterpart in
    // 32 bits, so it must be refused before it is negated. The last case keeps 100 bytes of a
    // 1024-byte table.
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"header size 20", with(0, DWORD(20)), "unknown header size"},
        {"header size 200", with(0, DWORD(200)), "unknown header size"},
        {"16 bits", with(14, WORD(16)), "unsupported bit count"},
        {"32 bits", with(14, WORD(32)), "unsupported bit count"},
        {"0 bits", with(14, WORD(0)), "unsupported bit count"},
        {"run-length encoded", with(16, DWORD(1)), "compressed bitmaps are not supported"},
        {"bit fields", with(16, DWORD(3)), "compressed bitmaps are not supported"},
        {"no width", with(4, LONG(0)), "impossible size"},
        {"negative width", with(4, LONG(-5)), "impossible size"},
        {"no height", with(8, LONG(0)), "impossible size"},
        {"smallest height", with(8, LONG(INT32_MIN)), "impossible size"},
        {"huge", with(4, LONG(0x7FFFFFFF)), "impossible size"},
        {"257 colours", with(32, DWORD(257)), "more than 256 colours"},
        {"4 billion colours", with(32, DWORD(0xFFFFFFFF)), "more than 256 colours"},
        {"rows beyond the data", with(8, LONG(4)), "truncated pixel data"},
        {"a table beyond the data", with(4, LONG(1)).substr(0, 40 + 100), "truncated colour table"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Read(c.bytes, true, &error), nullptr) << c.what;
        // The exact message is compared, so a case refused for some other reason than its own
        // fails. It also fixes the order of the checks: the huge width is reported as a size, not
        // as missing data.
        EXPECT_EQ(error, c.error) << c.what;
    }
    // Just under and just over the limit of 64 megapixels, with too little data for either.
    std::string error;
    std::string big = with(4, LONG(8192));
    std::memcpy(&big[8], "\x00\x20\x00\x00", 4); // 8192 x 8192 = 64 Mi pixels: allowed size
    EXPECT_EQ(Read(big, true, &error), nullptr);
    EXPECT_EQ(error, "truncated pixel data");
    // One row more, 8193, makes 67,117,056 pixels against the limit of 67,108,864. The two
    // messages tell whether the size check or the data check refused the picture.
    std::memcpy(&big[8], "\x01\x20\x00\x00", 4);
    EXPECT_EQ(Read(big, true, &error), nullptr);
    EXPECT_EQ(error, "impossible size");
}

TEST(ReadBitmapLayout, FilesMustStartWithBM) {
    std::string file = test::BitmapFile(Picture(8, 40, false));
    std::string error;
    file[0] = 'X';
    EXPECT_EQ(Read(file, false, &error), nullptr);
    EXPECT_EQ(error, "not a bitmap");
    // The two letters are right here but the 14 bytes of the header are not all there, which gives
    // a different message from a wrong signature.
    EXPECT_EQ(Read("BM", false, &error), nullptr);
    EXPECT_EQ(error, "truncated file header");
    EXPECT_EQ(res::ReadBitmap(nullptr, 10, true, &error), nullptr);
    // A packed DIB read as a file, and a file read as a packed DIB.
    EXPECT_EQ(Read(test::PackedDib(Picture(8, 40, false)), false), nullptr);
    // The letters BM become the low half of the header size, 0x4D42, which matches no header size
    // that is accepted.
    EXPECT_EQ(Read(test::BitmapFile(Picture(8, 40, false)), true), nullptr);
}

// Corrupted bitmaps never crash or read out of bounds (run under the sanitizers to see it).
TEST(ReadBitmapLayout, CorruptedBytesAreSurvived) {
    // The generator's output is fixed by the standard, so a failing round comes back on the next
    // run.
    std::mt19937 random(214013);
    for (const DibSpec& s : {Picture(4, 40, false), Picture(24, 12, false)}) {
        const std::string good = test::BitmapFile(s);
        for (int round = 0; round < 3000; ++round) {
            std::string bad = good;
            const int flips = 1 + int(random() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly the headers, where the sizes are.
                const std::size_t at = random() % 2 ? random() % 60 : random() % bad.size();
                // The new byte may equal the old one, so a round can leave the file as it was. The
                // first 60 bytes exist in both files: the smaller has 14 + 12 + 3 * 16 = 74.
                bad[at] = char(random());
            }
            bad.resize(bad.size() - random() % 8);
            auto image = Read(bad, false);
            if (image) {
                // A byte holds at most 8 pixels, at 1 bit each, so an accepted picture with more
                // pixels than that would have been made without the data for it.
                EXPECT_LE(std::size_t(image->Width()) * std::size_t(image->Height()),
                          bad.size() * 8);
            }
        }
    }
}

TEST(WriteBitmap, EightBitKeepsIndicesAndPalette) {
    PALETTEENTRY entries[256] = {};
    for (int i = 0; i < 256; ++i)
        entries[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    // Seven columns make each row need one byte of padding. The largest index written is 6 * 30 +
    // 2 = 182, so the values fit in a byte.
    px::PixelBuffer image(7, 3, 8, std::make_shared<px::Palette>(entries));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x)
            image.PutRaw(x, y, DWORD(x * 30 + y));
    }
    const std::string file = res::WriteBitmap(image);
    // The parts are the file header, the info header, 256 table entries of 4 bytes and three rows
    // of 8 bytes, 1102 in all.
    ASSERT_GE(file.size(), 14u + 40u + 1024u + 8u * 3u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    std::string error;
    auto back = Read(file, false, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->Bits(), 8);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(back->GetRaw(x, y), image.GetRaw(x, y));
            EXPECT_EQ(back->Get(x, y), image.Get(x, y));
        }
    }
}

TEST(WriteBitmap, DeeperFormatsBecomeTwentyFourBits) {
    for (int bits : {16, 24, 32}) {
        px::PixelBuffer image(3, 2, bits);
        for (int i = 0; i < 6; ++i)
            image.Put(i % 3, i / 3, RGB(40 * i, 255 - 40 * i, 99));
        // The comparison below is with what the image holds, not with the colour that was put: at
        // 16 bits the Put has already rounded it.
        auto back = Read(res::WriteBitmap(image), false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Bits(), 24);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back->Get(i % 3, i / 3), image.Get(i % 3, i / 3));
    }
    // An image without pixels gives an empty string instead of a file with headers alone.
    EXPECT_EQ(res::WriteBitmap(px::PixelBuffer(0, 5, 32)), "");
}

// ---- Resources and LoadImageA

class LoadImage : public ::testing::Test {
  protected:
    void SetUp() override { live_ = gdi::LiveObjects(); }
    // Each test must delete the objects it loads, and failed loads must leave none behind, or the
    // count differs from the one taken before the test.
    void TearDown() override { EXPECT_EQ(gdi::LiveObjects(), live_); }
    std::size_t live_ = 0;
};

TEST_F(LoadImage, FindsEveryEmbeddedResourceByNameWithoutCase) {
    // The table ends at an entry whose name is null. Find has to return the address of the entry
    // itself, so two names that differ by case alone would fail here.
    for (const EmbeddedResource* r = kEmbeddedResources; r->name; ++r) {
        EXPECT_EQ(res::Find(r->name), r);
        std::string upper = r->name;
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(res::Find(upper), r);
    }
    EXPECT_EQ(res::Find("no such resource"), nullptr);
    EXPECT_EQ(res::Find(""), nullptr);
}

TEST_F(LoadImage, EmbeddedBitmapsLoadByIdentifier) {
    int loaded = 0;
    for (const EmbeddedResource* r = kEmbeddedResources; r->name; ++r) {
        const std::string name = r->name;
        const std::size_t dot = name.find(".bmp");
        // Takes names that are digits up to .bmp, such as 214.bmp, where the first character that
        // is no digit is the dot at 3. An empty number is passed over because stoi would throw on
        // it.
        if (dot == std::string::npos || dot == 0 || name.find_first_not_of("0123456789") != dot) {
            continue;
        }
        const int id = std::stoi(name.substr(0, dot));
        HGDIOBJ bm =
            LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(bm, nullptr) << name;
        BITMAP info;
        ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
        EXPECT_GT(info.bmWidth, 0);
        EXPECT_TRUE(info.bmBitsPixel == 8 || info.bmBitsPixel == 24) << name;
        EXPECT_TRUE(DeleteObject(bm));
        ++loaded;
    }
    RecordProperty("loaded", loaded);
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(9999), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(214), 1 /* an icon */, 0, 0, 0), nullptr);
}

TEST_F(LoadImage, FromAFileAtItsOwnSizeOrScaled) {
    test::TempDir dir;
    test::WriteFile(dir.File("Picture.BMP"), test::BitmapFile(Picture(4, 40, false)));
    // The name is found without case.
    const std::string path = dir.File("picture.bmp");
    HGDIOBJ bm = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                            LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_NE(bm, nullptr);
    // The handle is the address of the gdi::Bitmap itself. The reference points into that object
    // and must not be used after DeleteObject.
    const auto& pixels = static_cast<gdi::Bitmap*>(bm)->pixels;
    ExpectPicture(*pixels, 4);
    EXPECT_TRUE(DeleteObject(bm));

    // A size of 0 means the picture's own, separately for each side: width 10 and height 0 give 10
    // x 3. Column x then comes from source column x / 2, so column 9 of row 1 has index 4 + 2 = 6.
    HGDIOBJ wide = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 10, 0, LR_LOADFROMFILE);
    ASSERT_NE(wide, nullptr);
    const auto& scaled = *static_cast<gdi::Bitmap*>(wide)->pixels;
    EXPECT_EQ(scaled.Width(), 10);
    EXPECT_EQ(scaled.Height(), 3);
    EXPECT_EQ(scaled.Bits(), 8);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(scaled.Get(x, 1), Colour((x / 2 + 2) % 16)) << x;
    EXPECT_TRUE(DeleteObject(wide));

    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, -1, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, 0), nullptr)
        << "a file name is not a resource";
    EXPECT_EQ(
        LoadImageA(nullptr, dir.File("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
        nullptr);
    test::WriteFile(dir.File("text.bmp"), "this is not a bitmap at all");
    EXPECT_EQ(
        LoadImageA(nullptr, dir.File("text.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
        nullptr);
    // An identifier is a small number in place of a pointer, so it has to be recognised before
    // anything reads it as a path.
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(214), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
              nullptr)
        << "an identifier is only ever a resource";
    EXPECT_EQ(LoadImageA(nullptr, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

} // namespace

TEST(StringTableTest, TheSaversNameIsStringOne) {
    char name[64];
    EXPECT_EQ(LoadStringA(nullptr, 1, name, sizeof name), 11);
    EXPECT_STREQ(name, "Vellium 4.0");
    char cut[5];
    // The buffer size counts the closing zero but the result does not: five bytes take four
    // characters and the zero, and 4 is returned.
    EXPECT_EQ(LoadStringA(nullptr, 1, cut, sizeof cut), 4);
    EXPECT_STREQ(cut, "Vell");
    // A string that does not exist returns 0 and still empties the buffer, which held the name
    // from the first call.
    EXPECT_EQ(LoadStringA(nullptr, 2, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
}
