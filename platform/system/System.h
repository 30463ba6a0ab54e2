// System.h - system services: the operating-system version, system parameters, loadable
// components and the shell's opener.
//
// The platform is of the NT family; tests can pretend to be of the 9x family and provide
// components in-process under a name, which LoadLibraryA then finds before any file.
#pragma once

#include "platform/Types.h"

#include <map>
#include <string>
#include <vector>

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    // The caller sets sizeof, as Windows requires: a structure left as it comes is refused.
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
    char szCSDVersion[128] = {};
};
BOOL GetVersionExA(OSVERSIONINFOA* info);

constexpr UINT SPI_SETSCREENSAVEACTIVE = 17;
constexpr UINT SPI_SCREENSAVERRUNNING = 97;
BOOL SystemParametersInfoA(UINT action, UINT param, void* pv, UINT winIni);

using FARPROC = void (*)();
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Opens a document with the desktop's opener (xdg-open), started without a shell: the file name
// reaches it as one argument, whatever characters it holds, and the opener runs in `dir` when
// that folder exists. Only the verb "open" (or none) is known; `params` and `show` are not passed
// on. Answers a value above 32 when the opener was started and did not fail within a moment;
// one still running then is not waited for.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, int show);

namespace sys {
void SetPlatformId(DWORD id); // tests: VER_PLATFORM_WIN32_WINDOWS for the 9x family
// In-process components for LoadLibraryA, by name compared without case. They are the only
// components: a name nothing was registered under fails to load.
void RegisterModule(const std::string& name, std::map<std::string, FARPROC> exports);
void UnregisterModule(const std::string& name);
int LoadedModules(); // components currently loaded (tests)
// The SystemParametersInfoA calls made (action, param), for tests.
const std::vector<std::pair<UINT, UINT>>& ParameterCalls();
// The ShellExecuteA calls made: program and arguments; the opener program can be replaced.
void SetOpener(const std::string& program);
const std::vector<std::vector<std::string>>& ShellCalls();
// Waits until every opener started so far has ended (tests read what the opener did).
void WaitForOpeners();
void Reset();
} // namespace sys
