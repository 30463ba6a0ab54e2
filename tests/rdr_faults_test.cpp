// The rdr tool against damaged and hostile inputs and outputs: FIFOs, devices and oversized files
// are refused at once instead of blocking or reading without end; files the saver plays though
// they are not whole are rendered as it plays them; the parsed form and the replay's work stay
// bounded; text in letters the font lacks is folded or named.
#include "tools/Cli.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"
#include "tools/text/Text.h"
#include "tools/text/TextFont.h"

#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The test of the
// feature is nested because a compiler without __has_feature could not parse it in the same
// condition. The constant widens the memory limit in AParsedFileCostsAFewBytesACommand.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

namespace fs = std::filesystem;

// The letters of SmallFont; each is one stroke from (its index here - 4, 0) to (0, 5), so that what
// a layout wrote can be read back from it.
constexpr const char* kLetters = "ACaces";

// A face with the space and kLetters only: every other glyph is blank, as in a face that lacks it.
std::string SmallFont() {
    std::string text;
    // One line for each character from 32 to 126, in order, since a glyph is found by its place in
    // the file. Coordinates are letters counted from R, so MW is the range -5 to 5, a width of 10,
    // while RR is a glyph with no width and no strokes.
    for (int c = 32; c < 127; ++c) {
        // The search cannot hit the string's closing null, as c starts at 32. For 'a', index 2,
        // the line ends in 3MWPRRW: three pairs, the first being the width, then P R for (-2, 0)
        // and R W for (0, 5).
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

// rdr run in a child process, standard input from `input` when given; -1 when it has not ended
// within the time given.
struct Outcome {
    // Stays -1 also when the pipe could not be made or the child died of a signal, so none of
    // these passes for an exit code of rdr.
    int status = -1;
    std::string err;
};
// A separate process is needed because a call that blocks, such as opening a FIFO with no other
// end, can be ended from outside only by killing the process.
Outcome RunWithin(const std::vector<std::string>& args, int seconds, const char* input = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (input) {
            const int fd = ::open(input, O_RDONLY);
            // The codes 98 and 99 mark a failure of the child's own plumbing, so that it shows in
            // the status the test prints.
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) _exit(98);
        }
        std::ostringstream out, err;
        const int status = rdr::RunRdr(args, out, err);
        const std::string e = err.str();
        if (::write(pipeFds[1], e.data(), e.size()) < 0) _exit(99);
        // With _exit the child skips the exit handlers and the buffered output it inherited from
        // the test program; a plain exit would run and flush them a second time.
        _exit(status);
    }
    ::close(pipeFds[1]);
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the child is running, so the loop ends either with the
    // child reaped or with `done` still 0 at the deadline.
    while ((done = ::waitpid(child, &wstatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The child is killed and then waited for, so that no zombie is left behind. The status stays
    // -1 and the text says why.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &wstatus, 0);
        ::close(pipeFds[0]);
        o.err = "still running after " + std::to_string(seconds) + " s";
        return o;
    }
    char buffer[4096];
    // The read reaches its end only when no write end of the pipe is open. The parent closed its
    // copy right after the fork, and the child's went with its exit.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        o.err.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    return o;
}

TEST(RdrFaultsTest, OnlyRegularFilesAreReadOrWritten) {
    test::TempDir tmp;
    const std::string fifo = tmp.File("fifo");
    // Nothing ever opens the other end, so an ordinary open of this FIFO would wait for good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string font = tmp.File("font.jhf");
    test::WriteFile(font, SmallFont());
    const std::string drawing = tmp.File("a.rdr");
    test::WriteFile(drawing, test::RenderFileBuilder::Plain(20, 20).Bytes());
    const std::string text = tmp.File("a.txt");
    // A small listing that asm accepts, so that the case writing to the FIFO can fail only at its
    // output.
    test::WriteFile(text, "format plain\nheader 1 1\npalette cube\n");
    const std::string out = tmp.File("out");
    // Each case has one path that is not a regular file, in turn as font, sketch, drawing and
    // output; the other paths are usable. A refusal can therefore come only from that path.
    const std::vector<std::string> cases[] = {
        {"text", "A", "-o", out, "--font", fifo},
        {"text", "A", "-o", out, "--font", "/dev/zero"},
        {"text", "A", "-o", out, "--font", font, "--sketch", fifo},
        {"trace", fifo, "-o", out},
        {"info", "--no-time", fifo},
        {"disasm", fifo},
        {"disasm", drawing, "-o", fifo},
        {"disasm", drawing, "-o", "/dev/null"},
        {"asm", text, "-o", fifo},
        {"render", drawing, "--mode", "32x32x8", "-o", fifo},
        {"text", "A", "-o", fifo, "--font", font},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome o = RunWithin(args, 10);
        EXPECT_EQ(o.status, rdr::kExitBadInput) << o.err;
        EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
    }
    // The cases that name this output all have a bad input, so refusing them must not leave even
    // an empty file.
    EXPECT_FALSE(fs::exists(out));
}

TEST(RdrFaultsTest, StandardInputIsReadUpToItsLimit) {
    test::TempDir tmp;
    // /dev/zero has no end, so only the limit can stop the reading. The time allowed is longer
    // than for the FIFOs because 256 MiB are read before the refusal.
    const Outcome o = RunWithin({"asm", "-", "-o", tmp.File("x.rdr")}, 60, "/dev/zero");
    EXPECT_EQ(o.status, rdr::kExitBadInput) << o.err;
    EXPECT_EQ(o.err, "rdr: standard input: larger than 256 MiB\n");
}

TEST(RdrFaultsTest, AFontFileIsReadUpToItsLimit) {
    test::TempDir tmp;
    const std::string big = tmp.File("big.jhf");
    test::WriteFile(big, SmallFont());
    // Growing the file fills it with zeros, which puts it exactly one byte over the limit without
    // writing 16 MiB of text.
    fs::resize_file(big, trace::kMaxFontSize + 1);
    trace::Font f;
    EXPECT_EQ(trace::LoadFont(big, &f), "larger than 16 MiB");
    // Cut back to its first length the file is the small font again, and it loads: the size alone
    // was the reason for the refusal.
    fs::resize_file(big, SmallFont().size());
    EXPECT_EQ(trace::LoadFont(big, &f), "");
}

TEST(RdrFaultsTest, AnOutputFileIsReplacedWhole) {
    test::TempDir tmp;
    const std::string text = tmp.File("a.txt");
    test::WriteFile(text, "format plain\nheader 1 1\npalette cube\n");
    const std::string out = tmp.File("a.rdr");
    // The old contents are longer than the new drawing, so any remainder of x would show in the
    // comparison.
    test::WriteFile(out, std::string(5000, 'x'));
    std::ostringstream o, e;
    ASSERT_EQ(rdr::RunRdr({"asm", text, "-o", out}, o, e), rdr::kExitOk) << e.str();
    // The palette block starts at offset 18 and takes 1032 bytes, so 1050 bytes are everything
    // ahead of the first command, and the listing has no commands.
    EXPECT_EQ(test::ReadFile(out), test::RenderFileBuilder::Plain(1, 1).Bytes().substr(0, 1050));
}

// ---- Files the saver plays though they are not whole ----

struct Rendered {
    int status = -1;
    std::string png, err;
};
// Writes the bytes to in.rdr, renders them at 200x150x8 and returns the picture's bytes. Both file
// names are the same on each call, so a later call overwrites the files of an earlier one; results
// are compared through the returned strings.
Rendered Render(const test::TempDir& tmp, const std::string& bytes,
                std::vector<std::string> more = {}) {
    const std::string file = tmp.File("in.rdr"), png = tmp.File("out.png");
    test::WriteFile(file, bytes);
    // Without this, a run that fails to write would hand back the picture of the call before.
    fs::remove(png);
    std::vector<std::string> args = {"render", file, "--mode", "200x150x8", "-o", png};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream o, e;
    Rendered r;
    r.status = rdr::RunRdr(args, o, e);
    r.err = e.str();
    r.png = test::ReadFile(png);
    return r;
}

TEST(RdrFaultsTest, FilesThatAreNotWholeAreRenderedAsTheSaverPlaysThem) {
    test::TempDir tmp;
    const std::string plain = test::RenderFileBuilder::Plain(180, 130)
                                  .SetColor(0, 0x0000FF)
                                  .Stroke({{10, 10}, {150, 100}, {20, 110}})
                                  .Bytes();
    const Rendered whole = Render(tmp, plain);
    // The complete drawing has to render without a warning, or the warnings expected below would
    // prove nothing about the damage.
    ASSERT_EQ(whole.status, rdr::kExitOk) << whole.err;
    EXPECT_EQ(whole.err, "");
    // A file cut in its palette is played with zeros for the rest of it.
    const std::string cut = plain.substr(0, 300);
    // The 300 bytes kept are followed by 750 zeros, which brings the file to the 1050 bytes where
    // the palette ends.
    const std::string zeros = cut + std::string(4 + 14 + 1032 - 300, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        std::string sameAs; // a file that gives the same picture
        const char* warning;
    };
    // In the first case the bytes 42 41 read as the little-endian word 0x4142. They take the place
    // of the four bytes dropped from the front, which is why the header is then read at offset 2.
    const Case cases[] = {
        {"unknown format word", "\x42\x41" + plain.substr(4), plain,
         "warning: offset 0: unknown format word 0x4142: the player keeps the previous drawing's "
         "format (plain for the first) and reads the header at offset 2\n"},
        {"cut in the palette", cut, zeros,
         "warning: offset 18: the file ends at byte 300, inside the palette block (1032 bytes "
         "from offset 18): the player reads zeros for the rest of it\n"},
        {"empty", "", std::string(4 + 14 + 1032, '\0'),
         "warning: offset 0: empty file: the player reads zeros for the format word, the picture "
         "header and the palette block\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered r = Render(tmp, c.bytes);
        ASSERT_EQ(r.status, rdr::kExitOk) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        EXPECT_FALSE(r.png.empty());
        // Comparing with a complete file that spells out the values the player assumes checks the
        // picture itself, not only the wording of the warning.
        EXPECT_EQ(r.png, Render(tmp, c.sameAs).png);

        std::ostringstream o, e;
        EXPECT_EQ(rdr::RunRdr({"info", "--mode", "200x150x8", tmp.File("in.rdr")}, o, e),
                  rdr::kExitOk)
            << e.str();
        EXPECT_NE(o.str().find("\n  time       "), std::string::npos) << o.str();
        EXPECT_EQ(o.str().find("error"), std::string::npos) << o.str();
    }
    EXPECT_EQ(Render(tmp, "\x42\x41" + plain.substr(4)).png, whole.png);
}

TEST(RdrFaultsTest, ACutCommandIsTakenAsThePlayerReadsIt) {
    test::TempDir tmp;
    // Each case starts with a stroke that ends at (150, 10). That fixes the values read last,
    // which some of the cut commands fall back on.
    const auto head = [] {
        return test::RenderFileBuilder::Plain(180, 130)
            .SetColor(0, 0x0000FF)
            .Stroke({{10, 10}, {150, 10}});
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string sameAs; // "": the picture is not compared
        const char* warning;
    };
    // In the first case the byte 5A is the low half of x, giving 90, and y keeps the 60 before it:
    // the point (90, 60). In the second, 78 becomes y = 120, and the missing second point is the
    // earlier stroke's end, (150, 10). A stroke cut after two points repeats (60, 40), which adds
    // nothing to the picture.
    const Case cases[] = {
        {"a point's y missing whole keeps the y read last",
         head().StrokeWithCount(3, {{20, 60}, {150, 60}}).Raw("\x5A").Bytes(),
         head().Stroke({{20, 60}, {150, 60}, {90, 60}}).Bytes(),
         "the file ends inside a point: the player reads zeros for the missing bytes of the word "
         "it ends in, and a word missing whole keeps the value read last"},
        {"the first point's y cut short", head().Word(2).Dword(2).Word(100).Raw("\x78").Bytes(),
         head().Stroke({{100, 120}, {150, 10}}).Bytes(),
         "the file ends inside the count or first point of a stroke command: the player reads "
         "zeros for the missing bytes of the word it ends in, and a word missing whole keeps the "
         "value read last"},
        {"an opcode word cut short", head().Raw("\x04").Bytes(), head().FillPaper(7).Bytes(),
         "the file ends inside an opcode word: the player reads its missing byte as zero, opcode "
         "4, and runs it with the operands read last"},
        {"an operand cut short", head().Word(5).Raw("\x03").Bytes(), "",
         "the file ends inside the operand of a density command: the player reads zeros for its "
         "missing bytes"},
        {"an operand missing whole", head().Word(3).Bytes(), "",
         "the file ends after the opcode of a pensize command: the player runs it with the "
         "operand read last"},
        {"a stroke cut after its first point", head().StrokeWithCount(4, {{30, 100}}).Bytes(),
         head().Stroke({{30, 100}, {150, 10}}).Bytes(),
         "stroke cut off: 4 points announced, 1 in the file; the player draws from it to the "
         "point read last, where the stroke before ended (0,0 if none), and stays there for the "
         "rest"},
        {"a stroke cut after two points", head().StrokeWithCount(4, {{30, 100}, {60, 40}}).Bytes(),
         head().Stroke({{30, 100}, {60, 40}}).Bytes(),
         "stroke cut off: 4 points announced, 2 in the file; the player repeats the last one for "
         "the rest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> messages;
        for (const rdr::Warning& w : rdr::Analyse(rdr::Parse(c.bytes)).warnings)
            messages.push_back(w.message);
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.warning), messages.end())
            << testing::PrintToString(messages);
        const std::string text = rdr::Disassemble(rdr::Parse(c.bytes), "in.rdr");
        // The listing must carry the same warning as a comment line, word for word, so the two
        // texts cannot drift apart.
        EXPECT_NE(text.find(std::string("# ") + c.warning + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("stale"), std::string::npos) << text;
        const Rendered r = Render(tmp, c.bytes);
        ASSERT_EQ(r.status, rdr::kExitOk) << r.err;
        // The cases without a comparison file still have to render successfully; just their
        // picture is left unchecked.
        if (!c.sameAs.empty()) {
            EXPECT_EQ(r.png, Render(tmp, c.sameAs).png);
        }
    }
}

// ---- Bounds on memory and work ----

TEST(RdrFaultsTest, AParsedFileCostsAFewBytesACommand) {
    // 500000 two-byte commands: a 1 MB file, each command an unknown opcode with its warning.
    const std::string bytes =
        test::RenderFileBuilder::Plain(10, 10).Bytes() + std::string(1'000'000, '\x09');
    const rdr::Document doc = rdr::Parse(bytes);
    // Three items precede the commands, then there is one for each two-byte opcode.
    ASSERT_EQ(doc.items.size(), 3u + 500'000u);
    // Parsing loses nothing, not even commands it does not know: writing the document out gives
    // the input back byte for byte.
    EXPECT_EQ(rdr::Serialize(doc), bytes);
    const rdr::Summary s = rdr::Analyse(doc);
    EXPECT_EQ(s.counts[6], 500'000u);
    EXPECT_EQ(s.Warnings(), 500'000u);
    // The total counts each warning, but the texts kept are capped for each kind, so a file full
    // of faults cannot fill the memory with messages.
    EXPECT_EQ(s.warnings.size(), rdr::kMaxWarningsPerKind);
    const std::string text = rdr::Disassemble(doc, "x.rdr");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2 * 500'000) << text.substr(0, 300);
    rusage usage{};
    // ru_maxrss is the peak of the whole process so far, in kilobytes on Linux, and it never
    // falls. Memory used by tests that ran earlier in the same process counts too.
    getrusage(RUSAGE_SELF, &usage);
    // A piece held as a value of its own took 1 KB or more: 500 MB here, and more under the
    // address sanitizer, whose own bookkeeping doubles what a run needs.
    EXPECT_LT(usage.ru_maxrss, (kAddressSanitizer ? 400l : 150l) * 1024);
}

TEST(RdrFaultsTest, TheInfoOfManyWarningsCountsThemAll) {
    test::TempDir tmp;
    const std::string f = tmp.File("ops.rdr");
    // 3000 bytes make 1500 opcodes, each 0x0909, which is the 2313 in the message. The first one
    // sits at offset 1050, right behind the palette.
    test::WriteFile(f, test::RenderFileBuilder::Plain(10, 10).Bytes() + std::string(3000, '\x09'));
    std::ostringstream o, e;
    ASSERT_EQ(rdr::RunRdr({"info", "--no-time", f}, o, e), rdr::kExitOk);
    EXPECT_NE(o.str().find("  warnings   1500\n    offset 1050: unknown opcode 2313: ignored (and "
                           "1499 more like it)\n"),
              std::string::npos)
        << o.str();
    ASSERT_EQ(rdr::RunRdr({"info", "--json", "--no-time", f}, o, e), rdr::kExitOk);
    // Of the 1500 warnings 100 are listed, and the rest are given as a number. The streams still
    // hold the output of the first run, which does not disturb a search.
    EXPECT_NE(o.str().find("\"warningsNotListed\": 1400}"), std::string::npos);
}

// Strokes that zigzag across the picture, 1000 pen steps a segment.
std::string Zigzag(int points) {
    std::vector<test::RenderPoint> zigzag;
    // The points alternate between opposite corners, so n points give n - 1 segments that each
    // cross the full 1000 steps.
    for (int i = 0; i < points; ++i)
        zigzag.push_back(i % 2 ? test::RenderPoint{0, 0} : test::RenderPoint{1000, 1000});
    return test::RenderFileBuilder::Plain(1020, 1020).Stroke(zigzag).Bytes();
}

TEST(RdrFaultsTest, AReplayThatWouldPaintTooMuchIsRefusedAtOnce) {
    // 101 points are 100 segments of 1000 steps, counted at 64 for each step: 6400000 in all.
    EXPECT_EQ(rdr::ReplayWork(Zigzag(101), rdr::Mode{}), 100u * 1000u * 64u);
    // 70000 segments of 1000 steps took about 20 s to replay.
    const std::string hostile = Zigzag(70'001);
    // 70000 segments come to 4480000000 by the same count, over the limit of 4000000000 that the
    // message names.
    EXPECT_GT(rdr::ReplayWork(hostile, rdr::Mode{}), rdr::kMaxReplayWork);
    test::TempDir tmp;
    const std::string f = tmp.File("zigzag.rdr");
    test::WriteFile(f, hostile);
    const std::string fills = tmp.File("fills.rdr");
    test::RenderFileBuilder many = test::RenderFileBuilder::Plain(4000, 4000);
    // The second file is tiny and gets its work from the area filled by each command, so the bound
    // cannot rest on file size or the number of points.
    for (int i = 0; i < 130; ++i)
        many.FillPaper();
    test::WriteFile(fills, many.Bytes());
    // The clock covers all three runs together. Finishing within five seconds shows that the work
    // is estimated and refused before the replay, not stopped somewhere in it.
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", f, "-o", tmp.File("z.png")},
          std::vector<std::string>{"info", f},
          std::vector<std::string>{"render", fills, "--mode", "4096x4096x8", "-o",
                                   tmp.File("z.png")}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::ostringstream o, e;
        EXPECT_EQ(rdr::RunRdr(args, o, e), rdr::kExitBadInput);
        EXPECT_NE(e.str().find("pixels, more than rdr replays (4000000000)"), std::string::npos)
            << e.str();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(tmp.File("z.png")));
}

TEST(RdrFaultsTest, AReplayIsStoppedAtItsBoundOfFrames) {
    const std::string bytes = test::RenderFileBuilder::Plain(100, 80)
                                  .Stroke({{10, 10}, {90, 10}})
                                  .Stroke({{10, 70}, {90, 70}})
                                  .Bytes();
    rdr::ReplayOptions o;
    o.mode = rdr::Mode{160, 120, 8};
    const rdr::ReplayResult whole = rdr::Replay(bytes, o);
    ASSERT_TRUE(whole.ok) << whole.error;
    // The full replay must need more than 20 frames, or the limit set next would never be reached.
    ASSERT_GT(whole.frames, 20u);
    o.maxFrames = 20;
    const rdr::ReplayResult cut = rdr::Replay(bytes, o);
    EXPECT_FALSE(cut.ok);
    EXPECT_FALSE(cut.finished);
    EXPECT_EQ(cut.error, "the replay presented more than 20 frames, more than rdr replays: stopped "
                         "there");
    EXPECT_LT(cut.frames, whole.frames);
}

TEST(RdrFaultsTest, TheShippedDrawingsStayFarFromTheBounds) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(std::string(VELLIUM_SOURCE_DIR) + "/data")) {
        if (entry.path().extension() != ".rdr") continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = test::ReadFile(entry.path().string());
        // The factor of 100 demands a wide margin even at this large mode, so that a change to the
        // bound or to the estimate fails here well before a shipped drawing is refused.
        EXPECT_LT(rdr::ReplayWork(bytes, rdr::Mode{4096, 4096, 32}) * 100, rdr::kMaxReplayWork);
        ++n;
    }
    // Guards against a wrong or empty folder, where the loop would check nothing and the test
    // would still pass.
    EXPECT_GT(n, 5);
    // The drawing with the most frames, at the slowest settings.
    rdr::ReplayOptions slow;
    slow.speed = slow.handSpeed = 1;
    const rdr::ReplayResult r =
        rdr::Replay(test::ReadFile(std::string(VELLIUM_SOURCE_DIR) + "/data/cottage.rdr"), slow);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_LT(r.frames * 20, rdr::kMaxReplayFrames);
}

// ---- Letters the font lacks ----

// The letters a layout of text without spaces wrote: glyphs 10 units wide, one stroke each, the
// line centred on 0.
std::string Written(const trace::Font& font, const std::string& text,
                    std::vector<char32_t>* missing) {
    // Each letter of SmallFont is one stroke, so the number of strokes is the number of letters
    // written.
    const std::vector<trace::Polyline> strokes = trace::LayOut(font, text, 40, missing);
    std::string out;
    const double start = -5.0 * double(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        // A line of n glyphs starts at -5n, and glyph i has its origin 5 units into its cell. The
        // stroke begins at index - 4 from there, so the difference is index + 1. For 'c', index 3,
        // that is 4, and taking off 1 gives 3 again.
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
    // Some literals are split because a hex escape swallows any hex digits after it: without the
    // break, the e would join \xBC. A letter that cannot be folded is reported as it was typed, so
    // ü gives U+00FC and not u, and repeated characters or stray bytes are reported once.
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
    // The warnings follow the order of first appearance. The tab is named by its number alone,
    // without quotes, as it has no visible form. The space is not mentioned because the font has a
    // glyph for it.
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
