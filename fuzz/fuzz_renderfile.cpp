// fuzz_renderfile - a render file as the saver plays it: the reader, the drawing tick, the
// command interpreter and the brush engine with the hand shown, on a 640x480 mode of 8 bits, from
// the start of the drawing to its end.
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteFile(fuzz::DataPath() + "drawing.rdr", data, size);
    fuzz::NewRun(640, 480, 8, {{"HideHand", "0"}, {"RandomOrder", "0"}, {"Speed", "100"}});
    // The start, then at most one tick per opcode word, then the end.
    fuzz::TickToEnd(size / 2 + 3);
    fuzz::EndRun();
    return 0;
}
