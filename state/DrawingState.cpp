// DrawingState.cpp - state.dat: saving, reading and deleting the state of an interrupted drawing.
//
// The file is a 300-byte header (the render file's path in 260 bytes, then nine 32-bit fields and
// 4 bytes of no meaning) and a run-length stream of 32-bit words: v >= 0 is one pixel of colour
// v, v < 0 is -v pixels of the colour in the next word. Little-endian throughout. It is written
// beside its place and renamed over it, so a crash or a full disk keeps the previous file whole;
// a save that fails says so on standard error. The file stays until a new state replaces it or
// the drawing it holds ends.
//
// Reading refuses what it cannot use, with a log line: a header cut short and a path without its
// terminator. A canvas of another size than the current display mode (a state saved at 800x600
// and resumed at 640x480) is not read: the state comes without pixels, and the driver rebuilds
// the canvas by replaying the drawing up to the saved position. So nothing is allocated beyond
// the current screen. Pixels the stream leaves out become white, like fresh paper.
#include "state/DrawingState.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Globals.h"
#include "library/FileList.h"
#include "platform/system/Files.h"
#include "platform/system/Memory.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#define STATE_GLOBALS(X) X(bool, bStateSaved, false)
STATE_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

// The last save failed, and standard error has said so.
#define STATE_LOCAL_GLOBALS(X) X(bool, bLastSaveFailed, false)
STATE_LOCAL_GLOBALS(VELLIUM_DEFINE_GLOBAL)

constexpr DWORD kPaperWhite = RGB(255, 255, 255);
constexpr std::size_t kWordsPerChunk = 16384;
constexpr std::uint64_t kLongestRun = 0x7FFFFFFF;

void PutU32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

DWORD GetU32(const BYTE* p) {
    return p[0] | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The header's 32-bit fields after the path, in file order; a last word of no meaning, written
// as 0, follows them.
template <class State, class Visit> constexpr void Fields(State& s, Visit visit) {
    visit(s.iReadPos);
    visit(s.iPenX);
    visit(s.iPenY);
    visit(s.iBrushType);
    visit(s.iPenSize);
    visit(s.crColor0);
    visit(s.crColor1);
    visit(s.crColor2);
    visit(s.iNumPixels);
}
constexpr int kFieldSize = 4;

void PutHeader(BYTE* h, const DrawingState& s) {
    std::memcpy(h, s.szRenderFile, kStatePathSize);
    BYTE* f = h + kStatePathSize;
    Fields(s, [&](auto v) {
        PutU32(f, DWORD(v));
        f += kFieldSize;
    });
    PutU32(f, 0);
}

void GetHeader(const BYTE* h, DrawingState* s) {
    std::memcpy(s->szRenderFile, h, kStatePathSize);
    const BYTE* f = h + kStatePathSize;
    Fields(*s, [&](auto& v) {
        v = std::remove_reference_t<decltype(v)>(GetU32(f));
        f += kFieldSize;
    });
    s->pPixels = nullptr;
}
constexpr int kFieldCount = [] {
    int n = 0;
    DrawingState s;
    Fields(s, [&](auto&) { ++n; });
    return n;
}();
static_assert(kStatePathSize + (kFieldCount + 1) * kFieldSize == kStateHeaderSize);

// Collects words and writes them in chunks.
class WordWriter {
  public:
    explicit WordWriter(std::FILE* f) : file_(f) {}
    ~WordWriter() { Flush(); }
    void Put(DWORD v) {
        PutU32(buffer_ + 4 * used_, v);
        if (++used_ == kWordsPerChunk) Flush();
    }

  private:
    void Flush() {
        if (used_) files::Write(buffer_, 4, used_, file_);
        used_ = 0;
    }
    std::FILE* file_;
    std::size_t used_ = 0;
    BYTE buffer_[4 * kWordsPerChunk];
};

// Reads whole words in chunks; a partial word at the end is the end.
class WordReader {
  public:
    explicit WordReader(std::FILE* f) : file_(f) {}
    bool Next(DWORD* v) {
        if (next_ == words_) {
            // A short read is the end of the file; its partial word, if any, is dropped.
            words_ = std::fread(buffer_, 1, sizeof buffer_, file_) / 4;
            next_ = 0;
            if (words_ == 0) return false;
        }
        *v = GetU32(buffer_ + 4 * next_++);
        return true;
    }
    // The words read ahead and not yet taken, for a caller that takes several at once (Skip).
    const BYTE* Buffered(std::size_t* words) const {
        *words = words_ - next_;
        return buffer_ + 4 * next_;
    }
    void Skip(std::size_t words) { next_ += words; }

  private:
    std::FILE* file_;
    std::size_t words_ = 0, next_ = 0;
    BYTE buffer_[4 * kWordsPerChunk];
};

// std::fill of words stores one at a time; wmemset stores words as wide as the machine has where
// wchar_t is a 32-bit word (Windows' is 16 bits).
void FillWords(DWORD* p, std::uint64_t n, DWORD v) {
    if (n == 0) return;
    if constexpr (sizeof(wchar_t) == sizeof(DWORD))
        std::wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(v), std::size_t(n));
    else
        std::fill_n(p, std::size_t(n), v);
}

