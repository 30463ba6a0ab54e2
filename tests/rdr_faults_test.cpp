// The rdr tool against hostile inputs and outputs: FIFOs, devices and oversized files are refused
// at once instead of blocking or reading without end, and text in letters the font lacks is
// folded or named.
#include "tools/Cli.h"
#include "tools/RdrFormat.h"
#include "tools/Text.h"
#include "tools/TextFont.h"

#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The letters of SmallFont; each is one stroke from (its index here - 4, 0) to (0, 5), so that what
// a layout wrote can be read back from it.
constexpr const char* kLetters = "ACaces";

// A face with the space and kLetters only: every other glyph is blank, as in a face that lacks it.
std::string SmallFont() {
    std::string text;
    for (int c = 32; c < 127; ++c) {
        const char* at = std::strchr(kLetters, c);
        if (c == ' ')
            text += "12345  1MW\n";
        else if (!at)
            text += "12345  1RR\n";
        else
            text += std::string("12345  3MW") + char('R' + (at - kLetters) - 4) + "RRW\n";
    }
    return text;
}

// rdr run in a child process; -1 when it has not ended within the time given.
struct Outcome {
    int status = -1;
    std::string err;
};
Outcome RunWithin(const std::vector<std::string>& args, int seconds) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::ostringstream out, err;
        const int status = rdr::RunRdr(args, out, err);
        const std::string e = err.str();
        if (::write(pipeFds[1], e.data(), e.size()) < 0) _exit(99);
        _exit(status);
    }
    ::close(pipeFds[1]);
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &wstatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &wstatus, 0);
        ::close(pipeFds[0]);
        o.err = "still running after " + std::to_string(seconds) + " s";
        return o;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        o.err.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    return o;
}

