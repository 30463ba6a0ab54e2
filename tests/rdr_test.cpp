// The rdr tool: the split of render files and its text form in both directions, what info warns
// about, the replay's pace and pictures, and the command line's answers to bad arguments and
// bad input.
#include "tools/Cli.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"

#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using rdr::WarningKind;
using test::RenderFileBuilder;

std::string FixtureDir() {
    return std::string(VELLIUM_FIXTURES) + "/rdr";
}

// A text that fails to assemble marks the running test as failed, but the function still returns
// whatever the document holds. It returns a value, so it cannot use the ASSERT macros, which leave
// through a bare return.
std::string Assembled(std::string_view text) {
    rdr::Document doc;
    rdr::TextError error;
    EXPECT_TRUE(rdr::Assemble(text, &doc, &error))
        << error.line << ":" << error.column << ": " << error.message << "\n"
        << text;
    return rdr::Serialize(doc);
}

// asm(disasm(bytes)), or a note of why the text did not assemble.
std::string RoundTrip(const std::string& bytes) {
    // The name passed in only ends up in the comment at the head of the text, so it has no part in
    // the bytes that come back.
    const std::string text = rdr::Disassemble(rdr::Parse(bytes), "file.rdr");
    rdr::Document doc;
    rdr::TextError error;
    // The note opens with the error's place and carries the whole text. A caller that compares the
    // result with the original bytes then fails with the reason in its output, not just a
    // mismatch.
    if (!rdr::Assemble(text, &doc, &error))
        return "<" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
               error.message + ">\n" + text;
    return rdr::Serialize(doc);
}

// The head every small text below starts with.
constexpr const char* kPlainHead = "format plain\nheader 180 130\npalette cube\n";
constexpr const char* kPressureHead = "format pressure\nheader 180 130\npalette cube\n";

// Random files: some plain bytes, most shaped like render files with every kind of command,
// odd values among them, and often cut off anywhere.
std::string RandomFile(std::mt19937& rng) {
    // Gives 0 to n - 1. The bound must be above zero, since it is used as a divisor.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Numbers go out with the low byte first, so the word 0x0031 becomes the bytes 31 00.
    auto word = [&](WORD w, std::string& out) {
        out += char(w & 0xFF);
        out += char(w >> 8);
    };
    // The low word goes first and each word puts its low byte first, which makes the four bytes
    // little-endian as a whole.
    auto dword = [&](DWORD d, std::string& out) {
        word(WORD(d & 0xFFFF), out);
        word(WORD(d >> 16), out);
    };
    std::string out;
    // About one file in five has no structure at all: 0 to 2999 random bytes, the empty file
    // included.
    if (pick(5) == 0) {
        const int n = pick(3000);
        for (int i = 0; i < n; ++i)
            out += char(rng());
        return out;
    }
    // The two known format words and a random one have equal chances. The random word stands for
    // formats the parser does not know.
    const WORD formats[] = {0x0031, 0x0030, WORD(rng())};
    const WORD format = formats[pick(3)];
    word(format, out);
    // The bytes after the format word depend on the format: two for plain, four for pressure, none
    // for an unknown word. With another length here the header and palette that follow would be
    // out of step with the split the parser makes.
    const int rest = format == 0x0031 ? 2 : format == 0x0030 ? 4 : 0;
    for (int i = 0; i < rest; ++i)
        out += char(pick(4) ? 0 : rng());
    // The picture header is 14 bytes and the palette block 1032: a version word, a word for the
    // number of entries, 256 entries of four bytes and four closing bytes. Random content is fine,
    // as both have a fixed size.
    for (int i = 0; i < 14 + 1032; ++i)
        out += char(rng());
    const int commands = pick(60);
    for (int c = 0; c < commands; ++c) {
        // Out of ten kinds, four write a stroke, five write a command word with a four-byte
        // operand, and one writes an opcode above the known range.
        const int kind = pick(10);
        if (kind < 4) {
            word(2, out);
            // The candidates are 0 to 39, 0 to -4, exactly 1, and any 32-bit value. Together they
            // cover ordinary strokes, counts that still read one point, and counts far larger than
            // the file.
            const LONG counts[] = {LONG(pick(40)), LONG(-pick(5)), 1, LONG(rng())};
            const LONG count = counts[pick(4)];
            dword(DWORD(count), out);
            // A count of 1 or less still has one point behind it, so -3 gives 1 + max(-4, 0) = 1
            // and 39 gives 39. The limit of 50 keeps the file small: a stroke that claims a
            // million points gets 50, and the parser takes the bytes of later commands as its
            // points.
            const long long points = std::min<long long>(1 + std::max(count - 1, 0), 50);
            for (long long p = 0; p < points; ++p) {
                // The low twelve bits hold x and the top four the pressure. Values run up to 1099
                // so that some pass 1024, the largest coordinate drawn as it stands; one word in
                // three is fully random.
                word(WORD(pick(3) ? pick(1100) | (pick(16) << 12) : int(rng())), out);
                word(WORD(pick(3) ? pick(1100) : int(rng())), out);
            }
        } else if (kind < 9) {
            word(WORD(pick(6) == 2 ? 0 : pick(6)), out);
            // Half of the operands are small, from -2 to 9. The subtraction is unsigned, so a pick
            // of 0 is stored as 0xFFFFFFFE, which reads as -2.
            dword(pick(2) ? DWORD(pick(12)) - 2 : DWORD(rng()), out);
        } else {
            // Opcodes from 6 to 65535 have no command behind them and stand alone, without an
            // operand.
            word(WORD(6 + pick(65530)), out);
        }
    }
    // Half of the structured files are cut at a random length, which may fall inside a number, a
    // point or the head. Adding one to the size lets the cut also keep the whole file, and keeps
    // the bound above zero when there is nothing to cut.
    if (pick(2)) out.resize(std::size_t(pick(int(out.size()) + 1)));
    return out;
}

