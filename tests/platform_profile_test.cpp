// The private profile functions over Vellium.ini: reading, writing, bad files, failed writes.
#include "platform/system/Faults.h"
#include "platform/system/Profile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A bare name with no folder part, so the profile calls resolve it in the configuration folder.
// IniPath() spells out the same file by its full path for direct access, and the two names have to
// stay in step.
constexpr const char* kIni = "Vellium.ini";

// The text is what stands before the first terminator, the count is what the call returned.
// Keeping both lets a test check a cut value and its reported length separately.
struct Text {
    std::string value;
    DWORD count;
};

// Each test gets a new fixture object and with it a new TempDir, so no ini file carries over from
// one test to the next. Injected faults are not part of that object, which is why they are cleared
// both before and after each test.
class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override { faults::Reset(); }
    void TearDown() override { faults::Reset(); }

    std::string IniPath() const { return dir.ConfigDir() + "/Vellium.ini"; }
    void Ini(const std::string& bytes) const { test::WriteFile(IniPath(), bytes); }
    std::string Contents() const { return test::ReadFile(IniPath()); }

    // Reads into a buffer of `size` bytes that starts filled with junk, and checks that the
    // answer is the length of what was copied.
    static Text Read(const char* section, const char* key, const char* def = "default",
                     DWORD size = 64) {
        // The buffer holds junk rather than zeros so that the terminator has to come from the call
        // itself; in a zeroed buffer a missing one would go unnoticed.
        std::vector<char> buffer(size + 1, '#');
        DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, kIni);
        std::string value(buffer.data());
        EXPECT_EQ(n, value.size());
        // Strictly less, because the terminator takes one of the `size` bytes. A size of 0 can
        // never meet this, so the zero-size test calls the function directly instead of using this
        // helper.
        EXPECT_LT(value.size(), std::size_t(size));
        return {value, n};
    }
    // A null value deletes the key and a null key deletes the whole section, while an empty string
    // keeps the key with nothing after the equals sign.
    static BOOL Write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, kIni);
    }
    // Lists the folder so that a test can see leftover temporary files or a second ini file. The
    // iterator gives names in no fixed order, so comparing the result with a list of several names
    // would need a sort first.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.ConfigDir()))
            names.push_back(e.path().filename().string());
        return names;
    }

    test::TempDir dir;
};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
    // No ini file has been written yet, so these two checks cover the missing file; the ones after
    // Ini() cover a missing section and a missing key.
    EXPECT_EQ(Read("Configuration", "DataPath").value, "default");
    EXPECT_EQ(GetPrivateProfileIntA("Configuration", "Delay", 42, kIni), 42u);

    Ini("[Configuration]\nDelay=3\n");
    EXPECT_EQ(Read("Other", "Delay").value, "default");
    EXPECT_EQ(Read("Configuration", "Speed").value, "default");
    EXPECT_EQ(GetPrivateProfileIntA("Other", "Delay", 42, kIni), 42u);
    // The default goes in as a signed int and comes back as a UINT, so -7 returns as 4294967289
    // with its bits unchanged.
    EXPECT_EQ(GetPrivateProfileIntA("Configuration", "Speed", -7, kIni), UINT(-7));
}

// There is no file here, so each read falls through to its default. A null default acts as an
// empty one, and blanks and tabs are dropped only from the end.
TEST_F(ProfileTest, DefaultIsCutAndLosesTrailingBlanks) {
    EXPECT_EQ(Read("S", "K", nullptr).value, "");
    EXPECT_EQ(Read("S", "K", "Enabled  \t").value, "Enabled");
    // A size of 4 leaves room for three characters and the terminator: "abcdef" becomes "abc", and
    // the count is 3, not the full length of 6.
    Text cut = Read("S", "K", "abcdef", 4);
    EXPECT_EQ(cut.value, "abc");
    EXPECT_EQ(cut.count, 3u);
}