TEST(RdrFaultsTest, OnlyRegularFilesAreReadOrWritten) {
    test::TempDir tmp;
    const std::string fifo = tmp.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string font = tmp.File("font.jhf");
    test::WriteFile(font, SmallFont());
    const std::string drawing = tmp.File("a.rdr");
    test::WriteFile(drawing, test::RenderFileBuilder::Plain(20, 20).Bytes());
    const std::string text = tmp.File("a.txt");
    test::WriteFile(text, "format plain\nheader 1 1\npalette cube\n");
    const std::string out = tmp.File("out");
    const std::vector<std::string> small = {"--mode", "32x32x8"};
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"text", "A", "-o", out, "--font", fifo}},
        {{"text", "A", "-o", out, "--font", "/dev/zero"}},
        {{"text", "A", "-o", out, "--font", font, "--sketch", fifo}},
        {{"trace", fifo, "-o", out}},
        {{"info", "--no-time", fifo}},
        {{"disasm", fifo}},
        {{"disasm", drawing, "-o", fifo}},
        {{"disasm", drawing, "-o", "/dev/null"}},
        {{"asm", text, "-o", fifo}},
        {{"render", drawing, "--mode", "32x32x8", "-o", fifo}},
        {{"text", "A", "-o", fifo, "--font", font}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome o = RunWithin(c.args, 10);
        EXPECT_EQ(o.status, rdr::kExitBadInput) << o.err;
        EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST(RdrFaultsTest, AFontFileIsReadUpToItsLimit) {
    test::TempDir tmp;
    const std::string big = tmp.File("big.jhf");
    test::WriteFile(big, SmallFont());
    fs::resize_file(big, trace::kMaxFontSize + 1);
    trace::Font f;
    EXPECT_EQ(trace::LoadFont(big, &f), "larger than 16 MiB");
    fs::resize_file(big, SmallFont().size());
    EXPECT_EQ(trace::LoadFont(big, &f), "");
}

TEST(RdrFaultsTest, AnOutputFileIsReplacedWhole) {
    test::TempDir tmp;
    const std::string text = tmp.File("a.txt");
    test::WriteFile(text, "format plain\nheader 1 1\npalette cube\n");
    const std::string out = tmp.File("a.rdr");
    test::WriteFile(out, std::string(5000, 'x'));
    std::ostringstream o, e;
    ASSERT_EQ(rdr::RunRdr({"asm", text, "-o", out}, o, e), rdr::kExitOk) << e.str();
    EXPECT_EQ(test::ReadFile(out), test::RenderFileBuilder::Plain(1, 1).Bytes().substr(0, 1050));
}

// ---- Letters the font lacks ----

// The letters a layout of text without spaces wrote: glyphs 10 units wide, one stroke each, the
// line centred on 0.
std::string Written(const trace::Font& font, const std::string& text,
                    std::vector<char32_t>* missing) {
    const std::vector<trace::Polyline> strokes = trace::LayOut(font, text, 40, missing);
    std::string out;
    const double start = -5.0 * double(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const int at = int(std::lround(strokes[i].front().x - start - 10.0 * double(i))) - 1;
        out += at >= 0 && at < 6 ? kLetters[at] : '?';
    }
    return out;
}

TEST(RdrTextTest, AccentedLettersAreWrittenAsTheirBaseLetters) {
    trace::Font font;
    ASSERT_EQ(trace::ParseFont(SmallFont(), &font), "");
    struct Case {
        const char* text;
        const char* written;
        std::vector<char32_t> missing;
    };
    const Case cases[] = {
        {"Ace", "Ace", {}},
        {"\xC3\x81\xC3\xA7\xC3\xA9", "Ace", {}}, // Áçé
        {"\xC3\x85\xC4\x8D\xC4\x99", "Ace", {}}, // Åčę, Latin Extended-A
        {"\xC3\x9F", "ss", {}},                  // ß
        {"\xC3\xA6", "ae", {}},                  // æ
        {"c\xC3\xBC"
         "e",
         "ce",
         {0xFC}}, // ü: the font has no u
        {"Ab\xC3\xA9"
         "b",
         "Ae",
         {'b'}}, // b once, é folded
        {"a\xE2\x82\xAC"
         "c",
         "ac",
         {0x20AC}}, // €
        {"a\xC3"
         "c\xFF",
         "ac",
         {trace::kNotUtf8}}, // bytes that are not UTF-8
        {"a\xC0\xA1"
         "c",
         "ac",
         {trace::kNotUtf8}},      // an overlong '!'
        {"\xC3\x97", "", {0xD7}}, // ×: no letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char32_t> missing;
        EXPECT_EQ(Written(font, c.text, &missing), c.written);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(RdrTextTest, EveryCharacterLeftOutIsNamedOnce) {
    test::TempDir tmp;
    const std::string font = tmp.File("font.jhf");
    test::WriteFile(font, SmallFont());
    std::ostringstream o, e;
    // "Ünïcödé café": U, n, i, o and d are not in the font; é and the accents fold.
    ASSERT_EQ(rdr::RunRdr({"text",
                           "\xC3\x9Cn\xC3\xAF"
                           "c\xC3\xB6"
                           "d\xC3\xA9 caf\xC3\xA9\t!",
                           "-o", tmp.File("t.rdr"), "--font", font},
                          o, e),
              rdr::kExitOk)
        << e.str();
    EXPECT_EQ(e.str(), "rdr text: warning: the font has no '\xC3\x9C' (U+00DC): left out\n"
                       "rdr text: warning: the font has no 'n' (U+006E): left out\n"
                       "rdr text: warning: the font has no '\xC3\xAF' (U+00EF): left out\n"
                       "rdr text: warning: the font has no '\xC3\xB6' (U+00F6): left out\n"
                       "rdr text: warning: the font has no 'd' (U+0064): left out\n"
                       "rdr text: warning: the font has no 'f' (U+0066): left out\n"
                       "rdr text: warning: the font has no (U+0009): left out\n"
                       "rdr text: warning: the font has no '!' (U+0021): left out\n");
}

} // namespace
