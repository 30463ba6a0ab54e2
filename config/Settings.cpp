// Settings.cpp - Vellium.ini through the private profile functions: section Configuration with
// each key's defaults and clamp, and any other key by section and name.
#include "config/Settings.h"

#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace settings {

// key, saver default, dialog default, clamped, low, high
const IntSetting RandomOrder{"RandomOrder", 1, 1, false, 0, 0};
const IntSetting HideHand{"HideHand", 0, 0, false, 0, 0};
const IntSetting IgnoreMouse{"IgnoreMouse", 0, 0, false, 0, 0};
const IntSetting Delay{"Delay", 1, 1, true, 1, 600};
// A missing Magic reads 1 in the saver, which the clamp makes 5.
const IntSetting Magic{"Magic", 1, 5, true, 5, 30};
const IntSetting Speed{"Speed", 50, 50, false, 0, 0};
const IntSetting HandSpeed{"HandSpeed", 50, 50, false, 0, 0};
// The dialog's "Resume interrupted drawings": 0 makes the saver's first drawing a new one.
const IntSetting ResumeDrawing{"ResumeDrawing", 1, 1, false, 0, 0};

// key, saver default, dialog default, saver buffer, dialog buffer
const TextSetting DataPath{"DataPath", "", "", 260, 260};
const TextSetting Debug{"Debug", "0", "0", 100, 256};
const TextSetting DisplayMode{"DisplayMode", "", "", 100, 256};
// The dialog shows the library's choice instead of reading it.
const TextSetting AllFiles{"AllFiles", "Enabled", "Enabled", 40, 40};
// Only the dialog reads it; packagers may point it at their own collection.
const TextSetting DrawingsWebsite{"DrawingsWebsite", "https://vellium.example.org/drawings",
                                  "https://vellium.example.org/drawings", 260, 260};

int ReadInt(const IntSetting& s, bool dialog) {
    const int def = dialog ? s.dialogDefault : s.saverDefault;
    const int value = int(GetPrivateProfileIntA(kConfiguration, s.key, def, kFileName));
    return s.clamped ? std::clamp(value, s.low, s.high) : value;
}

std::string ReadText(const TextSetting& s, bool dialog) {
    return ReadKey(kConfiguration, s.key, dialog ? s.dialogDefault : s.saverDefault,
                   dialog ? s.dialogBuffer : s.saverBuffer);
}

std::string ReadKey(const char* section, const std::string& key, const char* def, int bufferSize) {
    if (bufferSize <= 0) return std::string();
    std::vector<char> buffer(std::size_t(bufferSize), '\0');
    GetPrivateProfileStringA(section, key.c_str(), def, buffer.data(), DWORD(bufferSize),
                             kFileName);
    buffer.back() = '\0';
    return std::string(buffer.data());
}

void WriteText(const char* key, const std::string& value) {
    WriteKey(kConfiguration, key, value);
}

void WriteInt(const char* key, long long value) {
    // The file holds the decimal text of a signed 32-bit value.
    WriteText(key, std::to_string(std::int32_t(value)));
}

void WriteKey(const char* section, const std::string& key, const std::string& value) {
    WritePrivateProfileStringA(section, key.c_str(), value.c_str(), kFileName);
}

} // namespace settings