// The kinds keep the order and the repeats of the analysis, so tests that compare the list also
// check how many times a warning is given.
std::vector<WarningKind> Kinds(const std::string& bytes) {
    std::vector<WarningKind> kinds;
    for (const rdr::Warning& w : rdr::Analyse(rdr::Parse(bytes)).warnings)
        kinds.push_back(w.kind);
    return kinds;
}

// ---- The split and the text form ----

TEST(RdrFormatTest, EveryFileSplitsAndAssemblesBackToItsBytes) {
    // The fixed seed gives the same files on each run, and the trace below names the index of the
    // one that failed.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i) {
        const std::string bytes = RandomFile(rng);
        SCOPED_TRACE(i);
        // Checks the split alone, before the text form is involved. If this holds and the next
        // line fails, the fault lies between document and text.
        ASSERT_EQ(rdr::Serialize(rdr::Parse(bytes)), bytes);
        ASSERT_EQ(RoundTrip(bytes), bytes);
        // The text of a file is one: assembling and disassembling again changes nothing.
        const std::string text = rdr::Disassemble(rdr::Parse(bytes), "f");
        ASSERT_EQ(rdr::Disassemble(rdr::Parse(Assembled(text)), "f"), text);
    }
}

TEST(RdrFormatTest, FixturesRoundTrip) {
    // Counts the texts that were tested. Without the check at the end, a directory that holds no
    // .txt files would pass with nothing compared.
    int n = 0;
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
        if (entry.path().extension() != ".txt") continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = Assembled(test::ReadFile(entry.path().string()));
        EXPECT_EQ(RoundTrip(bytes), bytes);
        ++n;
    }
    EXPECT_GT(n, 0);
}

