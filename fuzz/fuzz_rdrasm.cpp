// fuzz_rdrasm - the text form of render files as `rdr asm` reads it, and any bytes as
// `rdr disasm` splits them: assembled text must serialise to bytes that split and join again
// unchanged, and every file must come back byte for byte through its text.
#include "tools/RdrFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Bytes -> pieces -> text -> pieces -> bytes, and what the analysis makes of them.
void RoundTrip(std::string_view bytes) {
    const rdr::Document doc = rdr::Parse(bytes);
    if (rdr::Serialize(doc) != bytes) __builtin_trap();
    rdr::Analyse(doc);
    rdr::Document again;
    rdr::TextError error;
    if (!rdr::Assemble(rdr::Disassemble(doc, "fuzz.rdr"), &again, &error)) __builtin_trap();
    if (rdr::Serialize(again) != bytes) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    rdr::Document doc;
    rdr::TextError error;
    if (rdr::Assemble(input, &doc, &error)) {
        RoundTrip(rdr::Serialize(doc));
    } else if (error.line < 1 || error.column < 1 || error.message.empty()) {
        __builtin_trap();
    }
    RoundTrip(input);
    return 0;
}