TEST_F(ProfileTest, ZeroSizeBufferIsLeftAlone) {
    Ini("[S]\nK=value\n");
    // With a size of 0 there is no room even for a terminator, so this single byte must still hold
    // its junk after the call.
    char c = '#';
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", &c, 0, kIni), 0u);
    EXPECT_EQ(c, '#');
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", nullptr, 10, kIni), 0u);
}

// One file and one lookup in it. The file is a std::string because some cases contain NUL bytes,
// which a plain C string would cut short; those cases use the s suffix to keep their full length.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileReadTest : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTest, ReadsTheValue) {
    const ReadCase& c = GetParam();
    Ini(c.file);
    // A missing key reads as "default" and a key with nothing after the equals sign as "", so the
    // two outcomes stay apart.
    EXPECT_EQ(Read(c.section, c.key).value, c.expected);
}

using namespace std::string_literals;

// Blanks are trimmed first and then one matching pair of quotes is removed, so blanks inside
// quotes survive and a doubled pair leaves one pair behind. A lookup settles on the first section
// that matches: with [S] A=1, [T], [S] Key=2, asking for Key gives the default, because the second
// [S] is not searched. CR, LF and CRLF all end a line, even mixed in one file. The case names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"NamesWithoutCase", "[configuration]\ndatapath=/art\n", "Configuration",
                 "DataPath", "/art"},
        ReadCase{"UpperCaseInFile", "[CONFIGURATION]\nDATAPATH=/Art\n", "Configuration", "datapath",
                 "/Art"},
        ReadCase{"BlanksAroundEverything", "  [S]  \n \t Key \t=  \t a b \t \n", "S", "Key", "a b"},
        ReadCase{"EmptyValueIsNotTheDefault", "[S]\nKey=\n", "S", "Key", ""},
        ReadCase{"BlankValueIsEmpty", "[S]\nKey= \t \n", "S", "Key", ""},
        ReadCase{"TextAfterTheFirstEquals", "[S]\nKey = a=b\n", "S", "Key", "a=b"},
        ReadCase{"DoubleQuotesRemoved", "[S]\nKey=\" a \"\n", "S", "Key", " a "},
        ReadCase{"SingleQuotesRemoved", "[S]\nKey='a'\n", "S", "Key", "a"},
        ReadCase{"OnePairOfQuotesOnly", "[S]\nKey=\"\"a\"\"\n", "S", "Key", "\"a\""},
        ReadCase{"UnmatchedQuotesKept", "[S]\nKey=\"a'\n", "S", "Key", "\"a'"},
        ReadCase{"LoneQuoteKept", "[S]\nKey=\"\n", "S", "Key", "\""},
        ReadCase{"CommentLineSkipped", "[S]\n;Key=1\n  ; Key=2\nKey=3\n", "S", "Key", "3"},
        ReadCase{"CommentOnly", "[S]\n;Key=1\n", "S", "Key", "default"},
        ReadCase{"LineWithoutEqualsSkipped", "[S]\nKey\nKey=5\n", "S", "Key", "5"},
        ReadCase{"KeyBeforeAnySectionIgnored", "Key=1\n[S]\nOther=2\n", "S", "Key", "default"},
        ReadCase{"KeyOfAnotherSection", "[A]\nKey=1\n[B]\nOther=2\n", "B", "Key", "default"},
        ReadCase{"TextAfterSectionHeader", "[S] ; the section\nKey=1\n", "S", "Key", "1"},
        ReadCase{"BracketWithoutCloseIsNoSection", "[S]\n[T\nKey=1\n", "S", "Key", "1"},
        ReadCase{"FirstDuplicateKeyWins", "[S]\nKey=1\nkey=2\n", "S", "Key", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[S]\nA=1\n[T]\n[s]\nKey=2\nA=3\n", "S", "A", "1"},
        ReadCase{"KeyOnlyInSecondDuplicateSection", "[S]\nA=1\n[T]\n[S]\nKey=2\n", "S", "Key",
                 "default"},
        ReadCase{"CrLfLines", "[S]\r\nA=1\r\nKey=2\r\n", "S", "Key", "2"},
        ReadCase{"CrOnlyLines", "[S]\rA=1\rKey=2\rB=3\r", "S", "Key", "2"},
        ReadCase{"MixedLineEnds", "[S]\r\nA=1\rKey=2\nB=3", "S", "B", "3"},
        ReadCase{"NoLineEndAtAll", "[S]\nKey=last", "S", "Key", "last"},
        ReadCase{"EmptyLinesBetween", "\n\n[S]\n\n\r\n\rKey=1\n", "S", "Key", "1"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nKey=1\n", "S", "Key", "1"},
        ReadCase{"NulEndsTheValue", "[S]\nKey=ab\0cd\n"s, "S", "Key", "ab"},
        ReadCase{"NulInAnotherLine", "[S]\nA=\0\0\nKey=ok\n"s, "S", "Key", "ok"},
        ReadCase{"HighBytesKept", "[S]\nKey=\xE9t\xE9\x01\n", "S", "Key", "\xE9t\xE9\x01"},
        ReadCase{"SectionWithSpace", "[Selected Files]\nDraw1=a.rdr\n", "selected files", "draw1",
                 "a.rdr"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProfileTest, ValueIsCutToTheBuffer) {
    Ini("[S]\nKey=abcdef\nQuoted=\"abcdef\"\n");
    // The six characters of "abcdef" need a size of 7; a size of 6 gives "abcde" and a size of 1
    // only the terminator. The quoted key must give the same results, which shows that quotes go
    // before the cut: cutting first at 7 would leave a quote and "abcde".
    struct {
        DWORD size;
        const char* expected;
    } cases[] = {{1, ""}, {2, "a"}, {6, "abcde"}, {7, "abcdef"}, {260, "abcdef"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Text t = Read("S", "Key", "d", c.size);
        EXPECT_EQ(t.value, c.expected);
        EXPECT_EQ(t.count, std::strlen(c.expected));
        EXPECT_EQ(Read("S", "Quoted", "d", c.size).value, c.expected);
    }
}

TEST_F(ProfileTest, SelectionStopsAtTheFirstEmptyValue) {
    // Draw2 holds a single blank, which reads as empty. The loop therefore stops at 2 with only
    // a.rdr collected, although Draw3 can still be read by name.
    Ini("[Selected Files]\nDraw1=a.rdr\nDraw2= \nDraw3=b.rdr\n");
    std::vector<std::string> selection;
    for (int i = 1;; ++i) {
        // The empty default makes a missing key end the loop as well; with any other default the
        // loop would run on forever past the last entry.
        std::string value = Read("Selected Files", ("Draw" + std::to_string(i)).c_str(), "").value;
        if (value.empty()) break;
        selection.push_back(value);
    }
    EXPECT_EQ(selection, std::vector<std::string>{"a.rdr"});
    EXPECT_EQ(Read("Selected Files", "Draw3", "").value, "b.rdr");
}

TEST_F(ProfileTest, IntegersFromLeadingDigits) {
    // Parsing skips leading blanks, takes one sign and then digits up to the first other
    // character. The digits must follow the sign directly, so "- 5" gives 0, and "0x10" stops at
    // the x. Values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1. Quotes are removed
    // before the number is read.
    struct {
        const char* value;
        UINT expected;
    } cases[] = {
        {"5", 5},
        {"  7", 7},
        {"600", 600},
        {"12abc", 12},
        {"3.9", 3},
        {"1 000", 1},
        {"-3", UINT(-3)},
        {"+4", 4},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"\"15\"", 15},
        {"\"  9\"", 9},
        {"2147483648", 2147483648u},
        {"4294967295", 4294967295u},
        {"4294967297", 1}, // wraps modulo 2^32
        {"-2147483648", UINT(-2147483647 - 1)},
        {"00000000000000000000000000000000000012", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Ini(std::string("[Configuration]\nDelay=") + c.value + "\n");
        // The default of 77 must not show up for any case: the key exists, so text without digits
        // and even an empty value give 0.
        EXPECT_EQ(GetPrivateProfileIntA("Configuration", "delay", 77, kIni), c.expected);
    }
}

TEST_F(ProfileTest, VeryLongLinesAreReadAndCut) {
    // 3 MiB per value makes a file of more than 6 MiB. That is larger than the file which the
    // oversized test expects to be read in part, so only the first few characters of NoEnd are
    // checked.
    std::string longValue(3 << 20, 'x');
    Ini("[S]\nLong=" + longValue + "\nAfter=1\nNoEnd=" + longValue);
    Text t = Read("S", "Long", "d", 260);
    EXPECT_EQ(t.value, std::string(259, 'x'));
    EXPECT_EQ(t.count, 259u);
    EXPECT_EQ(GetPrivateProfileIntA("S", "After", 0, kIni), 1u);
    EXPECT_EQ(Read("S", "NoEnd", "d", 5).value, "xxxx");

    // The value is one letter between 1 MiB of spaces and 1 MiB of tabs. Trimming has to come
    // before the cut to the 64-byte buffer, or the result would be nothing but blanks.
    Ini("[S]\nKey=" + std::string(1 << 20, ' ') + "v" + std::string(1 << 20, '\t') + "\n");
    EXPECT_EQ(Read("S", "Key").value, "v");
}

TEST_F(ProfileTest, BinaryGarbageNeverCrashes) {
    std::string garbage;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    const char specials[] = {'\0', '\r', '\n', '[', ']', '=', ';', '"', ' ', 'S', 'K'};
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat in short cycles, so the upper 16 are used.
        // An odd r picks one of the characters that matter to the parser, an even r gives its own
        // high byte.
        std::uint32_t r = state >> 16;
        garbage += (r & 1) ? specials[r % sizeof specials] : char(r >> 8);
    }
    Ini(garbage);
    // The results do not matter here, but the length checks inside Read() still apply.
    for (const char* key : {"K", "", "Key", "S"})
        Read("S", key, "d", 16);
    GetPrivateProfileIntA("S", "K", 0, kIni);

    // The line break in front puts the header at the start of a line, whatever byte the garbage
    // ends with.
    Ini(garbage + "\n[Configuration]\nDelay=9\n");
    EXPECT_EQ(GetPrivateProfileIntA("Configuration", "Delay", 0, kIni), 9u);
    ASSERT_TRUE(Write("Configuration", "Delay", "10"));
    // Rewriting one value must return all other bytes exactly, NULs and stray line ends included.
    EXPECT_EQ(Contents(), garbage + "\n[Configuration]\nDelay=10\n");
}

TEST_F(ProfileTest, OversizedFileIsReadInPartAndNeverRewritten) {
    // The key stands in the first few bytes, so reading only part of the file still finds it. A
    // rewrite from that part would drop the rest, so the write has to be refused.
    std::string big = "[S]\nKey=1\n" + std::string(5 << 20, ';') + "\n";
    Ini(big);
    EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 0, kIni), 1u);
    EXPECT_FALSE(Write("S", "Key", "2"));
    EXPECT_EQ(Contents(), big);
}

