// DebugLog.h - the debug log, debug.txt in the data folder, written only when Debug is "1".
#pragma once

#include <string>

void DebugPrint(const char* text);
inline void DebugPrint(const std::string& text) {
    DebugPrint(text.c_str());
}
// Formats with printf conversions, then writes the finished text as it stands.
void DebugPrintF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads the Debug setting with the given buffer size and switches the log on when it is "1".
void ReadDebugSetting(int bufferSize);
void SetDebugFlag(bool on);
bool DebugEnabled();

void ResetDebugLogGlobals();
