// A long run of the full-screen saver on the headless backend with the virtual clock: the
// framework's message loop and the window procedure over the shipped drawings, with N presses,
// other keys, clicks, mouse moves, closes whose password the 9x family's component refuses or
// accepts, monitor-power commands and end signals, at times drawn from a fixed generator. An
// accepted close or a signal ends the run as it ends the process; the next run starts from the
// files the last one left, so saved drawings are resumed in between. The memory in use after each
// run must come back to what it was after the first, and the peak must stay flat; LeakSanitizer
// checks the rest in the sanitizer build.
//
// VELLIUM_SOAK_HOURS sets the simulated time: half an hour unless set (what CI runs); the soak
// proper is VELLIUM_SOAK_HOURS=24.
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/System.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "tests/support/DataFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELLIUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLIUM_ASAN 1
#endif
#endif
#ifdef VELLIUM_ASAN
// The sanitizer runtime's own count (gcc ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::time_t kDayStart = 1'000'000'000;
constexpr std::uint64_t kSecond = 1000, kHour = 3600 * kSecond;
constexpr int kModeWidth = 640, kModeHeight = 480; // the default mode, 8 bits

// What the soak did and saw.
struct Counts {
    int runs = 0, drawings = 0, finished = 0, resumes = 0;
    int presses = 0, keys = 0, clicks = 0, jitters = 0, moves = 0, monitorPower = 0, signals = 0;
    int passwords = 0, refused = 0, saves = 0;
};
Counts counts;

// A fixed generator of its own, so that the saver's rand sequence is its own business.
struct Plan {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 32);
    }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
        return low + Next() % (high - low + 1);
    }
};
Plan plan;

// Bytes in use on the heap: the sanitizer's allocator when it has one, else the C library's.
std::size_t HeapInUse() {
#ifdef VELLIUM_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The password component of the 9x family: refuses one close in three.
BOOL VerifyScreenSavePwd(HWND) {
    ++counts.passwords;
    if (plan.Next() % 3 != 0) return TRUE;
    ++counts.refused;
    return FALSE;
}

// The saver's procedure, watched: a tick that starts or finishes a drawing, a state saved.
LRESULT SoakProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const int stateBefore = drawState;
    const bool firstBefore = bFirstTime;
    const bool savedBefore = bStateSaved;
    const LRESULT result = ScreenSaverProc(hwnd, message, wParam, lParam);
    if (message == WM_TIMER && wParam == kTickTimer) {
        if (stateBefore == DS_START && drawState == DS_DRAWING) {
            ++counts.drawings;
            // A resumed drawing goes on past its first commands.
            if (firstBefore && iFileIndex > 1052) ++counts.resumes;
        }
        if (stateBefore == DS_DRAWING && drawState == DS_PAUSING) ++counts.finished;
    }
    if (!savedBefore && bStateSaved) ++counts.saves;
    return result;
}

// The headless screen with a user in front of it: the next event of the plan is posted when the
// loop waits past its time, or when a frame is shown after it (so events also land in the middle
// of strokes, where the hand animations dispatch them). Past `endMs` the run is ended.
class SoakScreen : public backend::Headless {
  public:
    explicit SoakScreen(std::uint64_t endMs) : endMs_(endMs) { nextAt_ = clk::NowMs() + Pause(); }

    bool WaitForInput(std::uint64_t deadlineMs) override {
        const std::uint64_t at = std::min(nextAt_, endMs_);
        if (at <= deadlineMs) {
            clk::SleepUntil(at);
            if (Act()) return true;
        }
        return Headless::WaitForInput(deadlineMs);
    }
    void Present(const px::PixelBuffer& front, const RECT& changed) override {
        Headless::Present(front, changed);
        Act();
    }

  private:
    static std::uint64_t Pause() { return plan.Between(5 * kSecond, 90 * kSecond); }

    // Answers whether a message was posted; an end request posts none, the loop sees it between
    // two messages.
    bool Act() {
        const std::uint64_t now = clk::NowMs();
        HWND hwnd = hMainWindow;
        if (scrnsave::EndRequested()) return false;
        if (now >= endMs_) {
            ++counts.signals;
            scrnsave::RequestEnd();
            return false;
        }
        if (now < nextAt_ || !IsWindow(hwnd)) return false;
        nextAt_ = now + Pause();
        const std::uint32_t roll = plan.Next() % 100;
        if (roll < 40) {
            ++counts.presses;
            PostMessageA(hwnd, WM_KEYDOWN, kNextDrawingKey, 0);
        } else if (roll < 55) {
            // A hand on the desk: a pixel this way, a pixel back; never enough to close.
            ++counts.jitters;
            const int x = 300 + int(plan.Next() % 3), y = 200;
            PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        } else if (roll < 67) {
            ++counts.monitorPower;
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
        } else if (roll < 82) {
            ++counts.keys;
            PostMessageA(hwnd, WM_KEYDOWN, 0x41, 0);
        } else if (roll < 91) {
            ++counts.moves;
            PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(int(plan.Next() % 640), 100));
            PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(int(plan.Next() % 640), 400));
        } else if (roll < 98) {
            ++counts.clicks;
            PostMessageA(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(320, 240));
        } else {
            ++counts.signals;
            scrnsave::RequestEnd();
            return false;
        }
        return true;
    }

    std::uint64_t endMs_, nextAt_;
};