TEST_F(ProfileTest, UnreadableFileReadsAsMissing) {
    Ini("[S]\nKey=1\n");
    // The count of -1 keeps the fault in force for all the calls below until Reset(). Without a
    // count, as in the failed write tests, it strikes once.
    faults::Inject(faults::Op::FileOpenRead, E_FAIL, -1);
    EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 5, kIni), 5u);
    EXPECT_EQ(Read("S", "Key").value, "default");
    // What cannot be read cannot be rewritten without losing it.
    EXPECT_FALSE(Write("S", "Other", "2"));
    faults::Reset();
    EXPECT_EQ(Contents(), "[S]\nKey=1\n");
}

TEST_F(ProfileTest, FileWithoutReadPermissionReadsAsMissing) {
    // Root is not bound by permission bits, so the chmod below would have no effect and the test
    // would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Ini("[S]\nKey=1\n");
    // Mode 0200 still allows writing, so the refused write must come from the file being
    // unreadable, not from a lack of write permission.
    ASSERT_EQ(::chmod(IniPath().c_str(), 0200), 0);
    EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 5, kIni), 5u);
    EXPECT_FALSE(Write("S", "Other", "2"));
    ::chmod(IniPath().c_str(), 0600);
    EXPECT_EQ(Contents(), "[S]\nKey=1\n");
}

