// DebugLog.cpp - debug.txt: emptied at the first line a process writes, then appended to line by
// line, the file opened and closed for every line so that nothing waits in a buffer. The emptying
// replaces the name with a new file, so a link there never takes the log somewhere else.
//
// The log keeps the Windows text-mode form: every line feed reaches the file as CR LF.
#include "base/DebugLog.h"

#include "base/DataFolder.h"
#include "base/Settings.h"
#include "platform/system/Files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool bDebug = false;
bool bFirstLine = true;

std::string LogPath() {
    return strDataPath + kDebugLogFile;
}

} // namespace

void DebugPrint(const char* text) {
    if (!bDebug) return;
    if (bFirstLine) {
        bFirstLine = false;
        files::WriteAtomically(LogPath(), "", 0);
    }
    std::FILE* f = files::Open(LogPath(), "ab");
    if (!f) return;
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    if (!out.empty()) files::Write(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void DebugPrintF(const char* format, ...) {
    if (!bDebug) return;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        std::string text(std::size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        DebugPrint(text.c_str());
    }
    va_end(again);
}

void ReadDebugSetting(int bufferSize) {
    const std::string value = settings::ReadKey(settings::kConfiguration, settings::Debug.key,
                                                settings::Debug.saverDefault, bufferSize);
    // Only the exact text switches it on, and nothing switches it off during a run.
    if (value == "1") bDebug = true;
}

void SetDebugFlag(bool on) {
    bDebug = on;
}

bool DebugEnabled() {
    return bDebug;
}

void ResetDebugLogGlobals() {
    bDebug = false;
    bFirstLine = true;
}
