// fuzz_statedat - state.dat as the first drawing of a run meets it: GetDrawingState, then, when
// the saved drawing opens, the resume through SetStartIndex and SetPaperBits and the rest of the
// drawing, on a 64x48 mode.
//
// The saved path names a drawing that every input can reach, kDrawing (the seeds use it); the
// data folder holds the same drawing for when the saved one is not resumed. The
// four bytes at offset 296 have no meaning in the file; this target takes the display depth from
// their low two bits and hides the hand (so that the restore waits) when bit 2 is set.
#include "fuzz/FuzzSupport.h"

#include "playback/Driver.h"
#include "state/DrawingState.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* kDrawingFolder = "/tmp/vellium-fuzz";
constexpr const char* kDrawing = "/tmp/vellium-fuzz/drawing.rdr";
constexpr int kWidth = 64, kHeight = 48;

std::string PutU16(unsigned v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)};
}
std::string PutU32(std::uint32_t v) {
    return PutU16(v & 0xFFFF) + PutU16(v >> 16);
}

// Two strokes and a few pen changes, 48x40, its commands starting at offset 1050.
std::string Drawing() {
    std::string c;
    c += PutU16(0) + PutU32(0x000080FF);
    c += PutU16(3) + PutU32(1);
    c += PutU16(2) + PutU32(3) + PutU16(2) + PutU16(2) + PutU16(40) + PutU16(30) + PutU16(10) +
         PutU16(38);
    c += PutU16(1) + PutU32(2);
    c += PutU16(5) + PutU32(4);
    c += PutU16(2) + PutU32(2) + PutU16(45) + PutU16(5) + PutU16(3) + PutU16(35);
    return fuzz::RenderFile(48, 40, c);
}

std::size_t g_drawingSize = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Shared by parallel runs: written beside its place and renamed, never changed afterwards.
    std::filesystem::create_directories(kDrawingFolder);
    const std::string bytes = Drawing();
    const std::string temp = std::string(kDrawing) + "." + std::to_string(::getpid());
    if (!fuzz::WriteFile(temp, bytes)) return 1;
    std::filesystem::rename(temp, kDrawing);
    // The library's choice when the saved drawing is not resumed.
    if (!fuzz::WriteFile(fuzz::DataPath() + "drawing.rdr", bytes)) return 1;
    g_drawingSize = bytes.size();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string state = fuzz::DataPath() + "state.dat";
    fuzz::WriteFile(state, data, size);
    const std::uint8_t choice = size > 296 ? data[296] : 0;
    constexpr int kDepths[] = {8, 16, 24, 32};
    const int bits = kDepths[choice & 3];
    const bool showHand = (choice & 4) == 0;

    HWND hwnd = fuzz::NewRun(kWidth, kHeight, bits, showHand ? "HideHand=0\n" : "HideHand=1\n");
    DrawingState read;
    if (GetDrawingState(&read)) {
        if (read.iNumPixels != DWORD(kWidth * kHeight) || !read.pPixels) __builtin_trap();
        FreeDrawingStatePixels(&read);
    }
    // The resumed drawing runs from wherever its saved position lies to its end, never longer
    // than a replay of the whole file.
    fuzz::TickToEnd(hwnd, g_drawingSize / 2 + 3);
    if (std::filesystem::exists(state)) __builtin_trap(); // a saved state is used at most once
    fuzz::EndRun();
    return 0;
}
