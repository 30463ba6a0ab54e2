// fuzz_profile - a settings file as a hand may have edited it, through the private profile
// functions: every key the saver and the dialog read, with the readers' buffers and with tiny
// ones, then writes that must read back as written and leave every other key as it was.
#include "fuzz/FuzzSupport.h"

#include "base/Settings.h"
#include "host/ResetAll.h"
#include "platform/system/Profile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Key {
    const char* section;
    std::string key;
};

std::vector<Key> Keys() {
    std::vector<Key> keys;
    for (const char* k : {"DataPath", "Debug", "DisplayMode", "AllFiles", "RandomOrder", "HideHand",
                          "IgnoreMouse", "Delay", "Magic", "Speed", "HandSpeed", "ResumeDrawing"})
        keys.push_back({settings::kConfiguration, k});
    for (int i = 1; i <= 4; ++i)
        keys.push_back({settings::kSelectedFiles, "Draw" + std::to_string(i)});
    return keys;
}

const std::vector<Key>& AllKeys() {
    static const std::vector<Key> keys = Keys();
    return keys;
}

std::string Text(const Key& k, DWORD size) {
    std::vector<char> out(size + 1, '\x7F');
    const DWORD n = GetPrivateProfileStringA(k.section, k.key.c_str(), "default", out.data(), size,
                                             settings::kFileName);
    // Within the buffer, terminated, and the answer counts what was copied.
    if (size > 0 && (n >= size || out[n] != '\0' || std::strlen(out.data()) != n)) __builtin_trap();
    if (out[size] != '\x7F') __builtin_trap();
    return size > 0 ? std::string(out.data(), n) : std::string();
}

struct Snapshot {
    std::vector<std::string> texts;
    std::vector<UINT> ints;
};

Snapshot Read() {
    Snapshot s;
    for (const Key& k : AllKeys()) {
        s.texts.push_back(Text(k, 260));
        s.ints.push_back(GetPrivateProfileIntA(k.section, k.key.c_str(), -7, settings::kFileName));
    }
    return s;
}

std::size_t IndexOf(const std::string& key) {
    for (std::size_t i = 0; i < AllKeys().size(); ++i)
        if (AllKeys()[i].key == key) return i;
    __builtin_trap();
}

// Writes one value and checks that it reads back and that nothing else moved.
void WriteAndCheck(const Snapshot& before, const std::string& key, const char* value) {
    const std::size_t which = IndexOf(key);
    const Key& k = AllKeys()[which];
    if (!WritePrivateProfileStringA(k.section, k.key.c_str(), value, settings::kFileName)) return;
    const Snapshot after = Read();
    for (std::size_t i = 0; i < AllKeys().size(); ++i) {
        if (i == which) {
            if (after.texts[i] != value) __builtin_trap();
        } else if (after.texts[i] != before.texts[i] || after.ints[i] != before.ints[i]) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetAllGlobals();
    // The configuration folder, then the input as the whole settings file.
    fuzz::WriteSettings();
    const std::string ini = profile::ResolvePath(settings::kFileName);
    fuzz::WriteFile(ini, data, size);

    for (const Key& k : AllKeys())
        for (const DWORD n : {0u, 1u, 2u, 40u, 64u, 100u, 256u})
            Text(k, n);
    settings::ReadText(settings::DataPath);
    settings::ReadText(settings::DisplayMode, true);
    for (const settings::IntSetting* s : {&settings::Delay, &settings::Magic, &settings::Speed}) {
        const int v = settings::ReadInt(*s);
        if (s->clamped && (v < s->low || v > s->high)) __builtin_trap();
    }

    const Snapshot before = Read();
    WriteAndCheck(before, "DisplayMode", "800x600 - High Color (16 bit)");
    const Snapshot middle = Read();
    WriteAndCheck(middle, "Draw1", "drawing.rdr");
    ResetAllGlobals();
    return 0;
}
