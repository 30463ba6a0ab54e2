// The drawn map: Random.lst byte for byte, the drawing order in both modes and resume positioning.
#include "library/FileList.h"

#include "base/DebugLog.h"
#include "host/ResetAll.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace {

using Names = std::vector<std::string>;

// The braces build a string of exactly four characters, low byte first, so zero bytes are kept. A
// conversion from a C string would end at the first zero.
std::string U32(std::uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// One record with the one-byte length form.
std::string Record(const std::string& name, std::uint32_t drawn) {
    // Correct for names of up to 254 bytes, since a first byte of FF announces a longer length
    // form.
    return char(name.size()) + name + U32(drawn);
}

// The count comes first and the records follow without padding or an end mark.
std::string Lst(const std::vector<std::pair<std::string, std::uint32_t>>& records) {
    std::string out = U32(std::uint32_t(records.size()));
    for (const auto& [name, drawn] : records)
        out += Record(name, drawn);
    return out;
}

// The bytes of a file made by WriteDrawnMap.
std::string Written(const std::vector<CDrawn>& array) {
    // The length is taken from the position right after writing, so nothing may move it before
    // ftell.
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(WriteDrawnMap(f, array));
    std::string bytes(std::size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Reads bytes as Random.lst; `array` is left as it was on failure.
bool Read(const std::string& bytes, std::vector<CDrawn>& array) {
    // The bytes pass through a real file because ReadDrawnMap works on a stream, which must be
    // back at its start before the call.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    const bool ok = ReadDrawnMap(f, array);
    std::fclose(f);
    return ok;
}

// A seed after which the generator's next value is r.
unsigned SeedFor(int r) {
    // The generator computes seed * 214013 + 2531011 and returns bits 16 to 30. An odd number is
    // its own inverse modulo 8, so the start is right in 3 bits and each round doubles that: 6,
    // 12, 24, 48. The unsigned wrap-around is part of the calculation.
    std::uint32_t inverse = 214013; // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 214013u * inverse;
    // Asks for the next state to be r << 16 and solves for the seed. This works for r from 0 to
    // 32767, the range the generator can return.
    return ((std::uint32_t(r) << 16) - 2531011u) * inverse;
}

struct DrawnMapTest : ::testing::Test {
    test::DataFolder data;
    void SetUp() override {
        ResetAllGlobals();
        clk::UseVirtual();
    }
    void TearDown() override { ResetAllGlobals(); }
    // A library whose list in use is the selection, in this order.
    std::unique_ptr<CFileList> Make(const Names& names) {
        // Writes each named file and lists it as Draw1, Draw2 and so on, with AllFiles disabled so
        // that the selection is used. Files and settings must exist before the CFileList is built,
        // and so must a Random.lst the test wants loaded.
        std::string keys = "[Selected Files]\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            data.Put(names[i], "drawing");
            keys += "Draw" + std::to_string(i + 1) + "=" + names[i] + "\n";
        }
        data.Settings("AllFiles=Disabled\n", keys);
        return std::make_unique<CFileList>();
    }
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole string is
    // returned.
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

TEST(RandomLstTest, OneDrawnRecordIsTheFourteenByteExample) {
    // The length 14 is given because the text holds zero bytes: 4 for the count, 1 for the name
    // length, 5 for the name and 4 for the flag. The literal is split after \x05, since the a of
    // the name would otherwise be read as another hex digit.
    const std::string expected("\x01\x00\x00\x00\x05"
                               "a.rdr"
                               "\x01\x00\x00\x00",
                               14);
    EXPECT_EQ(Written({CDrawn("a.rdr", TRUE)}), expected);
    std::vector<CDrawn> array;
    ASSERT_TRUE(Read(expected, array));
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].strPath, "a.rdr");
    EXPECT_TRUE(array[0].bDrawn);
}

TEST(RandomLstTest, NameLengthTakesTheShortestFormAndReadsBack) {
    // One byte serves up to 254. From 255 an FF and two bytes follow, and from 65534 FF FF FF and
    // four bytes. 65534 cannot use the middle form, because FF FE FF marks wide text. 70000 is
    // 0x11170, stored as 70 11 01 00.
    struct Case {
        std::size_t length;
        std::string prefix;
    } cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {256, std::string("\xFF\x00\x01", 3)},
        {65533, "\xFF\xFD\xFF"},
        {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {65535, std::string("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    for (const Case& c : cases) {
        const std::string name(c.length, 'n');
        // The second record shows that the reader stops at the exact end of the long name. One
        // byte too many or too few would spoil b.rdr.
        const std::string bytes = Written({CDrawn(name, FALSE), CDrawn("b.rdr", TRUE)});
        EXPECT_EQ(bytes, U32(2) + c.prefix + name + U32(0) + Record("b.rdr", 1)) << c.length;
        std::vector<CDrawn> array;
        ASSERT_TRUE(Read(bytes, array)) << c.length;
        ASSERT_EQ(array.size(), 2u);
        EXPECT_EQ(array[0].strPath, name);
        EXPECT_FALSE(array[0].bDrawn);
        EXPECT_EQ(array[1].strPath, "b.rdr");
        EXPECT_TRUE(array[1].bDrawn);
    }
}

TEST(RandomLstTest, WideNamesAreReadAsUtf8) {
    // After the mark FF FE FF comes a length in the same three forms, counted in 16-bit units and
    // not in bytes or characters. The units 20AC and 00E9 turn into three and two bytes of UTF-8.
    // The pair D83D DE00 counts as two units and becomes one four-byte character, while a half
    // without its partner becomes a question mark and the x after it is kept.
    struct Case {
        std::string length, text, expected;
    } cases[] = {
        {"\x05", std::string("a\0.\0r\0d\0r\0", 10), "a.rdr"},
        {"\x02", std::string("\xE9\x00\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC"}, // é €
        {"\x02", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},     // a surrogate pair
        {"\x02", std::string("\x3D\xD8x\x00", 4), "?x"},                      // unpaired
        {std::string("\xFF\x01\x00", 3), std::string("z\0", 2), "z"},         // 16-bit length
        {std::string("\xFF\xFF\xFF\x01\x00\x00\x00", 7), std::string("z\0", 2), "z"},
    };
    for (const Case& c : cases) {
        const std::string bytes = U32(1) + "\xFF\xFE\xFF" + c.length + c.text + U32(1);
        std::vector<CDrawn> array;
        ASSERT_TRUE(Read(bytes, array)) << c.expected;
        ASSERT_EQ(array.size(), 1u);
        EXPECT_EQ(array[0].strPath, c.expected);
        EXPECT_TRUE(array[0].bDrawn);
    }
}

TEST(RandomLstTest, AnyNonZeroFlagIsDrawnAndTrailingBytesAreIgnored) {
    std::vector<CDrawn> array;
    // The flag is tested as a whole word, so 0x80000000 counts although its low byte is zero. The
    // count of 3 decides where reading ends, not the end of the file.
    ASSERT_TRUE(Read(Lst({{"a", 2}, {"b", 0x80000000u}, {"c", 0}}) + "junk", array));
    ASSERT_EQ(array.size(), 3u);
    EXPECT_TRUE(array[0].bDrawn);
    EXPECT_TRUE(array[1].bDrawn);
    EXPECT_FALSE(array[2].bDrawn);
}

TEST(RandomLstTest, AFileCutShortAnywhereChangesNothing) {
    // Holds a short name, a wide one and one with a 16-bit length, so the cuts fall inside each
    // kind of field. A reader that filled the caller's array as it went would lose keep.rdr.
    const std::string whole = U32(3) + Record("a.rdr", 1) + "\xFF\xFE\xFF\x01z" + '\0' + U32(0) +
                              std::string("\xFF\x00\x01", 3) + std::string(256, 'q') + U32(1);
    const std::vector<CDrawn> before{CDrawn("keep.rdr", TRUE)};
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::vector<CDrawn> array = before;
        EXPECT_FALSE(Read(whole.substr(0, size), array)) << size;
        ASSERT_EQ(array.size(), 1u) << size;
        EXPECT_EQ(array[0].strPath, "keep.rdr") << size;
    }
    std::vector<CDrawn> array = before;
    ASSERT_TRUE(Read(whole, array));
    EXPECT_EQ(array.size(), 3u);
}

TEST(RandomLstTest, ClaimsBeyondTheFileAreRefused) {
    // The first two promise more records than the file has, the others a name longer than the
    // file: 4294967295 bytes, then 0x7FFFFFFF wide units, which is twice that in bytes. The claims
    // must not be taken as sizes to reserve.
    const std::string cases[] = {
        U32(0xFFFFFFFFu) + Record("a", 1),
        U32(2) + Record("a", 1),
        U32(1) + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7) + "a" + U32(1),
        U32(1) + std::string("\xFF\xFE\xFF\xFF\xFF\xFF\x7F", 7) + "ab" + U32(1),
    };
    for (const std::string& bytes : cases) {
        std::vector<CDrawn> array;
        EXPECT_FALSE(Read(bytes, array));
        EXPECT_TRUE(array.empty());
    }
}

TEST_F(DrawnMapTest, StoredAtDestructionByteForByte) {
    auto list = Make({"a.rdr"});
    EXPECT_FALSE(data.Has("Random.lst"));
    // Showing a drawing marks it in memory only. Random.lst is written when the list is destroyed,
    // which is why the test ends the list before looking.
    list->GetNextDrawing(false);
    list.reset();
    EXPECT_EQ(data.Get("Random.lst"), Written({CDrawn("a.rdr", TRUE)}));
    EXPECT_EQ(data.Get("Random.lst").size(), 14u);
}

TEST_F(DrawnMapTest, ConstructionLogsTheMapInOrder) {
    // The saved map is in place and logging is on before the list is built, because the
    // constructor loads and logs it. The undrawn b.rdr is enough to keep the marks from being
    // cleared.
    data.Put("Random.lst", Lst({{"a.rdr", 1}}));
    SetDebugFlag(true);
    auto list = Make({"a.rdr", "b.rdr"});
    EXPECT_EQ(data.Log(), "In CreateDrawnArray\n"
                          "  a.rdr\n"
                          "  b.rdr\n"
                          "  a.rdr Drawn\n"
                          "Dumping drawn map...\n"
                          "Rdr: a.rdr bDrawn: 1\n"
                          "Rdr: b.rdr bDrawn: 0\n"
                          "b.rdr not drawn!\n"
                          "Out CreateDrawnMap\n");
}

TEST_F(DrawnMapTest, EveryDrawingDrawnAtConstructionClearsAll) {
    // Saved in the other order than the list. The dump still ends with b.rdr, so records are
    // matched by name and follow the list. With none left undrawn, the marks are cleared at once.
    data.Put("Random.lst", Lst({{"b.rdr", 1}, {"a.rdr", 1}}));
    SetDebugFlag(true);
    auto list = Make({"a.rdr", "b.rdr"});
    EXPECT_FALSE(list->IsDrawn(0));
    EXPECT_FALSE(list->IsDrawn(1));
    const std::string log = data.Log();
    EXPECT_NE(log.find("Rdr: b.rdr bDrawn: 1\n#### Clearing the DrawnArray\nOut CreateDrawnMap\n"),
              std::string::npos)
        << log;
}

TEST_F(DrawnMapTest, NamesNoLongerListedAreDroppedAtTheNextStore) {
    // Only a.rdr is both saved and listed, so it keeps its mark. x.rdr and y.rdr vanish, b.rdr
    // joins as not drawn, and the new file follows the order of the list.
    data.Put("Random.lst", Lst({{"x.rdr", 1}, {"a.rdr", 1}, {"y.rdr", 0}}));
    auto list = Make({"a.rdr", "b.rdr"});
    list.reset();
    EXPECT_EQ(data.Get("Random.lst"), Lst({{"a.rdr", 1}, {"b.rdr", 0}}));
}

TEST_F(DrawnMapTest, DamagedRandomLstMarksNothing) {
    // The 24 bytes are cut just before the flag of b.rdr. The record of a.rdr is complete, yet it
    // is not used either. c.rdr is undrawn in any case, so the missing marks cannot come from
    // clearing a fully drawn list.
    data.Put("Random.lst", Lst({{"a.rdr", 1}, {"b.rdr", 1}}).substr(0, 20));
    auto list = Make({"a.rdr", "b.rdr", "c.rdr"});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(list->IsDrawn(i)) << i;
}

TEST_F(DrawnMapTest, AFailedStoreKeepsThePreviousFileWhole) {
    const std::string previous = Lst({{"a.rdr", 0}, {"b.rdr", 1}});
    for (faults::Op op :
         {faults::Op::FileOpenWrite, faults::Op::FileWrite, faults::Op::FileRename}) {
        data.Put("Random.lst", previous);
        auto list = Make({"a.rdr", "b.rdr"});
        // Marks a.rdr, so a store that got through would write something different from the
        // previous file.
        list->GetNextDrawing(false);
        // Set after the list is built, so the fault meets only the store in the destructor.
        faults::Inject(op, E_FAIL, -1);
        list.reset();
        faults::Reset();
        EXPECT_EQ(data.Get("Random.lst"), previous) << int(op);
    }
}

TEST_F(DrawnMapTest, ListOrderCyclesFromTheFirstWhateverRandomLstHolds) {
    data.Put("Random.lst", Lst({{"a.rdr", 1}, {"b.rdr", 1}}));
    auto list = Make({"a.rdr", "b.rdr", "c.rdr"});
    // In list order the marks are ignored. The index starts at -1, moves on before each drawing
    // and wraps after the last: 0, 1, 2, 0, 1.
    Names shown;
    for (int i = 0; i < 5; ++i)
        shown.push_back(list->GetNextDrawing(false));
    const std::string d = data.Path();
    EXPECT_EQ(shown, (Names{d + "a.rdr", d + "b.rdr", d + "c.rdr", d + "a.rdr", d + "b.rdr"}));
    EXPECT_EQ(list->RenderIndex, 1);
    EXPECT_EQ(list->strLastDrawing, "b.rdr");
}

TEST_F(DrawnMapTest, EmptyListAnswersSplashAndChangesNothing) {
    data.RawSettings("[Configuration]\nDataPath=" + data.Path() + "\n");
    auto list = std::make_unique<CFileList>();
    // Switched on after construction, so debug.txt would appear only if GetNextDrawing logged
    // something for the empty list.
    SetDebugFlag(true);
    for (bool random : {false, true}) {
        EXPECT_EQ(list->GetNextDrawing(random), data.File("splash.rdr"));
        EXPECT_EQ(list->RenderIndex, -1);
        EXPECT_EQ(list->strLastDrawing, "");
    }
    EXPECT_FALSE(data.Has("debug.txt"));
}

TEST_F(DrawnMapTest, RandomOrderWithOneDrawingTakesItEveryTime) {
    SetDebugFlag(true);
    auto list = Make({"a.rdr"});
    EXPECT_EQ(list->GetNextDrawing(true), data.File("a.rdr"));
    // The first call marks the only drawing. The second finds all drawn and clears the marks, but
    // the one last shown stays drawn, so nothing undrawn is left to pick and index 0 is taken
    // after the log line.
    const std::size_t before = data.Log().size();
    EXPECT_EQ(list->GetNextDrawing(true), data.File("a.rdr"));
    EXPECT_EQ(data.Log().substr(before), "#### Clearing the DrawnArray\n"
                                         "Somethings wrong!!!\n"
                                         "strPath = " +
                                             data.File("a.rdr") +
                                             "\n"
                                             "##### RenderIndex: 0\n");
}

TEST_F(DrawnMapTest, RandomOrderWithTwoDrawingsAlternates) {
    for (unsigned seed : {1u, 2u, 77u, 4242u}) {
        // Each round loads the marks its predecessor stored at the end of its scope, so the
        // alternation must hold from different starting marks. It follows from the last drawing
        // staying marked after a clear, which leaves only the other one.
        auto list = Make({"a.rdr", "b.rdr"});
        crt::srand(seed);
        std::string last = list->GetNextDrawing(true);
        for (int i = 0; i < 20; ++i) {
            const std::string next = list->GetNextDrawing(true);
            EXPECT_NE(next, last) << seed << " " << i;
            last = next;
        }
    }
}

// Once all are drawn the flags clear but the last one shown stays drawn, so each later cycle
// begins with the last drawing of the one before.
TEST_F(DrawnMapTest, RandomOrderShowsEveryDrawingBeforeAnyAgain) {
    const Names names{"a.rdr", "b.rdr", "c.rdr", "d.rdr", "e.rdr"};
    const std::size_t n = names.size();
    for (unsigned seed : {3u, 99u, 2024u}) {
        // Without this the marks stored by the round before would be loaded, and the first cycle
        // would be short.
        std::filesystem::remove(data.File("Random.lst"));
        auto list = Make(names);
        crt::srand(seed);
        Names shown;
        // With five drawings this makes 17 draws. The windows below start at 0, 4, 8 and 12 and
        // are five long, so neighbours share one drawing, the one that stays marked when a cycle
        // ends.
        for (std::size_t i = 0; i < 1 + 4 * (n - 1); ++i)
            shown.push_back(Name(list->GetNextDrawing(true)));
        for (std::size_t start = 0; start + n <= shown.size(); start += n - 1) {
            const std::set<std::string> cycle(shown.begin() + long(start),
                                              shown.begin() + long(start + n));
            EXPECT_EQ(cycle.size(), n) << seed << " from " << start;
        }
    }
}

TEST_F(DrawnMapTest, RandomValueToIndexWithThreeDrawings) {
    // The values fit r * 3 / 32767 rounded down: 10922 gives 32766 / 32767, so 0, and 10923 gives
    // 32769 / 32767, so 1. The top value 32767 would give 3, one past the end, and wraps to 0.
    struct Case {
        int r, index;
    } cases[] = {{0, 0},     {1, 0},     {10922, 0}, {10923, 1},
                 {21844, 1}, {21845, 2}, {32766, 2}, {32767, 0}};
    for (const Case& c : cases) {
        // With old marks loaded the search could move on from the computed index, so each case
        // starts with none.
        std::filesystem::remove(data.File("Random.lst"));
        auto list = Make({"a.rdr", "b.rdr", "c.rdr"});
        crt::srand(SeedFor(c.r));
        const std::string path = list->GetNextDrawing(true);
        EXPECT_EQ(list->RenderIndex, c.index) << c.r;
        EXPECT_EQ(path, data.File((*list->pCurrentList)[c.index])) << c.r;
    }
}

TEST_F(DrawnMapTest, RandomOrderSkipsForwardPastDrawnDrawings) {
    data.Put("Random.lst", Lst({{"a.rdr", 1}, {"b.rdr", 1}}));
    auto list = Make({"a.rdr", "b.rdr", "c.rdr", "d.rdr"});
    // The random value 0 points at a.rdr. That and b.rdr are drawn, so the search steps forward to
    // index 2.
    crt::srand(SeedFor(0));
    EXPECT_EQ(list->GetNextDrawing(true), data.File("c.rdr"));
    EXPECT_EQ(list->RenderIndex, 2);
}

TEST_F(DrawnMapTest, RandomOrderReachesEveryPartOfAListBeyond32767) {
    data.RawSettings("[Configuration]\nDataPath=" + data.Path() + "\n");
    auto list = std::make_unique<CFileList>();
    const int n = 40000;
    // The names go straight into the list, since selecting a drawing does not need 40000 real
    // files.
    for (int i = 0; i < n; ++i)
        list->AvailableFiles.push_back("d" + std::to_string(i) + ".rdr");
    // The constructor saw an empty list, so the marks have to be rebuilt to match the names added
    // since.
    list->CreateDrawnArray();
    crt::srand(5);
    int highest = -1;
    std::set<LONG> chosen;
    for (int i = 0; i < 300; ++i) {
        list->GetNextDrawing(true);
        ASSERT_GE(list->RenderIndex, 0);
        ASSERT_LT(list->RenderIndex, n);
        highest = std::max(highest, int(list->RenderIndex));
        chosen.insert(list->RenderIndex);
    }
    // One generator value ends at 32767, so a higher index shows that more than one value goes
    // into the choice.
    EXPECT_GT(highest, 32767);
    // 300 draws stay far below one cycle of 40000, so no drawing may come twice.
    EXPECT_EQ(chosen.size(), 300u);
}

TEST_F(DrawnMapTest, ResumingPositionsTheOrderAtTheDrawing) {
    auto list = Make({"a.rdr", "b.rdr", "c.rdr"});
    SetDebugFlag(true);
    // SetRenderIndex changes the string it is given: the whole path comes back in lower case,
    // folder included, which is why the expected folder is lowered too.
    std::string path = data.Path() + "B.RDR";
    list->SetRenderIndex(path);
    EXPECT_EQ(path, ToLowerName(data.Path()) + "b.rdr");
    EXPECT_EQ(list->RenderIndex, 1);
    EXPECT_EQ(list->strLastDrawing, "b.rdr");
    EXPECT_TRUE(list->IsDrawn(1));
    EXPECT_EQ(data.Log(), "Setting index to 1\n");
    // The resumed drawing counts as shown, so the order goes on with the one after it.
    EXPECT_EQ(list->GetNextDrawing(false), data.File("c.rdr"));
}

TEST_F(DrawnMapTest, ResumingAnUnknownDrawingStartsTheOrderAtZero) {
    auto list = Make({"a.rdr", "b.rdr", "c.rdr"});
    // Two calls leave b.rdr as the last drawing, and the failed search below must not change that
    // name.
    list->GetNextDrawing(false);
    list->GetNextDrawing(false);
    SetDebugFlag(true);
    std::string path = data.File("gone.rdr");
    list->SetRenderIndex(path);
    EXPECT_EQ(list->RenderIndex, 0);
    EXPECT_EQ(list->strLastDrawing, "b.rdr");
    EXPECT_EQ(data.Log(), "SetRenderIndex - Could not locate drawing!\n");
    // The index was set to 0 and moves on before a drawing is taken, so the next one is b.rdr at
    // index 1 and not a.rdr.
    EXPECT_EQ(list->GetNextDrawing(false), data.File("b.rdr"));
}

TEST_F(DrawnMapTest, SetDrawnMarksEveryRecordOfThatExactName) {
    // The same name is listed twice, so one call has to mark records 0 and 2. The comparison is
    // exact, and A.rdr marks nothing.
    auto list = Make({"a.rdr", "b.rdr", "a.rdr"});
    list->SetDrawn("A.rdr", true);
    EXPECT_FALSE(list->IsDrawn(0));
    list->SetDrawn("a.rdr", true);
    EXPECT_TRUE(list->IsDrawn(0));
    EXPECT_FALSE(list->IsDrawn(1));
    EXPECT_TRUE(list->IsDrawn(2));
    // An index outside the list, 3 or -1 here, answers false and does not read beyond the records.
    EXPECT_FALSE(list->IsDrawn(3));
    EXPECT_FALSE(list->IsDrawn(-1));
}

} // namespace