TEST_F(ProfileTest, FolderInPlaceOfTheFile) {
    std::filesystem::create_directories(IniPath());
    EXPECT_EQ(Read("S", "Key").value, "default");
    EXPECT_FALSE(Write("S", "Key", "1"));
}

TEST_F(ProfileTest, FirstWriteCreatesFolderAndFile) {
    ASSERT_FALSE(std::filesystem::exists(dir.ConfigDir()));
    ASSERT_TRUE(Write("Configuration", "Delay", "5"));
    ASSERT_TRUE(Write("Configuration", "Magic", "10"));
    ASSERT_TRUE(Write("Selected Files", "Draw1", "a.rdr"));
    // A new key joins its section directly, while a new section is set off by one blank line. A
    // new file uses plain LF line ends.
    EXPECT_EQ(Contents(), "[Configuration]\nDelay=5\nMagic=10\n\n[Selected Files]\nDraw1=a.rdr\n");
    EXPECT_EQ(GetPrivateProfileIntA("Configuration", "Magic", 0, kIni), 10u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Vellium.ini"});
}

// The before and after texts are the complete file, so a case also proves what stayed the same. A
// null value or key asks for a deletion, as in Write().
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWriteTest : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWriteTest, KeepsEveryOtherLine) {
    const WriteCase& c = GetParam();
    Ini(c.before);
    ASSERT_TRUE(Write(c.section, c.key, c.value));
    EXPECT_EQ(Contents(), c.after);
}

