// Files.cpp - files and folders over POSIX, names found without case.
#include "platform/system/Files.h"

#include "platform/system/Faults.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

struct FindHandle {
    DIR* dir;
    std::string pattern;
};

namespace {

// Streams whose write was refused by fault injection; AtomicFile::Commit fails on them as it
// does on a stream with its error indicator set.
std::unordered_set<std::FILE*> g_failedWrites;
// Live find handles, so that a closed or made-up one is refused rather than followed.
std::unordered_set<FindHandle*> g_findHandles;

using files::EqualNoCase;

// Names are folded in ASCII only: the result must not depend on the process's locale.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// '*' matches any run of characters, '?' any one; the rest matches without case. Backtracks
// only to the last '*', so the work stays at most pattern length times name length.
bool MatchNoCase(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool Present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDot(std::string_view name) {
    return name == "." || name == "..";
}

// The first entry of `folder` equal to `name` without case, or "".
std::string FindEntry(const std::string& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* e = ::readdir(dir)) {
        if (!IsDot(e->d_name) && EqualNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Home() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// and ignored), else the fallback under the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
    std::string v = Env(variable);
    if (!v.empty() && v[0] == '/') return v;
    return Home() + fallback;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a replacement file gets: that of the file it replaces (through a link, its target's),
// else what a new file would get.
mode_t ModeFor(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // umask can only be read by setting it; the process has one thread.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The name part of a temporary of AtomicFile: ".tmp" and mkostemp's six letters or digits.
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempLetters = 6;

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    const std::size_t base = name.size() + kTempSuffix.size();
    if (entry.size() != base + kTempLetters || !EqualNoCase(entry.substr(0, name.size()), name) ||
        entry.substr(name.size(), kTempSuffix.size()) != kTempSuffix)
        return false;
    for (char c : entry.substr(base))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Removes one temporary when no writer holds it: a writer locks its temporary from its making to
// its rename, and the lock goes with the writer's process.
void RemoveIfAbandoned(int dirFd, const char* entry) {
    int fd = ::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st, now;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::unlinkat(dirFd, entry, 0);
    ::close(fd);
}

void SyncFolder(const std::string& path) {
    int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool TakeFailedWrite(std::FILE* f) {
    return g_failedWrites.erase(f) > 0;
}

void Fill(FindHandle* h, const dirent* e, WIN32_FIND_DATAA* data) {
    WIN32_FIND_DATAA out;
    struct stat st;
    if (::fstatat(::dirfd(h->dir), e->d_name, &st, 0) == 0) {
        out.dwFileAttributes =
            S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        auto size = std::uint64_t(S_ISDIR(st.st_mode) ? 0 : st.st_size);
        out.nFileSizeHigh = DWORD(size >> 32);
        out.nFileSizeLow = DWORD(size);
    } else {
        out.dwFileAttributes = FILE_ATTRIBUTE_NORMAL; // a dangling link
    }
    std::strncpy(out.cFileName, e->d_name, sizeof out.cFileName - 1);
    *data = out;
}

// The next entry that matches the handle's pattern, or false at the end of the folder.
bool Advance(FindHandle* h, WIN32_FIND_DATAA* data) {
    while (const dirent* e = ::readdir(h->dir)) {
        if (IsDot(e->d_name) || !MatchNoCase(h->pattern, e->d_name)) continue;
        Fill(h, e, data);
        return true;
    }
    return false;
}

} // namespace

HANDLE_FIND FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !data) return INVALID_FIND_HANDLE;
    std::string p = files::Normalise(pattern);
    std::size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty()) return INVALID_FIND_HANDLE;
    folder = files::Resolve(folder);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return INVALID_FIND_HANDLE;
    auto* h = new FindHandle{dir, name};
    if (!Advance(h, data)) {
        ::closedir(dir);
        delete h;
        return INVALID_FIND_HANDLE;
    }
    g_findHandles.insert(h);
    return h;
}

BOOL FindNextFileA(HANDLE_FIND h, WIN32_FIND_DATAA* data) {
    if (!data || !g_findHandles.count(h)) return FALSE;
    return Advance(h, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE_FIND h) {
    if (!g_findHandles.erase(h)) return FALSE;
    ::closedir(h->dir);
    delete h;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    if (!path) return FALSE;
    std::string resolved = files::Resolve(path);
    struct stat st;
    if (::lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return ::unlink(resolved.c_str()) == 0 ? TRUE : FALSE;
}

namespace files {

std::string Normalise(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = kSeparator;
    return out;
}

std::string Resolve(const std::string& path) {
    std::string p = Normalise(path);
    if (p.empty() || Present(p)) return p;
    std::string out;
    std::size_t pos = 0;
    if (p[0] == '/') {
        out = "/";
        pos = 1;
    }
    for (;;) {
        std::size_t slash = p.find('/', pos);
        if (slash == std::string::npos) slash = p.size();
        std::string_view part(p.data() + pos, slash - pos);
        std::string exact = out + std::string(part);
        if (!part.empty() && !IsDot(part) && !Present(exact)) {
            std::string match = FindEntry(out, part);
            // Nothing matches: the rest of the path is taken as given.
            if (match.empty()) return out + p.substr(pos);
            exact = out + match;
        }
        out = std::move(exact);
        if (slash == p.size()) return out;
        out += '/';
        pos = slash + 1;
    }
}

std::FILE* Open(const std::string& path, const char* mode) {
    if (!mode) return nullptr;
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    bool update = std::strchr(mode, '+') != nullptr;
    if (update) flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    bool writing = mode[0] != 'r' || update;
    if (faults::Check(writing ? faults::Op::FileOpenWrite : faults::Op::FileOpenRead)) {
        errno = EIO;
        return nullptr;
    }
    // A write never goes through a symbolic link at the name to a file that is not ours.
    if (writing) flags |= O_NOFOLLOW;
    // Non-blocking, so that a FIFO under a file's name fails instead of waiting for a peer;
    // only regular files are files here.
    int fd = ::open(Resolve(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

long Length(std::FILE* f) {
    if (!f) return -1;
    long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long length = std::ftell(f);
    if (std::fseek(f, pos, SEEK_SET) != 0) return -1;
    return length;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(Resolve(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(Resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path) {
    std::string p = Resolve(path);
    if (p.empty()) return false;
    for (std::size_t slash = p.find('/', 1); slash != std::string::npos;
         slash = p.find('/', slash + 1))
        ::mkdir(p.substr(0, slash).c_str(), 0777);
    ::mkdir(p.c_str(), 0777);
    return IsDirectory(p);
}

bool WriteAtomically(const std::string& path, const void* data, std::size_t size) {
    AtomicFile file(path);
    if (!file.Get()) return false;
    if (Write(data, 1, size, file.Get()) != size) return false;
    return file.Commit();
}

AtomicFile::AtomicFile(const std::string& path) : path_(Resolve(path)) {
    if (faults::Check(faults::Op::FileOpenWrite)) {
        errno = EIO;
        return;
    }
    const mode_t mode = ModeFor(path_);
    // A cleaner may take a temporary in the moment between its making and its lock: it is then
    // gone (no link left), and another is made.
    for (int attempt = 0; attempt < 3 && !file_; ++attempt) {
        std::string temp = path_ + std::string(kTempSuffix) + std::string(kTempLetters, 'X');
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, mode);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(temp.c_str());
            return;
        }
        temp_ = std::move(temp);
    }
    if (file_) g_failedWrites.erase(file_); // left by an unrelated stream that had this address
}

AtomicFile::~AtomicFile() {
    // The temporary goes while it is still locked, so that no cleaner meets it.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    if (file_) {
        TakeFailedWrite(file_);
        std::fclose(file_);
    }
}

bool AtomicFile::Commit() {
    if (!file_) return false;
    bool ok = !std::ferror(file_);
    if (TakeFailedWrite(file_)) {
        errno = ENOSPC;
        ok = false;
    }
    ok = std::fflush(file_) == 0 && ok;
    ok = ::fsync(::fileno(file_)) == 0 && ok;
    if (ok && faults::Check(faults::Op::FileRename)) {
        errno = EIO;
        ok = false;
    }
    // Renamed while still open, and so locked: a cleaner never takes a finished temporary.
    ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
    const int error = errno;
    if (!ok) ::unlink(temp_.c_str());
    temp_.clear();
    std::fclose(file_);
    file_ = nullptr;
    if (ok) SyncFolder(path_);
    errno = error;
    return ok;
}

void RemoveStaleTemporaries(const std::string& folder,
                            std::initializer_list<std::string_view> names) {
    const std::string resolved = Resolve(folder);
    DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        for (std::string_view name : names) {
            if (IsTemporaryOf(e->d_name, name)) {
                found.emplace_back(e->d_name);
                break;
            }
        }
    }
    for (const std::string& entry : found)
        RemoveIfAbandoned(::dirfd(dir), entry.c_str());
    ::closedir(dir);
}

std::size_t Write(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    if (!f) return 0;
    if (faults::Check(faults::Op::FileWrite)) {
        g_failedWrites.insert(f);
        return 0;
    }
    return std::fwrite(data, size, count, f);
}

std::string ConfigDir() {
    std::string own = Env("VELLIUM_CONFIG_DIR");
    if (!own.empty()) return own;
    return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/vellium";
}

std::string UserDataDir() {
    return XdgFolder("XDG_DATA_HOME", "/.local/share") + "/vellium";
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

} // namespace files