TEST(RdrFormatTest, PiecesOfFilesCutAnywhere) {
    using K = std::vector<int>; // variant indexes: 0 preamble, 1 header, 2 palette, 3 command,
                                // 4 stroke, 5 opcode, 6 raw
    const std::string plain = RenderFileBuilder::Plain(640, 480).Bytes();
    // Both files end right after the palette block. The cuts below use the plain layout: the
    // preamble is bytes 0 to 3, the header 4 to 17 and the palette 18 to 1049, so a cut at 10
    // falls in the header and one at 1000 in the palette.
    const std::string pressure = RenderFileBuilder::Pressure(640, 480).Bytes();
    struct Case {
        const char* what;
        std::string bytes;
        K kinds;
    };
    // The rule behind the expected lists: a piece cut short becomes raw bytes, except a stroke
    // that has at least one whole point, which stays a stroke with the points it has. Literals
    // with zero bytes are given their length, as a string built from a plain pointer would stop at
    // the first zero.
    const Case cases[] = {
        {"empty", "", {}},
        {"one byte", "1", {6}},
        {"plain word without its rest", std::string("1\0\0", 3), {6}},
        {"plain preamble alone", std::string("1\0\0\0", 4), {0}},
        {"cut in the header", plain.substr(0, 10), {0, 6}},
        {"cut in the palette", plain.substr(0, 1000), {0, 1, 6}},
        {"no commands", plain, {0, 1, 2}},
        {"pressure, no commands", pressure, {0, 1, 2}},
        {"unknown format word: no preamble rest",
         RenderFileBuilder().Preamble(0x4142).Header(1, 1).Palette().Bytes(),
         {0, 1, 2}},
        {"every command",
         RenderFileBuilder::Plain(1, 1)
             .SetColor(0, 1)
             .SetBrush(2)
             .Stroke({{1, 1}, {2, 2}})
             .SetPenSize(1)
             .FillPaper()
             .SetDensity(5)
             .Opcode(6)
             .Bytes(),
         {0, 1, 2, 3, 3, 4, 3, 3, 3, 5}},
        {"count 0 reads one point",
         RenderFileBuilder::Plain(1, 1).StrokeWithCount(0, {{1, 1}}).Opcode(9).Bytes(),
         {0, 1, 2, 4, 5}},
        {"cut stroke",
         RenderFileBuilder::Plain(1, 1).StrokeWithCount(5, {{1, 1}, {2, 2}}).Bytes(),
         {0, 1, 2, 4}},
        {"cut inside a point",
         RenderFileBuilder::Plain(1, 1).StrokeWithCount(3, {{1, 1}, {2, 2}}).Word(7).Bytes(),
         {0, 1, 2, 4, 6}},
        {"cut operand", RenderFileBuilder::Plain(1, 1).Word(0).Word(5).Bytes(), {0, 1, 2, 6}},
        {"cut stroke head",
         RenderFileBuilder::Plain(1, 1).Word(2).Dword(3).Word(1).Bytes(),
         {0, 1, 2, 6}},
        {"odd byte at the end",
         RenderFileBuilder::Plain(1, 1).Opcode(8).Raw("x").Bytes(),
         {0, 1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rdr::Document doc = rdr::Parse(c.bytes);
        K kinds;
        // The running sum of sizes must match each stored offset, so the pieces lie end to end
        // without gap or overlap. The check after the loop adds that they reach the end of the
        // file. For a plain head the offsets are 0, 4 and 18, and the sum ends at 1050.
        std::size_t at = 0;
        for (const rdr::Item& item : doc.items) {
            kinds.push_back(int(item.piece.index()));
            EXPECT_EQ(item.offset, at);
            at += rdr::ItemSize(item.piece);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(at, c.bytes.size());
    }
}

TEST(RdrFormatTest, TextWritesTheBytesOfTheSaversFormat) {
    // The text mixes named and numeric operands, a comment, a default for fill and a stroke
    // continued over a backslash. The continued lines form one stroke of four points, and its
    // count is taken from the points because none is written.
    const std::string text = "format pressure\n"
                             "header 640 480\n"
                             "palette cube\n"
                             "color 1 ff8000  # orange into slot 1\n"
                             "color 0 123456 pad=7\n"
                             "brush smudge\n"
                             "brush -2\n"
                             "pensize 4\n"
                             "fill\n"
                             "fill 0x12345678\n"
                             "density -1\n"
                             "stroke 10,10 20,10@13 \\\n"
                             "    30,2000 4095,0@15\n"
                             "stroke count=0 5,6\n"
                             "op 77\n"
                             "raw 0102 03\n";
    // Colours are written as RRGGBB but stored with red in the low byte, so ff8000 becomes
    // 0x000080FF. The top byte is shared: the slot is in its upper four bits and the pad in its
    // lower four, so slot 0 with pad 7 gives 07 in 0x07563412. Negative operands are stored as
    // their unsigned 32-bit pattern.
    const std::string expected = RenderFileBuilder::Pressure(640, 480)
                                     .SetColor(1, 0x000080FF)
                                     .SetColorWord(0x07563412)
                                     .SetBrush(3)
                                     .SetBrush(DWORD(-2))
                                     .SetPenSize(4)
                                     .FillPaper(0)
                                     .FillPaper(0x12345678)
                                     .SetDensity(DWORD(-1))
                                     .Stroke({{10, 10},
                                              {test::WithPressure(20, 13), 10},
                                              {30, 2000},
                                              {test::WithPressure(4095, 15), 0}})
                                     .StrokeWithCount(0, {{5, 6}})
                                     .Opcode(77)
                                     .Raw("\x01\x02\x03")
                                     .Bytes();
    EXPECT_EQ(Assembled(text), expected);
}

TEST(RdrFormatTest, PreambleHeaderAndPaletteKeepEveryByte) {
    // Takes ints because values above 0x7f, such as 0xff, would be a narrowing error in a list of
    // signed chars.
    auto bytes = [](std::initializer_list<int> b) {
        std::string out;
        for (const int v : b)
            out += char(v);
        return out;
    };
    // The optional fields carry bytes that the short forms leave out. The lead, the width, the
    // height and the tail make 2 + 2 + 2 + 8 = 14 header bytes. The 77 is written as given and
    // need not match the number of rows that follow.
    const std::string text = "format plain rest=abcd\n"
                             "header 65535 7 lead=0102 tail=0304050607080900\n"
                             "palette version=0x1234 entries=77 tail=deadbeef\n"
                             "  00: 010203 04050607\n"
                             "  fe: 112233 445566ff\n";
    // Entries that no row names stay zero. Six digits leave the fourth byte of an entry at 0 and
    // eight digits set it. Row fe starts at byte 254 * 4 = 1016, so its two entries fill the table
    // exactly to its end at 1024.
    std::string entries(1024, '\0');
    entries.replace(0, 8, bytes({1, 2, 3, 0, 4, 5, 6, 7}));
    entries.replace(254 * 4, 8, bytes({0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0xff}));
    const std::string expected =
        bytes({0x31, 0, 0xab, 0xcd}) + bytes({1, 2, 0xff, 0xff, 7, 0, 3, 4, 5, 6, 7, 8, 9, 0}) +
        bytes({0x34, 0x12, 0x4d, 0}) + entries + bytes({0xde, 0xad, 0xbe, 0xef});
    EXPECT_EQ(Assembled(text), expected);
    // An unknown format word has no bytes of its own after it, so the header starts at offset 2:
    // two zero lead bytes, then the width 1.
    EXPECT_EQ(Assembled("format 0x4142\nheader 1 1\npalette cube\n").substr(0, 6),
              bytes({0x42, 0x41, 0, 0, 1, 0}));
}

TEST(RdrFormatTest, BadTextNamesLineAndColumn) {
    struct Case {
        std::string text;
        int line, column;
        const char* message;
    };
    const std::string head = kPlainHead;
    // Columns count from 1 and point at the word or digits at fault; a missing operand is placed
    // just past the end of the line, as with column 11 after the ten characters of 'header 640'.
    // In the long palette row, entries fc to ff take four values, so the fifth, at column 35, is
    // the one refused.
    const Case cases[] = {
        {"header 1 2\n", 1, 1, "'header' must follow 'format'"},
        {"format plain\nformat plain\n", 2, 1, "only one 'format'"},
        {"format plain\nheader 640\n", 2, 11, "'header' expects a width and a height"},
        {"format plain\nheader 640 70000\n", 2, 12, "a height must be from 0 to 65535"},
        {"format plain\nheader 1 1 size=3\n", 2, 12, "unexpected 'size=3'"},
        {"format plain rest=00\n", 1, 19, "the rest of a plain preamble is 2 bytes"},
        {"format 0x4142 rest=0000\n", 1, 15, "format word 0x4142 has no preamble rest"},
        {"format round\n", 1, 8, "expected plain, pressure or a format word"},
        {"format plain\nheader 1 1\nstroke 1,1\n", 3, 1, "commands come after"},
        {"  00: 000000\n", 1, 3, "a palette row must follow"},
        {"format plain\nheader 1 1\npalette\n  00: 12345g\n", 4, 11, "'5g' is not a hexadecimal"},
        {"format plain\nheader 1 1\npalette\n  00: 1234\n", 4, 7, "expected an entry RRGGBB"},
        {"format plain\nheader 1 1\npalette\n  00: 000000\n  00: 000000\n", 5, 7,
         "entry 00 is given twice"},
        {"format plain\nheader 1 1\npalette\n  fc: 0 0 0 0 0\n", 4, 7, "expected an entry"},
        {"format plain\nheader 1 1\npalette\n  fc: 000000 000000 000000 000000 000000\n", 4, 35,
         "the row runs past entry ff"},
        {head + "stroke 1,1 2,x\n", 4, 14, "expected a y"},
        {head + "stroke 1,1 5000,2@3\n", 4, 12, "an x must be from 0 to 4095"},
        {head + "stroke 1,1 2,2@16\n", 4, 16, "a pressure must be from 0 to 15"},
        {head + "stroke 1,1 2;2\n", 4, 12, "expected a point x,y or x,y@pressure"},
        {head + "stroke\n", 4, 7, "a stroke needs its first point"},
        {head + "stroke count=x 1,1\n", 4, 14, "expected a count"},
        {head + "stroke 1,1 \\\n", 4, 1, "the text ends after a '\\'"},
        {head + "color 3 ff00\n", 4, 9, "expected a colour RRGGBB"},
        {head + "color 16 ff0000\n", 4, 7, "a slot must be from 0 to 15"},
        {head + "color 1 ff0000 pad=16\n", 4, 20, "a pad must be from 0 to 15"},
        {head + "brush sideways\n", 4, 7, "expected soft, darken, smudge, texture or a number"},
        {head + "pensize 4294967296\n", 4, 9, "a number must be from"},
        {head + "density\n", 4, 8, "'density' expects a number"},
        {head + "op 65536\n", 4, 4, "an opcode must be from 0 to 65535"},
        {head + "raw 0g\n", 4, 5, "'0g' is not a hexadecimal byte"},
        {head + "raw\n", 4, 4, "'raw' expects hexadecimal bytes"},
        {head + "frobnicate 1\n", 4, 1, "unknown directive 'frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rdr::Document doc;
        rdr::TextError error;
        ASSERT_FALSE(rdr::Assemble(c.text, &doc, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // The expected text only has to occur in the message, so a case may give just the part
        // that identifies the error.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST(RdrFormatTest, DamagedTextIsRefusedOrAssembledNeverMore) {
    // Texts with bytes changed, cut or repeated anywhere: an error with a place inside the text,
    // or a file of bounded size; never a crash.
    std::mt19937 rng(31);
    // These are the characters the text form gives a meaning to: digits, separators, comment,
    // continuation and line end. Changes made from them tend to reach deeper into the assembler
    // than arbitrary bytes would.
    const std::string alphabet = "0123456789abcdefx,@=:#\\ \n-";
    for (const char* name : {"oddities_plain_8.txt", "darken_pressure_8.txt"}) {
        const std::string original = test::ReadFile(FixtureDir() + "/" + name);
        for (int i = 0; i < 300; ++i) {
            std::string text = original;
            for (int k = 0; k < 4; ++k) {
                // The text must not be empty here, as its size is the divisor. Four edits remove
                // at most 4 * 11 = 44 characters, so a fixture longer than that cannot run out.
                const std::size_t at = rng() % text.size();
                switch (rng() % 3) {
                case 0:
                    text[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    text.erase(at, rng() % 12);
                    break;
                default:
                    // The copied part is taken as a string of its own before it is inserted, so a
                    // run of up to 39 characters appears twice in a row.
                    text.insert(at, text.substr(at, rng() % 40));
                    break;
                }
            }
            rdr::Document doc;
            rdr::TextError error;
            // Counted after the edits, since these can add or remove line ends. The extra one
            // stands for a last line without a line end.
            const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
            // In the bound, 1032 bytes a line covers a palette, which can come from a single short
            // line. The size of the text covers raw bytes and stroke points, whose output grows
            // with what is written.
            if (rdr::Assemble(text, &doc, &error)) {
                // No directive writes more than a palette block.
                EXPECT_LE(rdr::Serialize(doc).size(), std::size_t(lines) * 1032 + text.size());
            } else {
                EXPECT_GE(error.line, 1);
                EXPECT_LE(error.line, lines);
                EXPECT_GE(error.column, 1);
                EXPECT_FALSE(error.message.empty());
            }
        }
    }
}

// The expected bytes are 2 from raw, 6 for the pressure preamble and 10 for the stroke: its
// opcode, its count and one point. The literal is split after the first zero because "\00" would
// be read as a single octal escape and lose the character '0' that follows.
TEST(RdrFormatTest, RawFreesTheOrderOfThePieces) {
    // Bytes of any shape can be written; the structure is no longer checked after raw.
    EXPECT_EQ(Assembled("raw 31 00\nformat pressure\nstroke 1,1\n"),
              std::string("1\0"
                          "0\0\0\0\0\0"
                          "\x02\0\x01\0\0\0\x01\0\x01\0",
                          18));
}

// ---- What the player makes of a file ----

TEST(RdrInfoTest, WarningsForWhatThePlayerIgnoresOrClamps) {
    // The kinds must match in order and number, so an empty list states that the text raises no
    // warning at all.
    struct Case {
        std::string text;
        std::vector<WarningKind> kinds;
    };
    const std::string plain = kPlainHead, pressure = kPressureHead;
    // Some warnings are given once for a whole stroke: two coordinates above 1024, or two points
    // with pressure bits in a plain file, make one warning. The unset texture colour is reported
    // once even when two strokes use it. The limits themselves pass, as 1024,1024 and pen size 4
    // show.
    const Case cases[] = {
        {plain + "color 0 ff0000\nbrush darken\npensize 4\ndensity 5\nstroke 1,1 1024,1024\n", {}},
        {plain + "stroke 2000,1 2,1025\n", {WarningKind::CoordinateAbove1024}},
        {plain + "stroke 2000,2000\n", {}}, // a lone point only moves the hand
        {plain + "op 6\nop 65535\n", {WarningKind::UnknownOpcode, WarningKind::UnknownOpcode}},
        {plain + "pensize 5\npensize -1\npensize 0\n",
         {WarningKind::PenSizeClamped, WarningKind::PenSizeClamped}},
        {plain + "density 0\ndensity 1\ndensity -3\n",
         {WarningKind::DensityZero, WarningKind::DensityOne}},
        {plain + "color 3 ff0000\ncolor 2 ff0000 pad=15\n", {WarningKind::SlotIgnored}},
        {plain + "brush 0\nbrush 5\nbrush texture\ncolor 1 000000\ncolor 2 000000\nstroke 1,1 "
                 "2,2\n",
         {WarningKind::BrushPaintsNothing, WarningKind::BrushPaintsNothing}},
        {plain + "stroke 1,1 2,2@3 3,3@15\n", {WarningKind::PlainPressureBits}},
        {pressure + "stroke 1,1 2,2@3 3,3@15\n", {}},
        {plain + "brush texture\ncolor 1 000000\nstroke 1,1 2,2\nstroke 1,1 2,2\n",
         {WarningKind::UnsetTextureColour}},
        {plain + "stroke count=10 1,1 2,2\n", {WarningKind::CutStroke}},
        {plain + "stroke count=3 1,1 2,2\nraw 07\n",
         {WarningKind::CutStroke, WarningKind::CutFile}},
        {plain + "raw 00 00 ff\n", {WarningKind::CutFile}},
        {"format 0x4142\nheader 1 1\npalette cube\n", {WarningKind::UnknownFormat}},
        {"format plain\nheader 1 1\nraw 00 03\n", {WarningKind::CutFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kinds(Assembled(c.text)), c.kinds);
    }
}

TEST(RdrInfoTest, CountsAndThePenBox) {
    // The strokes carry 1, 3, 1 and 2 points, which makes 7 points and 0 + 2 + 0 + 1 = 3 segments.
    // A negative count still reads one point, and the last stroke asks for five but has only two
    // before the file ends.
    const std::string bytes =
        Assembled(std::string(kPressureHead) + "color 0 ff0000\n"
                                               "stroke 500,500\n" // a lone point draws nothing
                                               "stroke 10,20 30,5@4 2000,40@15\n"
                                               "stroke count=-4 900,900\n"
                                               "pensize 2\n"
                                               "op 99\n"
                                               "stroke count=5 7,8 9,10\n");
    const rdr::Summary s = rdr::Analyse(rdr::Parse(bytes));
    // The file counts as whole although its last stroke is cut, because here the format word,
    // header and palette are all complete.
    EXPECT_TRUE(s.Whole());
    EXPECT_TRUE(s.pressure);
    EXPECT_EQ(s.width, 180);
    EXPECT_EQ(s.distinctColours, 256);
    // The order is colour, brush, stroke, pen size, fill, density and other, the last one holding
    // unknown opcodes. The sum is the 7 that Commands() gives.
    EXPECT_EQ(s.counts, (std::array<std::size_t, 7>{1, 0, 4, 1, 0, 0, 1}));
    EXPECT_EQ(s.Commands(), 7u);
    EXPECT_EQ(s.strokes, 4u);
    EXPECT_EQ(s.points, 7u);
    EXPECT_EQ(s.segments, 3u);
    ASSERT_TRUE(s.hasBox);
    // 2000 is drawn at 0; the lone points are not drawn.
    EXPECT_EQ((std::array<int, 4>{s.left, s.top, s.right, s.bottom}),
              (std::array<int, 4>{0, 5, 30, 40}));
}

TEST(RdrInfoTest, WhatThePlayerMakesOfAFileThatIsNotWhole) {
    const std::string plain = RenderFileBuilder::Plain(1, 1).Bytes();
    struct Case {
        std::string bytes;
        const char* warning; // of the kind unknown-format or cut-file
    };
    // The offsets follow from the layout: the plain header runs from 4 to 18, and the pressure
    // palette starts at 6 + 14 = 20. A cut at exactly 18 leaves no byte of the palette, yet is
    // still reported as inside it. For the unknown word the two bytes of the plain rest are
    // dropped as well, so the header follows at offset 2.
    const Case cases[] = {
        {"", "empty file: the player reads zeros for the format word, the picture header and the "
             "palette block"},
        {"1", "the file ends at byte 1, inside the preamble at offset 0: the player reads zeros "
              "for the rest of it, the picture header and the palette block"},
        {plain.substr(0, 9), "the file ends at byte 9, inside the picture header (14 bytes from "
                             "offset 4): the player reads zeros for the rest of it and the "
                             "palette block"},
        {RenderFileBuilder::Pressure(1, 1).Bytes().substr(0, 30),
         "the file ends at byte 30, inside the palette block (1032 bytes from offset 20): the "
         "player reads zeros for the rest of it"},
        {plain.substr(0, 18), "the file ends at byte 18, inside the palette block (1032 bytes "
                              "from offset 18): the player reads zeros for the rest of it"},
        {std::string("\x42\x41") + plain.substr(4),
         "unknown format word 0x4142: the player keeps the previous drawing's format (plain for "
         "the first) and reads the header at offset 2"},
        {plain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const rdr::Summary s = rdr::Analyse(rdr::Parse(c.bytes));
        // An empty expected warning means the file is whole, so the same field serves for both
        // checks.
        EXPECT_EQ(s.Whole(), *c.warning == 0);
        std::vector<std::string> head;
        // Only the two kinds that concern the head are kept. Other warnings about the file's
        // content would otherwise break the comparison.
        for (const rdr::Warning& w : s.warnings)
            if (w.kind == WarningKind::UnknownFormat || w.kind == WarningKind::CutFile)
                head.push_back(w.message);
        EXPECT_EQ(head,
                  *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST(RdrInfoTest, DisassemblyNotesWhatThePlayerIgnores) {
    const std::string text = rdr::Disassemble(
        rdr::Parse(Assembled(std::string(kPlainHead) + "op 77\nstroke 1,1 2000,3\n")), "x.rdr");
    EXPECT_NE(text.find("# unknown opcode 77: ignored\nop 77\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# 1 coordinate above 1024: drawn at 0\nstroke 1,1 2000,3\n"),
              std::string::npos)
        << text;
    // The size is 1050 bytes of head, 2 for the opcode and 2 + 4 + 2 * 4 = 14 for the stroke of
    // two points. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(text.rfind("# x.rdr: plain format, 180 x 130, 2 commands, 1066 bytes\n", 0), 0u);
}

// ---- The replay ----

rdr::ReplayOptions Small(bool hand = false, int bits = 8) {
    // Fields not set here keep their defaults. The small screen keeps the pictures small, and 200
    // x 150 is also the size the pixel comparisons below rely on.
    rdr::ReplayOptions o;
    o.mode = rdr::Mode{200, 150, bits};
    o.showHand = hand;
    return o;
}

// Five commands, of which only the three strokes take a tick of their own. The unknown opcode
// stands at offset 1050 + 6 + 14 + 14 = 1084, the number the info test looks for.
std::string ThreeStrokes() {
    return Assembled(std::string(kPlainHead) +
                     "color 0 ff0000\nstroke 10,10 100,10\nstroke 10,20 100,20\nop 9\n"
                     "stroke 10,30 100,30\n");
}

TEST(RdrReplayTest, PaceIsOneStrokeATickAtTheSaversInterval) {
    // The first tick comes 20 ms after the window starts its timer and opens the drawing; then a
    // stroke a tick, every 101 - HandSpeed ms (the timer's least is 10 ms), and one tick more to
    // find the end. With the hand hidden nothing else takes time.
    struct Case {
        int handSpeed;
        std::uint64_t ms;
    };
    // Four intervals follow the first tick. Hand speed 50 gives 101 - 50 = 51 ms each, so 224 ms
    // in all. Speed 100 would give 1 ms, which the timer's least raises to 10.
    for (const Case c : {Case{50, 20 + 4 * 51}, Case{1, 20 + 4 * 100}, Case{100, 20 + 4 * 10}}) {
        SCOPED_TRACE(c.handSpeed);
        rdr::ReplayOptions o = Small();
        o.handSpeed = c.handSpeed;
        const rdr::ReplayResult r = rdr::Replay(ThreeStrokes(), o);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.finished);
        // One tick opens the drawing, three draw the strokes and one finds the end. The colour and
        // the unknown opcode are handled without a tick of their own, or the count would be
        // higher.
        EXPECT_EQ(r.ticks, 5u);
        EXPECT_EQ(r.elapsedMs, c.ms);
    }
}

TEST(RdrReplayTest, TheHandsFramesTakeTheirTime) {
    const rdr::ReplayResult hidden = rdr::Replay(ThreeStrokes(), Small(false));
    const rdr::ReplayResult shown = rdr::Replay(ThreeStrokes(), Small(true));
    // Both must have succeeded before their times are compared: the difference below is unsigned
    // and would wrap to a huge number if the shown replay were the shorter one.
    ASSERT_TRUE(hidden.ok && shown.ok);
    EXPECT_EQ(shown.ticks, hidden.ticks);
    // Every flip waits for the next refresh of the 60 Hz display: a whole period between the
    // frames of a tick, less for the first frame after a timer's wait.
    EXPECT_GT(shown.frames, 20u);
    const double framesMs = double(shown.elapsedMs - hidden.elapsedMs);
    // Expects one refresh period of about 16.7 ms a frame. The tolerance is one period a tick,
    // about 83 ms for five ticks, because the first frame of a tick may wait for less than a full
    // period.
    EXPECT_NEAR(framesMs, double(shown.frames) * 1000 / 60, double(shown.ticks) * 1000 / 60);
    // The hand has left the picture at the end: both show the same drawing.
    EXPECT_EQ(shown.screen.pixels, hidden.screen.pixels);
}

TEST(RdrReplayTest, TheSameFileGivesTheSamePicture) {
    std::mt19937 rng(7);
    int played = 0;
    while (played < 6) {
        // The files may be cut or have an unknown format, and the replay must still succeed on
        // them. Every second file is played with the hand shown, and each at both colour depths.
        const std::string bytes = RandomFile(rng);
        ++played;
        for (const int bits : {8, 32}) {
            // Two separate replays with equal options. A difference would mean that a result
            // depends on something other than the file and the options, such as the real clock or
            // state left by the first run.
            const rdr::ReplayResult a = rdr::Replay(bytes, Small(played % 2 == 0, bits));
            const rdr::ReplayResult b = rdr::Replay(bytes, Small(played % 2 == 0, bits));
            ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
            EXPECT_EQ(a.screen.pixels, b.screen.pixels);
            EXPECT_EQ(a.elapsedMs, b.elapsedMs);
            EXPECT_EQ(a.frames, b.frames);
        }
    }
}

TEST(RdrReplayTest, TheScreenAtAMomentIsTheLastFrameShownByThen) {
    struct Shown {
        std::uint64_t ms;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Shown> frames;
    rdr::ReplayOptions o = Small(true, 32);
    o.onFrame = [&](const rdr::Frame& f) {
        // The pixels are copied during the callback, as they are compared only after the replay
        // has ended.
        frames.push_back(Shown{f.ms, f.Copy().pixels});
        return true;
    };
    const std::string bytes = ThreeStrokes();
    const rdr::ReplayResult whole = rdr::Replay(bytes, o);
    ASSERT_TRUE(whole.ok);
    // The callback must have run once for every frame the result counts, or the indexes used below
    // would not stand for successive frames.
    ASSERT_EQ(frames.size(), whole.frames);
    ASSERT_GT(frames.size(), 30u);
    // The replays below use the same options. With the callback still set they could append to the
    // list they are being compared with.
    o.onFrame = nullptr;

    // The largest index is the last frame but one, because the loop also reads the frame after k.
    for (const std::size_t k : {std::size_t(3), frames.size() / 2, frames.size() - 2}) {
        SCOPED_TRACE(k);
        ASSERT_LT(frames[k].ms, frames[k + 1].ms);
        // The middle is rounded down, so it may equal the time of frame k but stays below that of
        // the next one. Frame k is then the last one shown by that moment. This needs the two
        // times to differ, which is asserted first.
        const std::uint64_t at = (frames[k].ms + frames[k + 1].ms) / 2;
        const rdr::ReplayResult r = rdr::ReplayAt(bytes, o, at);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.screen.pixels, frames[k].pixels);
    }
    // Moment 0 lies before the first tick at 20 ms, so nothing has been drawn and the whole screen
    // is zero.
    const rdr::ReplayResult before = rdr::ReplayAt(bytes, o, 0);
    EXPECT_EQ(before.screen.pixels, std::vector<std::uint32_t>(200 * 150, 0));
    // An hour is far past the end of this drawing, so the answer is its final screen and not an
    // error.
    const rdr::ReplayResult after = rdr::ReplayAt(bytes, o, 3'600'000);
    EXPECT_EQ(after.screen.pixels, whole.screen.pixels);
}

TEST(RdrReplayTest, ModesOutsideTheRangeAreRefused) {
    // Sides from 16 to 4096 are accepted, both limits included, with 8, 16, 24 or 32 bits.
    for (const char* text : {"640x480x8", "16x16x16", "4096x4096x24", "200x150x32"}) {
        rdr::Mode m;
        EXPECT_TRUE(rdr::ParseMode(text, &m)) << text;
    }
    // 15 and 4097 lie just outside the limits. The others check that the whole string must fit the
    // form: a missing depth, a trailing letter, an inner space and a sign are each refused.
    for (const char* text : {"", "640x480", "640x480x12", "15x100x8", "4097x100x8", "640x480x8x",
                             "axbxc", "640 x480x8", "-640x480x8"}) {
        rdr::Mode m;
        EXPECT_FALSE(rdr::ParseMode(text, &m)) << text;
    }
}

// ---- The command line ----

struct RdrCliTest : ::testing::Test {
    // Inputs and outputs of the commands go into this directory, and since the fixture is built
    // anew for each test, no test sees the files of another.
    test::TempDir tmp;
    std::string out, err;

    // Runs the tool inside the test process. Both streams are replaced on each call, so out and
    // err hold the last run only and must be checked before the next one.
    int Run(std::vector<std::string> args) {
        std::ostringstream o, e;
        const int status = rdr::RunRdr(args, o, e);
        out = o.str();
        err = e.str();
        return status;
    }
    // Returns the full path, so that the result can be used directly as an argument of a command.
    std::string Put(const std::string& name, const std::string& bytes) {
        test::WriteFile(tmp.File(name), bytes);
        return tmp.File(name);
    }
};

TEST_F(RdrCliTest, BadArgumentsAnswerTwo) {
    const std::string f = Put("a.rdr", ThreeStrokes());
    // Besides missing and unknown words, the cases cover values just out of range, such as hand
    // speed 101, and options that do not go together: --every needs --frames, and --frames
    // excludes -o and --at. The input file exists and is valid, so the refusal comes from the
    // arguments alone.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"paint"},
        {"info"},
        {"info", "--speed", "0", f},
        {"info", "--hand-speed=101", f},
        {"info", "--speed"},
        {"info", "--bogus", f},
        {"info", "--json=1", f},
        {"disasm"},
        {"disasm", f, f},
        {"asm", f},
        {"render", f},
        {"render", f, "-o", "x.png", "--mode", "10x10x8"},
        {"render", f, "-o", "x.png", "--at", "soon"},
        {"render", f, "-o", "x.png", "--at", "-1"},
        {"render", f, "-o", "x.png", "--every", "2"},
        {"render", f, "--frames", tmp.File("frames"), "--every", "0"},
        {"render", f, "--frames", tmp.File("frames"), "--at", "1"},
        {"render", f, "--frames", tmp.File("frames"), "-o", "x.png", "--at", "1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args), rdr::kExitBadArguments);
        EXPECT_FALSE(err.empty());
    }
}

TEST_F(RdrCliTest, EverySubcommandHasHelp) {
    for (const char* command : {"info", "disasm", "asm", "render"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Run({command, "--help"}), rdr::kExitOk);
        // The usage must be at the very start of the standard output, not merely somewhere in it.
        EXPECT_EQ(out.rfind(std::string("usage: rdr ") + command, 0), 0u) << out;
    }
    EXPECT_EQ(Run({"--help"}), rdr::kExitOk);
    EXPECT_NE(out.find("render FILE -o PNG"), std::string::npos);
}

TEST_F(RdrCliTest, BadInputAnswersOneWithTheFileAndTheOffset) {
    const std::string unknown =
        Put("unknown.rdr", std::string("\x42\x41") + std::string(2000, 'x'));
    const std::string text = Put("bad.txt", "format plain\nheader 1 1\npalette cube\nbrush 1 2\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Covers reading and writing: a missing file, a directory given as a file, a text with an
    // error, and an output path whose directories do not exist. Messages are matched in part only.
    const Case cases[] = {
        {{"info", tmp.File("missing.rdr")}, tmp.File("missing.rdr") + ": no such file"},
        {{"info", tmp.Path()}, tmp.Path() + ": not a regular file"},
        {{"asm", text, "-o", tmp.File("x.rdr")}, text + ":4:9: error: unexpected '2'"},
        {{"disasm", tmp.File("missing.rdr")}, "no such file"},
        {{"asm", Put("ok.txt", kPlainHead), "-o", tmp.File("no/such/dir/x.rdr")},
         "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), rdr::kExitBadInput);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(tmp.File("x.png")));
    // Every file has a text form, whatever its bytes.
    EXPECT_EQ(Run({"disasm", unknown}), rdr::kExitOk);
    EXPECT_NE(out.find("# unknown format word 0x4142: the player keeps the previous drawing's "
                       "format (plain for the first) and reads the header at offset 2\n"
                       "format 0x4142\n"),
              std::string::npos)
        << out;
}

TEST_F(RdrCliTest, RandomBytesNeverCrashTheTool) {
    std::mt19937 rng(99);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const std::string f = Put("r.rdr", RandomFile(rng));
        const int info = Run({"info", "--no-time", f});
        // Info may refuse a file that is badly cut, so both answers are allowed. The text form
        // makes no such exception, and the two commands after this must succeed for every file.
        EXPECT_TRUE(info == rdr::kExitOk || info == rdr::kExitBadInput) << err;
        EXPECT_EQ(Run({"disasm", f, "-o", tmp.File("r.txt")}), rdr::kExitOk);
        EXPECT_EQ(Run({"asm", tmp.File("r.txt"), "-o", tmp.File("r2.rdr")}), rdr::kExitOk) << err;
        // The comparison goes through files on disk, so it also checks that zero bytes and line
        // ends in the data are written and read unchanged.
        EXPECT_EQ(test::ReadFile(tmp.File("r2.rdr")), test::ReadFile(f));
        // Only every tenth file is replayed, and only if info accepted it, so at most six of the
        // sixty are drawn.
        if (i % 10 == 0 && info == rdr::kExitOk) {
            EXPECT_EQ(Run({"render", f, "--mode", "64x48x8", "-o", tmp.File("r.png")}),
                      rdr::kExitOk)
                << err;
        }
    }
}

TEST_F(RdrCliTest, InfoReportsAndJson) {
    const std::string f = Put("a.rdr", ThreeStrokes());
    ASSERT_EQ(Run({"info", "--no-hand", "--mode", "200x150x8", f}), rdr::kExitOk) << err;
    EXPECT_NE(out.find("  format     plain (0x0031)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  picture    180 x 130\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  commands   5: color 1, brush 0, stroke 3, pensize 0, fill 0, density 0, "
                       "other 1\n"),
              std::string::npos)
        << out;
    // 0.224 s is the 20 ms before the first tick plus four intervals of 101 - 50 = 51 ms, the same
    // figure as in the pace test. It holds only with the hand hidden, as the hand's frames would
    // add time.
    EXPECT_NE(out.find("  time       0.224 s at speed 50, hand speed 50 in 200x150x8 with the "
                       "hand hidden (5 ticks, "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("offset 1084: unknown opcode 9: ignored"), std::string::npos) << out;

    // The same file is given twice so that the answer is a list of more than one entry.
    ASSERT_EQ(Run({"info", "--json", "--no-time", f, f}), rdr::kExitOk);
    EXPECT_EQ(out.front(), '[');
    EXPECT_NE(out.find("\"commands\": {\"total\": 5, \"color\": 1, \"brush\": 0, \"stroke\": 3"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"kind\": \"unknown-opcode\", \"offset\": 1084, \"message\": \"unknown "
                       "opcode 9: ignored\"}"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST_F(RdrCliTest, RenderWritesTheSameBytesEveryTime) {
    const std::string f = Put("a.rdr", ThreeStrokes());
    ASSERT_EQ(Run({"render", f, "--mode", "200x150x8", "-o", tmp.File("a.png")}), rdr::kExitOk)
        << err;
    // The option is written with an equals sign here and with a space above, so equal pictures
    // also show that both forms are read alike.
    ASSERT_EQ(Run({"render", f, "--mode=200x150x8", "-o", tmp.File("b.png")}), rdr::kExitOk);
    const std::string a = test::ReadFile(tmp.File("a.png"));
    // A PNG file starts with the byte 0x89 followed by these three letters, so this tells a real
    // picture from two equally wrong files.
    EXPECT_EQ(a.substr(1, 3), "PNG");
    EXPECT_EQ(a, test::ReadFile(tmp.File("b.png")));
    // The hand hidden leaves the same final picture.
    ASSERT_EQ(Run({"render", f, "--mode", "200x150x8", "--no-hand", "-o", tmp.File("c.png")}),
              rdr::kExitOk);
    EXPECT_EQ(a, test::ReadFile(tmp.File("c.png")));
}

TEST_F(RdrCliTest, RenderWritesEveryNthFrame) {
    const std::string f = Put("a.rdr", ThreeStrokes());
    // Must use the same mode and a shown hand, as the command below does without --no-hand. Only
    // the number of frames is taken from it.
    const rdr::ReplayResult r = rdr::Replay(ThreeStrokes(), Small(true));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(
        Run({"render", f, "--mode", "200x150x8", "--frames", tmp.File("frames"), "--every", "10"}),
        rdr::kExitOk)
        << err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.File("frames")))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order. The numbers in the names are padded with
    // zeros, so sorting them as strings puts the frames in order of time.
    std::sort(names.begin(), names.end());
    // Frames count from 1 and each tenth is written, so the division drops the remainder: 43
    // frames would give four files, 10 to 40.
    ASSERT_EQ(names.size(), r.frames / 10);
    EXPECT_EQ(names.front(), "frame-000010.png");
    // The last name holds the largest multiple of ten not above the frame count, padded to six
    // digits. For 43 frames that is 40, with four zeros in front. The padding needs a number of at
    // most six digits.
    EXPECT_EQ(names.back(), "frame-" +
                                std::string(6 - std::to_string(r.frames / 10 * 10).size(), '0') +
                                std::to_string(r.frames / 10 * 10) + ".png");
}

} // namespace