// A replacement keeps the line up to and including the equals sign and drops what follows, even a
// trailing comment: "  Delay = 5 ; old" becomes "  Delay =7". A new key goes after the last
// non-blank line of the first matching section, and new lines copy the line ending already used in
// the file. A new section is set off by one blank line unless one is there or the file is empty.
// Deleting a section takes the blank lines at its end along.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"ReplaceValue", "; mine\n[Configuration]\n  Delay = 5 ; old\nSpeed=50\n",
                  "configuration", "DELAY", "7", "; mine\n[Configuration]\n  Delay =7\nSpeed=50\n"},
        WriteCase{"ReplaceKeepsCrLf", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", "9",
                  "[S]\r\nA=9\r\nB=2\r\n"},
        WriteCase{"ReplaceLastLineWithoutEnd", "[S]\nA=1", "S", "A", "22", "[S]\nA=22"},
        WriteCase{"ReplaceFirstDuplicate", "[S]\nA=1\nA=2\n[S]\nA=3\n", "S", "A", "9",
                  "[S]\nA=9\nA=2\n[S]\nA=3\n"},
        WriteCase{"ReplaceWithEmpty", "[S]\nDraw2=b.rdr\n", "S", "Draw2", "", "[S]\nDraw2=\n"},
        WriteCase{"AddKeyBeforeBlankLinesAndNextSection", "[A]\nX=1\n; note\n\n\n[B]\nY=2\n", "A",
                  "Z", "3", "[A]\nX=1\n; note\nZ=3\n\n\n[B]\nY=2\n"},
        WriteCase{"AddKeyToEmptySection", "[A]\n[B]\n", "a", "Z", "3", "[A]\nZ=3\n[B]\n"},
        WriteCase{"AddKeyToFirstDuplicateSection", "[A]\nX=1\n[B]\n[A]\n", "A", "Z", "3",
                  "[A]\nX=1\nZ=3\n[B]\n[A]\n"},
        WriteCase{"AddKeyAfterLastLineWithoutEnd", "[A]\nX=1", "A", "Z", "3", "[A]\nX=1\nZ=3\n"},
        WriteCase{"AddKeyWithCrLf", "[A]\r\nX=1\r\n", "A", "Z", "3", "[A]\r\nX=1\r\nZ=3\r\n"},
        WriteCase{"AddKeyWithCrOnly", "[A]\rX=1\r", "A", "Z", "3", "[A]\rX=1\rZ=3\r"},
        WriteCase{"AddSectionToEmptyFile", "", "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"AddSectionAfterBlankLine", "[A]\nX=1\n\n", "S", "K", "v",
                  "[A]\nX=1\n\n[S]\nK=v\n"},
        WriteCase{"AddSectionAfterLastLine", "[A]\nX=1\n", "S", "K", "v", "[A]\nX=1\n\n[S]\nK=v\n"},
        WriteCase{"AddSectionAfterLineWithoutEnd", "[A]\nX=1", "S", "K", "v",
                  "[A]\nX=1\n\n[S]\nK=v\n"},
        WriteCase{"AddSectionWithCrLf", "[A]\r\nX=1\r\n", "S", "K", "v",
                  "[A]\r\nX=1\r\n\r\n[S]\r\nK=v\r\n"},
        WriteCase{"DeleteKey", "[S]\nA=1\nB=2\n", "S", "A", nullptr, "[S]\nB=2\n"},
        WriteCase{"DeleteSection", "[A]\nX=1\n[S]\nA=1\n\n[B]\nY=2\n", "S", nullptr, nullptr,
                  "[A]\nX=1\n[B]\nY=2\n"},
        WriteCase{"DeleteMissingKeyChangesNothing", "[S]\nA=1", "S", "B", nullptr, "[S]\nA=1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProfileTest, SelectionWrittenAndReadBack) {
    Ini("[Selected Files]\nDraw1=old1\nDraw2=old2\nDraw3=old3\n");
    const std::vector<std::string> names = {"a.rdr", "b.rdr"};
    // The loop runs one step past the last name and writes an empty value there as the end mark.
    // With two names, Draw3 is emptied; otherwise old3 from the longer earlier selection would be
    // read as a third entry.
    for (std::size_t i = 0; i <= names.size(); ++i) {
        std::string key = "Draw" + std::to_string(i + 1);
        ASSERT_TRUE(Write("Selected Files", key.c_str(), i < names.size() ? names[i].c_str() : ""));
    }
    EXPECT_EQ(Contents(), "[Selected Files]\nDraw1=a.rdr\nDraw2=b.rdr\nDraw3=\n");
    EXPECT_EQ(Read("Selected Files", "Draw3").value, "");
}

