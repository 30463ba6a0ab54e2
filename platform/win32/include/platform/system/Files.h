// Files.h (Windows) - files and folders as the system uses them, over the C runtime and the
// real FindFirstFileA, FindNextFileA, FindClose and DeleteFileA. The file system compares names
// without case itself; '\' separates folders, and '/' is taken alike.
#pragma once

#include "platform/Types.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// Our layer names the search handle apart from other handles.
using HANDLE_FIND = HANDLE;
inline const HANDLE_FIND INVALID_FIND_HANDLE = INVALID_HANDLE_VALUE;

namespace files {

constexpr char kSeparator = '\\';

// fopen; only regular files open (a folder answers null).
std::FILE* Open(const std::string& path, const char* mode);
std::string Resolve(const std::string& path); // the path itself: names match without case
long Length(std::FILE* f);                    // -1 on failure; the position is kept
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
bool MakeDirectories(const std::string& path);
bool EqualNoCase(std::string_view a, std::string_view b); // ASCII only
std::string Normalise(const std::string& path);           // turns '/' into '\'
// Writes bytes to a temporary file beside `path` and renames it into place; on any failure the
// previous file stays whole and false is answered.
bool WriteAtomically(const std::string& path, const void* data, std::size_t size);

// A file written beside its final place ("name.tmpXXXXXX") and renamed over it on Commit
// (MoveFileExA, written through), so that a crash or a full disk in the middle of a write leaves
// the previous file whole. Destroyed without Commit, it removes the temporary file.
class AtomicFile {
  public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    std::FILE* Get() const { return file_; }
    bool Commit();

  private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    friend std::size_t Write(const void*, std::size_t, std::size_t, std::FILE*);
};
// Removes from `folder` the temporaries that writers of the files `names` left when they were
// killed: Windows keeps a file open for writing from being deleted, so a live writer's stays.
void RemoveStaleTemporaries(const std::string& folder,
                            std::initializer_list<std::string_view> names);

// fwrite; a short write makes a later AtomicFile::Commit on that stream fail.
std::size_t Write(const void* data, std::size_t size, std::size_t count, std::FILE* f);

// The data folder for an empty DataPath: the folder of the saver's own file, where the package
// puts the drawings beside it.
std::string UserDataDir();
std::string ConfigDir(); // the Windows folder, where the profile functions keep a bare name

} // namespace files
