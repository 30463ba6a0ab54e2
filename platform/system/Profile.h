// Profile.h - the private profile functions over an ini file found by bare name in the user's
// configuration folder.
//
// Semantics kept from Windows: sections and keys compared without case (ASCII); lines end in
// LF, CRLF or CR (or nothing, at the end); lines whose first non-blank is ';' are comments;
// a value is the text after the first '=' with surrounding blanks (spaces, tabs) removed, and
// one pair of enclosing quotes (double or single); it is cut to the buffer (size - 1
// characters, always terminated, an embedded NUL ends it) and the answer is the number of
// characters copied. A missing file, section or key gives the default (null: "", trailing
// blanks dropped); a file that cannot be read counts as missing. The first occurrence of a
// duplicate section or key wins. A null section or key reads the default: listing names is not
// offered, nothing uses it.
//
// Integers: optional blanks, an optional sign, then decimal digits, wrapping modulo 2^32 as the
// Windows function does; a value that does not start with a digit (an empty one too) reads 0.
//
// Writes replace the value of the key's first occurrence (the text up to its '=' and every
// other line kept byte for byte), or add the key after the last non-blank line of its
// section, or add the section (after a blank line) at the end of the file, creating the file
// and its folder. Added lines use the file's own line end (LF for a new file). A write goes to
// a temporary file renamed into place, so a crash never leaves a half-written settings file;
// on failure the previous file stays whole and FALSE is answered. A null value deletes the
// key, a null key the section. A section, key or value holding a line break is refused. Only the
// name is replaced: a symbolic link there is followed only to a settings file of the user's own
// (a regular file they own named "*.ini"); any other link becomes the new file and its target is
// left alone. A failed write leaves errno telling why.
// A file above 4 MiB is not a settings file: reads see its first 4 MiB, writes refuse it.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <string>
#include <vector>

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def, LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

namespace profile {
// Where a bare file name is resolved: $VELLIUM_CONFIG_DIR, else $XDG_CONFIG_HOME/vellium, else
// ~/.config/vellium. A name with a folder is used as given.
std::string ResolvePath(const std::string& file);

// While one lives, the reads of a file share one reading of it, the first read's, as if they were
// made in the same instant; a write makes the next read read afresh. Batches nest.
class ReadBatch {
  public:
    ReadBatch();
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
};
// How many times a settings file has been read and parsed (tests).
std::size_t Parses();

// Writes made in order as WritePrivateProfileStringA makes them, and the file replaced once: all
// of them or, answering false, none.
struct KeyWrite {
    LPCSTR section, key, value;
};
bool WriteAll(LPCSTR file, const std::vector<KeyWrite>& writes);

// Removes what writers of the file that were killed left beside it (files::RemoveStaleTemporaries),
// beside the target of a followed link too.
void RemoveStaleTemporaries(LPCSTR file);

void Reset();
} // namespace profile
