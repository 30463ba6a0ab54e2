#include "fuzz/FuzzSupport.h"

#include "host/Run.h"
#include "platform/graphics/Pixels.h"
#include "playback/Driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace fuzz {
namespace {

// The run of the input in hand.
std::unique_ptr<host::Run> g_run;

constexpr const char* kRootPrefix = "vellium-fuzz-";

// $TMPDIR when set; else /dev/shm when there is one, since every input writes files; else /tmp.
std::filesystem::path ScratchParent() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
}

// A crash ends the process without its exit handlers: the folders of this user's processes that
// are gone are removed by the next one. Folders are named after their process:
// vellium-fuzz-<pid>-<random>.
void RemoveStaleRoots(const std::filesystem::path& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kRootPrefix, 0) != 0) continue;
        const std::size_t start = std::strlen(kRootPrefix);
        // For "vellium-fuzz-1234-Ab3xYz" start is 13 and the next dash is at 17, so four
        // characters, "1234", are taken.
        const std::string pid = name.substr(start, name.find('-', start) - start);
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Signal 0 delivers nothing and only tests for the process. ESRCH alone means that it is
        // gone; EPERM means that it lives under another user, so its folder stays.
        if (::kill(pid_t(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void RemoveRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
}

// Low byte first whatever the host's order: 0x300 goes out as 00 03. Higher bits are dropped, so
// 70000 becomes 4464.
void PutU16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

} // namespace

// Reports errno, so a caller whose error came as an error_code has to copy it there first, as Root
// does.
void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

const std::string& Root() {
    static const std::string root = [] {
        const std::filesystem::path parent = ScratchParent();
        RemoveStaleRoots(parent);
        // Private to this process (mkdtemp makes it for its owner alone), whoever else fuzzes on
        // the machine.
        std::string path =
            (parent / (kRootPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!::mkdtemp(path.data())) Fail("cannot make a scratch folder in " + parent.string());
        std::error_code error;
        if (!std::filesystem::create_directory(path + "/data", error)) {
            errno = error.value();
            Fail("cannot make " + path + "/data");
        }
        ::setenv("VELLIUM_CONFIG_DIR", (path + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path + "/home").c_str(), 1);
        return path;
    }();
    // Registered after root is built, so that at exit RemoveRoot runs before the string is
    // destroyed. A Fail inside the initialiser exits before this point, and RemoveRoot never
    // re-enters an unfinished Root.
    static const bool removed = std::atexit(RemoveRoot) == 0;
    (void)removed;
    return root;
}

std::string DataPath() {
    return Root() + "/data/";
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only fail to reach the disk here.
    return std::fclose(f) == 0 && written;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

void WriteSettings(const std::string& configuration) {
    std::filesystem::create_directories(Root() + "/config");
    WriteFile(Root() + "/config/Vellium.ini",
              "[Configuration]\nDataPath=" + DataPath() + "\n" + configuration);
}

HWND NewRun(int width, int height, int bits, const Settings& settings) {
    g_run.reset();
    WriteSettings();
    host::RunOptions options;
    options.settings = settings;
    options.dataPath = DataPath();
    options.mode = host::RunMode{width, height, bits};
    g_run = std::make_unique<host::Run>(options);
    return g_run->Window();
}

void TickToEnd(std::size_t limit) {
    for (std::size_t i = 0; i < limit; ++i) {
        g_run->Tick();
        if (drawState == DS_PAUSING || drawState == DS_IDLE) return;
    }
    std::fprintf(stderr, "the drawing did not end within %zu ticks\n", limit);
    __builtin_trap();
}

void EndRun() {
    g_run.reset();
}

std::string RenderFile(int width, int height, const std::string& commands) {
    std::string out;
    PutU16(out, 0x0031);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, unsigned(width));
    PutU16(out, unsigned(height));
    out.append(8, '\0');
    PutU16(out, 0x300);
    PutU16(out, 256);
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = px::CubeEntry(i);
        out += char(e.peRed);
        out += char(e.peGreen);
        out += char(e.peBlue);
        out += '\0';
    }
    out.append(4, '\0');
    return out + commands;
}

} // namespace fuzz