// One run of the saver, as one process: from a moment after `now` until an accepted close or a
// signal ends it. Answers the time it ended; every global is back at its initial value.
std::uint64_t RunOnce(std::uint64_t now, std::uint64_t endMs) {
    ResetAllGlobals();
    scrnsave::Reset();
    now = (now / kSecond + 1) * kSecond;
    clk::UseVirtual(kDayStart + std::time_t(now / kSecond), now);
    SoakScreen screen(endMs);
    backend::Set(&screen);
    sys::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    sys::RegisterModule("PASSWORD.CPL",
                        {{"VerifyScreenSavePwd", reinterpret_cast<FARPROC>(&VerifyScreenSavePwd)}});
    WNDCLASSA wc;
    wc.lpfnWndProc = SoakProc;
    wc.lpszClassName = "WindowsScreenSaverClass";
    RegisterClassA(&wc);

    EXPECT_EQ(scrnsave::Run(scrnsave::ParseCommandLine({"/s"}, nullptr)), 0);
    now = clk::NowMs();
    ResetAllGlobals();
    scrnsave::Reset();
    return now;
}

double SoakHours() {
    const char* hours = std::getenv("VELLIUM_SOAK_HOURS");
    return hours && *hours ? std::atof(hours) : 0.5;
}

// Random.lst and state.dat as a run leaves them: whole, or (state.dat) absent.
void CheckFiles(const test::DataFolder& data, std::size_t drawings) {
    std::FILE* f = std::fopen(data.File("Random.lst").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<CDrawn> map;
    EXPECT_TRUE(ReadDrawnMap(f, map));
    std::fclose(f);
    EXPECT_EQ(map.size(), drawings);
    if (!data.Has("state.dat")) return;
    const std::string state = data.Get("state.dat");
    ASSERT_GE(state.size(), std::size_t(kStateHeaderSize));
    DWORD pixels = 0;
    std::memcpy(&pixels, state.data() + 292, 4);
    EXPECT_EQ(pixels, DWORD(kModeWidth * kModeHeight));
}

TEST(SoakTest, TheSaverRunsForHoursWithFlatMemory) {
    const double hours = SoakHours();
    const std::uint64_t endMs = std::uint64_t(hours * double(kHour));
    test::DataFolder data("Speed=100\nHandSpeed=100\nDelay=1\nMagic=5\n");
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", data.tmp.Path()};
    std::size_t drawings = 0;
    for (const auto& e : std::filesystem::directory_iterator(VELLIUM_SOURCE_DIR "/data")) {
        if (e.path().extension() != ".rdr" || e.path().filename() == "splash.rdr") continue;
        std::filesystem::copy_file(e.path(), data.File(e.path().filename().string()));
        ++drawings;
    }
    ASSERT_GT(drawings, 0u);
    counts = Counts{};
    plan = Plan{};

    std::uint64_t now = 0;
    std::size_t heapAfterFirst = 0, heapAtEnd = 0, heapHighest = 0;
    long peakAfterFirst = 0;
    while (now < endMs && !::testing::Test::HasFatalFailure()) {
        now = RunOnce(now, endMs);
        ++counts.runs;
        CheckFiles(data, drawings);

        const std::size_t heap = HeapInUse();
        heapHighest = std::max(heapHighest, heap);
        if (counts.runs == 1) {
            heapAfterFirst = heap;
            peakAfterFirst = PeakRssKb();
        }
        heapAtEnd = heap;
    }
    const long peakAtEnd = PeakRssKb();

    std::printf(
        "soak: %.1f simulated hours, %d runs, %d drawings started, %d finished, %d resumed\n",
        double(now) / double(kHour), counts.runs, counts.drawings, counts.finished, counts.resumes);
    std::printf("soak: %d N presses, %d other keys, %d clicks, %d mouse moves, %d jitters, "
                "%d monitor-power commands, %d end signals\n",
                counts.presses, counts.keys, counts.clicks, counts.moves, counts.jitters,
                counts.monitorPower, counts.signals);
    std::printf("soak: %d passwords asked, %d refused; %d states saved\n", counts.passwords,
                counts.refused, counts.saves);
    std::printf("soak: heap in use after the first run %zu bytes, highest %zu, at the end %zu\n",
                heapAfterFirst, heapHighest, heapAtEnd);
    std::printf("soak: peak resident memory after the first run %ld KiB, at the end %ld KiB\n",
                peakAfterFirst, peakAtEnd);

    // 45 drawings an hour: a thousand and more in the soak proper.
    EXPECT_GE(counts.drawings, int(hours * 45));
    EXPECT_GT(counts.resumes, 0);
    EXPECT_GT(counts.refused, 0);
    EXPECT_GT(counts.saves, 0);
    // What a run leaves behind on the heap does not grow with the runs.
    EXPECT_LE(heapAtEnd, heapAfterFirst + 64 * 1024);
#ifndef VELLIUM_ASAN
    // (The sanitizer keeps freed blocks in quarantine up to its size: its peak says nothing.)
    EXPECT_LE(peakAtEnd, peakAfterFirst + 32 * 1024);
#endif
}

} // namespace
