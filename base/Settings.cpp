// Settings.cpp - Vellium.ini through the private profile functions: section Configuration with
// each key's defaults and clamp, and any other key by section and name.
#include "base/Settings.h"

#include "base/Globals.h"
#include "platform/system/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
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
const TextSetting AllFiles{"AllFiles", kAllFilesEnabled, kAllFilesEnabled, 40, 40};
// Only the dialog reads it; packagers may point it at their own collection. There is no
// collection of our own to name, so none is named unless one is set.
const TextSetting DrawingsWebsite{"DrawingsWebsite", "", "", 260, 260};

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using Overrides = std::map<std::string, std::string>;
struct KeptWrite {
    std::string section, key, value;
};

// g_overrides: values given on the command line, by lower-cased key; g_keeping, g_kept: the
// writes of the open WriteBatch.
#define SETTINGS_GLOBALS(X)                                                                        \
    X(Overrides, g_overrides)                                                                      \
    X(bool, g_keeping, false)                                                                      \
    X(std::vector<KeptWrite>, g_kept)
SETTINGS_GLOBALS(VELLIUM_DEFINE_GLOBAL)

const std::string* Override(const char* key) {
    const auto it = g_overrides.find(Lower(key));
    return it == g_overrides.end() ? nullptr : &it->second;
}

// As the profile reads an integer: blanks, a sign, decimal digits, wrapping modulo 2^32.
int LeadingInteger(const std::string& text) {
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10u + std::uint32_t(text[at] - '0');
    return int(negative ? 0u - value : value);
}

} // namespace

int ReadInt(const IntSetting& s, bool dialog) {
    const int def = dialog ? s.dialogDefault : s.saverDefault;
    const std::string* given = Override(s.key);
    const int value = given ? LeadingInteger(*given)
                            : int(GetPrivateProfileIntA(kConfiguration, s.key, def, kFileName));
    return s.clamped ? std::clamp(value, s.low, s.high) : value;
}

std::string ReadText(const TextSetting& s, bool dialog) {
    const int buffer = dialog ? s.dialogBuffer : s.saverBuffer;
    if (const std::string* given = Override(s.key))
        return given->substr(0, std::size_t(std::max(buffer - 1, 0)));
    return ReadKey(kConfiguration, s.key, dialog ? s.dialogDefault : s.saverDefault, buffer);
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
    if (g_keeping) {
        g_kept.push_back({section, key, value});
        return;
    }
    WritePrivateProfileStringA(section, key.c_str(), value.c_str(), kFileName);
}

WriteBatch::WriteBatch() {
    g_keeping = true;
    g_kept.clear();
}

WriteBatch::~WriteBatch() {
    g_keeping = false;
    g_kept.clear();
}

bool WriteBatch::Commit() {
    std::vector<profile::KeyWrite> writes;
    for (const KeptWrite& w : g_kept)
        writes.push_back({w.section.c_str(), w.key.c_str(), w.value.c_str()});
    const bool written = profile::WriteAll(kFileName, writes);
    g_kept.clear();
    return written;
}

std::string FilePath() {
    return profile::ResolvePath(kFileName);
}

void SetOverride(const char* key, const std::string& value) {
    g_overrides[Lower(key)] = value;
}

void RemoveStaleTemporaries() {
    profile::RemoveStaleTemporaries(kFileName);
}

void ResetSettingsGlobals() {
    SETTINGS_GLOBALS(VELLIUM_RESET_GLOBAL)
    profile::Reset();
}

} // namespace settings
