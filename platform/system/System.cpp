// System.cpp - the operating-system version, system parameters, components and the opener.
//
// Components exist only in-process: LoadLibraryA finds what was registered under the name and
// nothing else, so no file of the data folder or the library path is ever loaded as code. A
// missing component fails as on Windows, with a null handle.
#include "platform/system/System.h"

#include <algorithm>
#include <chrono>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kDefaultOpener = "xdg-open";
constexpr std::uintptr_t kFirstModule = 0x10001000;
// ShellExecuteA's answers: above 32 is success.
constexpr std::uintptr_t kShellOk = 42;
constexpr std::uintptr_t kShellNoAssociation = 31; // SE_ERR_NOASSOC
constexpr std::uintptr_t kShellFileNotFound = 2;   // SE_ERR_FNF
// How long the opener is watched for a failure before it is left to run.
constexpr std::chrono::milliseconds kOpenerGrace{1500};

struct Component {
    std::string name;
    std::map<std::string, FARPROC> exports;
};

struct Loaded {
    std::string name;
    std::map<std::string, FARPROC> exports;
    int references;
};

DWORD g_platformId = VER_PLATFORM_WIN32_NT;
std::vector<std::pair<UINT, UINT>> g_parameterCalls;
std::vector<Component> g_components;
std::map<std::uintptr_t, Loaded> g_loaded;
std::uintptr_t g_nextModule = kFirstModule;
std::string g_opener = kDefaultOpener;
std::vector<std::vector<std::string>> g_shellCalls;
std::vector<pid_t> g_openers; // started and not yet reaped

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Collects the openers that have ended, so that none stays a zombie for long.
void ReapOpeners(bool wait) {
    std::erase_if(g_openers, [wait](pid_t pid) {
        int status;
        pid_t r = waitpid(pid, &status, wait ? 0 : WNOHANG);
        return r != 0;
    });
}

bool IsFolder(LPCSTR path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

HINSTANCE ShellAnswer(std::uintptr_t v) {
    return reinterpret_cast<HINSTANCE>(v);
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
    *info = OSVERSIONINFOA{};
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    info->dwPlatformId = g_platformId;
    if (g_platformId == VER_PLATFORM_WIN32_NT) {
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        info->dwBuildNumber = 2600;
    } else {
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = 2222;
    }
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT param, void* pv, UINT winIni) {
    // Nothing is written through pv: the system's callers hand a scratch word whose size is
    // theirs to know, and no caller reads it.
    (void)pv, (void)winIni;
    g_parameterCalls.emplace_back(action, param);
    return action == SPI_SCREENSAVERRUNNING || action == SPI_SETSCREENSAVEACTIVE;
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name) return nullptr;
    for (auto& [handle, module] : g_loaded) {
        if (!SameName(module.name, name)) continue;
        ++module.references;
        return reinterpret_cast<HMODULE>(handle);
    }
    auto c = std::find_if(g_components.begin(), g_components.end(),
                          [name](const Component& k) { return SameName(k.name, name); });
    if (c == g_components.end()) return nullptr;
    std::uintptr_t handle = g_nextModule++;
    g_loaded.emplace(handle, Loaded{c->name, c->exports, 1});
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    auto it = g_loaded.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == g_loaded.end()) return nullptr;
    auto e = it->second.exports.find(name);
    return e == it->second.exports.end() ? nullptr : e->second;
}

BOOL FreeLibrary(HMODULE module) {
    auto it = g_loaded.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == g_loaded.end()) return FALSE;
    if (--it->second.references == 0) g_loaded.erase(it);
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, int show) {
    // The opener takes one document and shows it its own way: no parameters, no window state.
    (void)hwnd, (void)params, (void)show;
    ReapOpeners(false);
    if (verb && *verb && !SameName(verb, "open")) return ShellAnswer(kShellNoAssociation);
    if (!file || !*file) return ShellAnswer(kShellFileNotFound);

    std::string program = g_opener;
    std::string document = file;
    g_shellCalls.push_back({program, document});

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ShellAnswer(kShellNoAssociation);
    if (IsFolder(dir)) posix_spawn_file_actions_addchdir_np(&actions, dir);
    char* argv[] = {program.data(), document.data(), nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return ShellAnswer(kShellNoAssociation);
    // An opener that finds no program for the document gives up at once; one that goes on showing
    // it is left running.
    const auto giveUp = std::chrono::steady_clock::now() + kOpenerGrace;
    do {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return ShellAnswer(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kShellOk
                                                                             : kShellNoAssociation);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < giveUp);
    g_openers.push_back(pid);
    return ShellAnswer(kShellOk);
}

namespace sys {

void SetPlatformId(DWORD id) {
    g_platformId = id;
}

void RegisterModule(const std::string& name, std::map<std::string, FARPROC> exports) {
    UnregisterModule(name);
    g_components.push_back(Component{name, std::move(exports)});
}

void UnregisterModule(const std::string& name) {
    std::erase_if(g_components, [&](const Component& c) { return SameName(c.name, name); });
}

int LoadedModules() {
    return int(g_loaded.size());
}

const std::vector<std::pair<UINT, UINT>>& ParameterCalls() {
    return g_parameterCalls;
}

void SetOpener(const std::string& program) {
    g_opener = program;
}

const std::vector<std::vector<std::string>>& ShellCalls() {
    return g_shellCalls;
}

void WaitForOpeners() {
    ReapOpeners(true);
}

void Reset() {
    g_platformId = VER_PLATFORM_WIN32_NT;
    g_parameterCalls.clear();
    g_components.clear();
    g_loaded.clear();
    g_nextModule = kFirstModule;
    g_opener = kDefaultOpener;
    g_shellCalls.clear();
    ReapOpeners(false);
}

} // namespace sys
