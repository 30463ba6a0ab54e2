// fuzz_statedat - state.dat as the first drawing of a run meets it: GetDrawingState, then, when
// the saved drawing opens, the resume through SetStartIndex and SetPaperBits and the rest of the
// drawing, on a 64x48 mode.
//
// The saved drawing lies in the scratch folder of the process, outside its data folder, which
// holds the same drawing for when the saved one is not resumed. The scratch folder's path differs
// from run to run, so the seeds write it as "$ROOT": a saved path that starts with "$ROOT/" reaches
// state.dat with the folder's path in its place. The four bytes at offset 296 have no meaning in
// the file; this target takes the display depth from their low two bits and hides the hand (so
// that the restore waits) when bit 2 is set.
#include "fuzz/FuzzSupport.h"

#include "playback/Driver.h"
#include "state/DrawingState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRootToken = "$ROOT/";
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

// The input with a saved path "$ROOT/name" turned into the scratch folder's "name", as long as
// the input was; any other input, and one whose path would no longer fit in the bytes of the path
// field that the input holds, as it stands.
std::string WithScratchPath(const std::uint8_t* data, std::size_t size) {
    const std::string state(reinterpret_cast<const char*>(data), size);
    const std::size_t field = std::min(size, std::size_t(kStatePathSize));
    const std::size_t end = state.find('\0');
    if (end >= field || state.rfind(kRootToken, 0) != 0) return state;
    std::string path =
        fuzz::Root() + "/" + state.substr(kRootToken.size(), end - kRootToken.size());
    if (path.size() >= field) return state;
    path.resize(field, '\0');
    return path + state.substr(field);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string bytes = Drawing();
    // The saved drawing, and the library's choice when the saved drawing is not resumed.
    for (const std::string& path :
         {fuzz::Root() + "/drawing.rdr", fuzz::DataPath() + "drawing.rdr"}) {
        if (!fuzz::WriteFile(path, bytes)) fuzz::Fail("cannot write " + path);
    }
    g_drawingSize = bytes.size();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string state = fuzz::DataPath() + "state.dat";
    if (!fuzz::WriteFile(state, WithScratchPath(data, size))) fuzz::Fail("cannot write " + state);
    const std::uint8_t choice = size > 296 ? data[296] : 0;
    constexpr int kDepths[] = {8, 16, 24, 32};
    const int bits = kDepths[choice & 3];
    const bool showHand = (choice & 4) == 0;

    fuzz::NewRun(kWidth, kHeight, bits, {{"HideHand", showHand ? "0" : "1"}});
    DrawingState read;
    if (GetDrawingState(&read)) {
        // Pixels only for a canvas of this mode; a state of another mode resumes by replay.
        const bool fits = read.iNumPixels == DWORD(kWidth * kHeight);
        if (fits != (read.pPixels != nullptr)) __builtin_trap();
        FreeDrawingStatePixels(&read);
    }
    // The resumed drawing runs from wherever its saved position lies to its end, never longer
    // than a replay of the whole file.
    fuzz::TickToEnd(g_drawingSize / 2 + 3);
    if (std::filesystem::exists(state)) __builtin_trap(); // a saved state is used at most once
    fuzz::EndRun();
    return 0;
}