// A short run is written as a burst of this many words, whatever its length, so that the fill
// does not branch on the length; the words past the run are overwritten by what follows.
constexpr std::uint64_t kBurst = 16;

// Stores the runs and pixels of the buffered words while a step can be taken whole: its colour
// is buffered too, and the room left holds a burst and the run. Answers the pixels stored.
std::uint64_t UnCompressBuffered(WordReader& in, DWORD* pixels, std::uint64_t room) {
    std::size_t words = 0;
    const BYTE* w = in.Buffered(&words);
    std::size_t used = 0;
    std::uint64_t stored = 0;
    while (used + 2 <= words && room - stored >= kBurst) {
        // Decoded without a branch on the kind of word, as the two come mixed at random: run is
        // 1 for a run's count and 0 for a pixel.
        const DWORD v = GetU32(w + 4 * used);
        const DWORD run = v >> 31;
        const DWORD runMask = 0u - run;
        const DWORD colour = (GetU32(w + 4 * used + 4) & runMask) | (v & ~runMask);
        const std::uint64_t count = 1 + run * (std::uint64_t(-std::int64_t(LONG(v))) - 1);
        if (count > room - stored) break;
        DWORD* p = pixels + stored;
        for (std::uint64_t i = 0; i < kBurst; ++i)
            p[i] = colour;
        if (count > kBurst) FillWords(p + kBurst, count - kBurst, colour);
        stored += count;
        used += 1 + run;
    }
    in.Skip(used);
    return stored;
}

void ReportSaveFailure(const std::string& path) {
    bLastSaveFailed = true;
    std::fprintf(stderr, "vellium: could not save the drawing in progress to %s\n", path.c_str());
}

void EmitRun(WordWriter& out, DWORD colour, std::uint64_t count) {
    while (count >= 2) {
        const std::uint64_t k = count < kLongestRun ? count : kLongestRun;
        out.Put(DWORD(-LONG(k)));
        out.Put(colour);
        count -= k;
    }
    if (count == 1) out.Put(colour);
}

} // namespace

void SaveDrawingState() {
    DebugPrint("SaveDrawingState\n");
    bLastSaveFailed = false;
    if (bStateSaved || drawState != DS_DRAWING) return;
    if (bInCommand) {
        // The reader stands inside a command: the driver saves once the command has ended.
        bSavePending = true;
        return;
    }
    if (!(iFileIndex < iFileLength) || !pSurfaces) return;
    const std::string path = strDataPath + kStateFile;
    if (strRenderFile.size() >= std::size_t(kStatePathSize)) {
        DebugPrint("Render file path too long to save\n");
        ReportSaveFailure(path);
        return;
    }
    DrawingState state;
    state.iReadPos = iFileIndex;
    pSurfaces->ShowSavingBanner();
    std::memcpy(state.szRenderFile, strRenderFile.c_str(), strRenderFile.size() + 1);
    state.iPenX = iPenX;
    state.iPenY = iPenY;
    state.iBrushType = iBrushType;
    state.iPenSize = iPenSize;
    state.crColor0 = crColor0;
    state.crColor1 = crColor1;
    state.crColor2 = crColor2;

    // Whatever fails, the previous state.dat stays as it was.
    files::AtomicFile out(path);
    if (!out.Get()) {
        ReportSaveFailure(path);
        return;
    }
    if (!pSurfaces->GetPaperBits(&state)) {
        DebugPrint("Failure getting bits\n");
        ReportSaveFailure(path);
        return;
    }
    BYTE header[kStateHeaderSize];
    PutHeader(header, state);
    files::Write(header, 1, sizeof header, out.Get());
    CompressColors(out.Get(), &state);
    FreeDrawingStatePixels(&state);
    if (!out.Commit()) {
        DebugPrint("Failure writing drawing state\n");
        ReportSaveFailure(path);
        return;
    }
    bStateSaved = true;
    drawState = DS_IDLE;
}

bool LastSaveFailed() {
    return bLastSaveFailed;
}

void CompressColors(std::FILE* file, DrawingState* state) {
    if (!state || !state->pPixels) {
        DebugPrint("CompressColors BOOM\n");
        return;
    }
    DebugPrint("Compressing Colors\n");
    if (state->iNumPixels > 0) {
        WordWriter out(file);
        // Colours are 24-bit: a pixel word must never look like a run's count.
        const DWORD* p = state->pPixels;
        DWORD colour = p[0] & kPaperWhite;
        std::uint64_t count = 1;
        for (DWORD i = 1; i < state->iNumPixels; ++i) {
            const DWORD next = p[i] & kPaperWhite;
            if (next == colour) {
                ++count;
                continue;
            }
            EmitRun(out, colour, count);
            colour = next;
            count = 1;
        }
        EmitRun(out, colour, count);
    }
    DebugPrint("Done Compressing Colors\n");
}

