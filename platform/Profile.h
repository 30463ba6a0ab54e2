// Profile.h - the private profile functions over an ini file found by bare name in the user's
// configuration folder.
//
// Semantics kept from Windows: sections and keys compared without case; values trimmed of
// surrounding blanks (and one pair of enclosing quotes) and cut to the buffer; integers from
// leading digits (an optional sign, then decimal digits; anything else reads 0); the first
// occurrence of a duplicate section or key wins; writes replace or add the key (and the section
// and the file). A write goes to a temporary file renamed into place, so a crash never leaves a
// half-written settings file.
#pragma once

#include "platform/Types.h"

#include <string>

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def, LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

namespace profile {
// Where a bare file name is resolved: $VELLIUM_CONFIG_DIR, else $XDG_CONFIG_HOME/vellium, else
// ~/.config/vellium. A name with a folder is used as given.
std::string ResolvePath(const std::string& file);
} // namespace profile