TEST_F(ProfileTest, LineBreakInAWriteIsRefused) {
    Ini("[S]\nA=1\n");
    // Written as it is, this value would open a new section in the file. A lone CR is refused too,
    // since it also ends a line when reading.
    EXPECT_FALSE(Write("S", "A", "1\n[Other]"));
    EXPECT_FALSE(Write("S", "A\r", "1"));
    EXPECT_FALSE(Write("S\n", "A", "1"));
    EXPECT_EQ(Contents(), "[S]\nA=1\n");
}

TEST_F(ProfileTest, FailedWriteKeepsThePreviousFile) {
    const std::string before = "; settings\r\n[Configuration]\r\nDelay=5\r\n";
    // One round for each step of a write: opening the new file, filling it and renaming it into
    // place. Whichever fails, the old file stays whole and no partial file remains beside it.
    for (faults::Op op :
         {faults::Op::FileOpenWrite, faults::Op::FileWrite, faults::Op::FileRename}) {
        SCOPED_TRACE(int(op));
        Ini(before);
        // Clears the calls counted during the previous round, so that the count of 1 below belongs
        // to this write alone.
        faults::Reset();
        faults::Inject(op, E_FAIL);
        EXPECT_FALSE(Write("Configuration", "Delay", "600"));
        EXPECT_EQ(faults::Calls(op), 1);
        EXPECT_EQ(Contents(), before);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Vellium.ini"});
        // The fault has been used up by the failed write, so the same call now goes through with
        // no cleanup in between.
        EXPECT_TRUE(Write("Configuration", "Delay", "600"));
        EXPECT_EQ(GetPrivateProfileIntA("Configuration", "Delay", 0, kIni), 600u);
    }
}