bool GetDrawingState(DrawingState* state) {
    DebugPrint("GetDrawingState()\n");
    std::FILE* in = files::Open(strDataPath + kStateFile, "rb");
    if (!in) return false;
    DebugPrint("Opened DRAWING STATE file\n");
    auto refuse = [in](const char* why) {
        DebugPrint(why);
        std::fclose(in);
        return false;
    };
    BYTE header[kStateHeaderSize];
    if (std::fread(header, 1, sizeof header, in) != sizeof header)
        return refuse("Drawing state file too short\n");
    DrawingState read;
    GetHeader(header, &read);
    if (!std::memchr(read.szRenderFile, 0, kStatePathSize))
        return refuse("Drawing state path without an end\n");
    DebugPrintF("read pos: %d\n", int(read.iReadPos));

    const bool haveMode = pCurrentMode && pCurrentMode->iWidth > 0 && pCurrentMode->iHeight > 0;
    const std::uint64_t screen =
        haveMode ? std::uint64_t(pCurrentMode->iWidth) * std::uint64_t(pCurrentMode->iHeight) : 0;
    if (read.iNumPixels == 0 || read.iNumPixels != screen) {
        DebugPrint("Drawing state does not fit the display mode\n");
        std::fclose(in);
        *state = read;
        return true;
    }
    // Every pixel is written: what the stream does not reach turns white.
    read.pPixels =
        static_cast<DWORD*>(mem::AllocUnfilled(std::size_t(read.iNumPixels) * sizeof(DWORD)));
    if (!read.pPixels) return refuse("Failure allocating pixels\n");
    UnCompressColors(in, &read);
    DebugPrintF("read pos2: %d\n", int(read.iReadPos));
    std::fclose(in);
    DebugPrint("READ IN DRAWING STATE\n");
    *state = read;
    return true;
}

void UnCompressColors(std::FILE* file, DrawingState* state) {
    DebugPrint("UnCompressing Colors\n");
    DWORD* pixels = state ? state->pPixels : nullptr;
    const std::uint64_t capacity = pixels ? state->iNumPixels : 0;
    std::uint64_t iPixelCount = 0;
    WordReader in(file);
    DWORD v = 0;
    for (;;) {
        iPixelCount += UnCompressBuffered(in, pixels + iPixelCount, capacity - iPixelCount);
        // What the fast path leaves: the end of a chunk, the last pixels, a run too long.
        if (!in.Next(&v)) break;
        std::uint64_t count = 1;
        DWORD colour = v;
        if (LONG(v) < 0) {
            if (!in.Next(&colour)) {
                // A run without its colour stores nothing: its pixels end white with the rest.
                DebugPrint("Failure reading in color\n");
                continue;
            }
            count = std::uint64_t(-std::int64_t(LONG(v)));
        }
        const std::uint64_t room = capacity - iPixelCount;
        const std::uint64_t stored = count < room ? count : room;
        FillWords(pixels + iPixelCount, stored, colour);
        iPixelCount += stored;
        if (stored < count) {
            DebugPrint("Invalid Index!\n");
            return;
        }
    }
    FillWords(pixels + iPixelCount, capacity - iPixelCount, kPaperWhite);
    DebugPrintF("iPixelCount: %d\n", int(iPixelCount));
    DebugPrint("Done UnCompressing Colors\n");
}

void ClearDrawingState() {
    DebugPrint("Clearing drawing sate!\n");
    DeleteFileA((strDataPath + kStateFile).c_str());
}

void ClearDrawingStateOf(const std::string& drawing) {
    if (std::FILE* in = files::Open(strDataPath + kStateFile, "rb")) {
        char saved[kStatePathSize];
        const bool named = std::fread(saved, 1, sizeof saved, in) == sizeof saved &&
                           std::memchr(saved, 0, sizeof saved);
        std::fclose(in);
        // Names compare without case, as the files they name are found.
        if (named && !files::EqualNoCase(drawing, saved)) {
            DebugPrint("Keeping the drawing state of another drawing\n");
            return;
        }
    }
    ClearDrawingState();
}

void FreeDrawingStatePixels(DrawingState* state) {
    if (!state) return;
    mem::Free(state->pPixels);
    state->pPixels = nullptr;
}

void ResetStateGlobals() {
    STATE_GLOBALS(VELLIUM_RESET_GLOBAL)
    STATE_LOCAL_GLOBALS(VELLIUM_RESET_GLOBAL)
}
