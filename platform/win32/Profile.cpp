// Profile.cpp (Windows) - what our layer adds to the private profile functions of Windows.
#include "platform/system/Profile.h"

#include "platform/system/Files.h"

namespace profile {

std::string ResolvePath(const std::string& file) {
    if (file.find_first_of("\\/") != std::string::npos) return file;
    return files::ConfigDir() + '\\' + file;
}

ReadBatch::ReadBatch() {}
ReadBatch::~ReadBatch() {}

bool WriteAll(LPCSTR file, const std::vector<KeyWrite>& writes) {
    for (const KeyWrite& w : writes)
        if (!WritePrivateProfileStringA(w.section, w.key, w.value, file)) return false;
    return true;
}

void RemoveStaleTemporaries(LPCSTR) {}

void Reset() {}

} // namespace profile