TEST_F(ProfileTest, FirstWriteThatFailsLeavesNoFile) {
    faults::Inject(faults::Op::FileWrite, E_FAIL);
    EXPECT_FALSE(Write("S", "K", "v"));
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(ProfileTest, WriteKeepsTheFileMode) {
    Ini("[S]\nA=1\n");
    // Saving replaces the file by a renamed new one, which would otherwise carry its own mode.
    // 0640 is chosen so that a lost mode shows.
    ASSERT_EQ(::chmod(IniPath().c_str(), 0640), 0);
    ASSERT_TRUE(Write("S", "A", "2"));
    struct stat st;
    ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, LinkedFileStaysLinked) {
    const std::string real = dir.File("elsewhere/real.ini");
    test::WriteFile(real, "[S]\nA=1\n");
    std::filesystem::create_directories(dir.ConfigDir());
    std::filesystem::create_symlink(real, IniPath());
    // Renaming a new file over the link would replace the link itself, so the write has to land on
    // the file that it points to.
    ASSERT_TRUE(Write("S", "A", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(IniPath()));
    EXPECT_EQ(test::ReadFile(real), "[S]\nA=2\n");
}

TEST_F(ProfileTest, FileNameFoundWithoutCase) {
    test::WriteFile(dir.ConfigDir() + "/vellium.INI", "[S]\nA=1\n");
    EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, kIni), 1u);
    // The write must find the existing file under its other spelling; creating Vellium.ini beside
    // it would leave two files with different settings.
    ASSERT_TRUE(Write("S", "A", "2"));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"vellium.INI"});
    EXPECT_EQ(test::ReadFile(dir.ConfigDir() + "/vellium.INI"), "[S]\nA=2\n");
}

TEST_F(ProfileTest, BareNameResolvesInTheConfigurationFolder) {
    EXPECT_EQ(profile::ResolvePath("Vellium.ini"), dir.ConfigDir() + "/Vellium.ini");
    {
        // This variable comes first in the search, so it is unset to reach the next two:
        // XDG_CONFIG_HOME, then .config under HOME.
        test::ScopedEnv own("VELLIUM_CONFIG_DIR", std::nullopt);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(profile::ResolvePath("Vellium.ini"), "/xdg/vellium/Vellium.ini");
        // Covers the value set by xdg above. The objects end in reverse order, so this one is
        // undone before the one it covers.
        test::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
        test::ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(profile::ResolvePath("Vellium.ini"), "/home/u/.config/vellium/Vellium.ini");
    }
    // A path with a folder part is not moved into the configuration folder; only its backslashes
    // become slashes.
    EXPECT_EQ(profile::ResolvePath("/etc/x.ini"), "/etc/x.ini");
    EXPECT_EQ(profile::ResolvePath("sub\\x.ini"), "sub/x.ini");

    const std::string elsewhere = dir.File("other/x.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "A", "3", elsewhere.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("S", "A", 0, elsewhere.c_str()), 3u);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

} // namespace
