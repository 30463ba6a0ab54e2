/*
 * Gives a test its own folder and puts the environment back afterwards. Get and Put carry a
 * variable as an optional, so one that was unset is unset again rather than left empty. Each
 * object restores the values it found when it was made, so overlapping ones must end in reverse
 * order.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {
namespace {

std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void Put(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TempDir::TempDir() : oldConfig_(Get("VELLIUM_CONFIG_DIR")), oldData_(Get("XDG_DATA_HOME")) {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vellium-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
    ::setenv("VELLIUM_CONFIG_DIR", ConfigDir().c_str(), 1);
    ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
}

TempDir::~TempDir() {
    Put("VELLIUM_CONFIG_DIR", oldConfig_);
    Put("XDG_DATA_HOME", oldData_);
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name), old_(Get(name)) {
    Put(name, value);
}

ScopedEnv::~ScopedEnv() {
    Put(name_, old_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace test
