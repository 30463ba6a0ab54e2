// Files.cpp (Windows) - files and folders over the C runtime and the file functions of Windows.
#include "platform/system/Files.h"

#include <algorithm>
#include <set>

namespace {

// Streams of AtomicFiles whose writes fell short: their Commit fails.
std::set<std::FILE*> g_failedStreams;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "name.tmpXXXXXX" beside `path`, unique enough for one writer at a time per process and tick.
std::string TemporaryName(const std::string& path) {
    static unsigned counter = 0;
    char suffix[16];
    std::snprintf(
        suffix, sizeof suffix, ".tmp%06lx",
        (unsigned long)((GetCurrentProcessId() * 7919u + GetTickCount() + ++counter) & 0xFFFFFF));
    return path + suffix;
}

} // namespace

namespace files {

std::FILE* Open(const std::string& path, const char* mode) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

std::string Resolve(const std::string& path) {
    return path;
}

long Length(std::FILE* f) {
    if (!f) return -1;
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return length;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        const std::string part = path.substr(0, i);
        // A drive ("C:") and the root are there already.
        if (part.size() == 2 && part[1] == ':') continue;
        if (!IsDirectory(part) && !CreateDirectoryA(part.c_str(), nullptr) && !IsDirectory(part))
            return false;
    }
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Normalise(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool WriteAtomically(const std::string& path, const void* data, std::size_t size) {
    AtomicFile file(path);
    if (!file.Get()) return false;
    if (size && Write(data, 1, size, file.Get()) != size) return false;
    return file.Commit();
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), temp_(TemporaryName(path)) {
    file_ = std::fopen(temp_.c_str(), "wb");
}

AtomicFile::~AtomicFile() {
    if (!file_) return;
    g_failedStreams.erase(file_);
    std::fclose(file_);
    DeleteFileA(temp_.c_str());
}

bool AtomicFile::Commit() {
    if (!file_) return false;
    bool ok = g_failedStreams.erase(file_) == 0;
    ok = std::fflush(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    ok = ok && MoveFileExA(temp_.c_str(), path_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(temp_.c_str());
    return ok;
}

void RemoveStaleTemporaries(const std::string& folder,
                            std::initializer_list<std::string_view> names) {
    std::string prefix = folder;
    if (!prefix.empty() && !IsSeparator(prefix.back())) prefix += '\\';
    for (std::string_view name : names) {
        WIN32_FIND_DATAA found;
        const std::string pattern = prefix + std::string(name) + ".tmp*";
        HANDLE h = FindFirstFileA(pattern.c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            // A live writer holds its temporary open, and Windows refuses to delete it.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((prefix + found.cFileName).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
}

std::size_t Write(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    const std::size_t written = std::fwrite(data, size, count, f);
    if (written != count) g_failedStreams.insert(f);
    return written;
}

std::string UserDataDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string folder(path, n);
    const std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string ConfigDir() {
    char path[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(path, MAX_PATH);
    return n && n < MAX_PATH ? std::string(path, n) : std::string();
}

} // namespace files
