// Files.h - files and folders as the system uses them.
//
// File names are compared without case: a lower-cased name from the catalogue finds its file on
// a case-sensitive file system (the exact name first, else the first directory entry that
// matches without case, in each path component). Both '/' and '\' separate folders.
#pragma once

#include "platform/Types.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[260] = {};
};
struct FindHandle;
using HANDLE_FIND = FindHandle*;
inline HANDLE_FIND const INVALID_FIND_HANDLE = nullptr;

// Lists a folder: the pattern is folder + a name with '*' (any run) and '?' (any one character)
// wildcards, as "*.rdr"; the folder is found without case and the name matched without case.
// Entries come in the order the file system gives; "." and ".." are left out; folders carry
// FILE_ATTRIBUTE_DIRECTORY. A missing or unreadable folder, or no match, answers
// INVALID_FIND_HANDLE. A closed handle is refused.
HANDLE_FIND FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE_FIND h, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE_FIND h);
// Deletes a file found without case; a missing file or a folder answers FALSE.
BOOL DeleteFileA(LPCSTR path);

namespace files {

constexpr char kSeparator = '/';

// fopen with the name found without case. Writing modes create the file with the given name's
// last component as given when no match exists; they never follow a symbolic link at the name.
// Only regular files open: a folder or a FIFO answers null (and never blocks). Fault injection:
// FileOpenRead for "r" modes, FileOpenWrite for "w", "a" and "+" modes.
std::FILE* Open(const std::string& path, const char* mode);
// The existing path that matches without case, or the path itself when nothing matches.
std::string Resolve(const std::string& path);
// Length of an open file, -1 on failure; the position is kept.
long Length(std::FILE* f);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
bool MakeDirectories(const std::string& path);
// Compares without case, in ASCII only, so that the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b);
// Turns '\' into '/'.
std::string Normalise(const std::string& path);
// Writes bytes to a temporary file beside `path` and renames it into place; on any failure the
// previous file stays whole and false is answered.
bool WriteAtomically(const std::string& path, const void* data, std::size_t size);

// A file written beside its final place ("name.tmpXXXXXX" in the same folder, with the old
// file's mode) and renamed over it on Commit, so that a crash or a full disk in the middle of
// a write leaves the previous file whole. Only the name itself is replaced: a symbolic link there
// becomes the new file and its target is left alone. The temporary stays locked until it is
// renamed or removed, which tells RemoveStaleTemporaries that its writer is alive. Destroyed
// without Commit, it removes the temporary file and leaves the previous one. On failure errno
// tells why. Fault injection: FileOpenWrite (no temporary file, EIO), FileRename (Commit fails,
// EIO); a failed Write makes Commit fail with ENOSPC.
class AtomicFile {
  public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    std::FILE* Get() const { return file_; } // null when the temporary file could not be made
    // Flushes, syncs and renames; false (and the previous file kept) on any failure, including
    // an earlier failed write.
    bool Commit();

  private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
};
// Removes from `folder` the temporaries that writers of the files `names` (compared without case)
// left when they were killed: regular files named as AtomicFile names them that no live writer
// holds.
void RemoveStaleTemporaries(const std::string& folder,
                            std::initializer_list<std::string_view> names);

// fwrite through the platform's fault injection (a full disk in tests): an injected failure
// writes nothing, answers 0 and makes a later AtomicFile::Commit on that stream fail.
std::size_t Write(const void* data, std::size_t size, std::size_t count, std::FILE* f);

// The user's folders (DESIGN: Linux mappings).
std::string ConfigDir();   // $VELLIUM_CONFIG_DIR | $XDG_CONFIG_HOME/vellium | ~/.config/vellium
std::string UserDataDir(); // $XDG_DATA_HOME/vellium | ~/.local/share/vellium

} // namespace files
