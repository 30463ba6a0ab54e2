#include "app/FirstRun.h"

#include "base/DataFolder.h"
#include "base/Settings.h"
#include "platform/system/Files.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace app {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
    // The cast matters: tolower does not accept the negative values that a signed char gives for
    // bytes above 127.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsDrawing(const fs::path& file) {
    return Lower(file.extension().string()) == ".rdr";
}

// Only what the saver reads: whatever else lies in a shipped folder stays out of every user's.
bool SaverReads(const fs::path& file) {
    const std::string name = file.filename().string();
    return IsDrawing(file) || name == kPreviewFile || name == kHelpPage;
}

bool HoldsDrawings(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsDrawing(it->path()) && it->is_regular_file(ec)) return true;
    }
    return false;
}

fs::path ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// The source tree of a program run from its build folder, as the build's CMakeCache.txt names
// it; empty elsewhere. So a build finds data/ without a path of the build machine in it.
fs::path SourceTreeOfBuild(const fs::path& programFolder) {
    std::ifstream cache(programFolder / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0) return fs::path(line.substr(key.size()));
    return fs::path();
}

} // namespace

std::string ShippedDataFolder() {
    const fs::path program = ProgramFolder();
    if (program.empty()) return std::string();
    std::vector<fs::path> candidates = {program / ".." / "share" / "vellium"};
    if (const fs::path source = SourceTreeOfBuild(program); !source.empty())
        candidates.push_back(source / "data");
    for (const fs::path& candidate : candidates) {
        if (HoldsDrawings(candidate)) return fs::weakly_canonical(candidate).string();
    }
    return std::string();
}

int FillUserDataFolder() {
    return FillUserDataFolder(ShippedDataFolder());
}

int FillUserDataFolder(const std::string& shipped) {
    if (!settings::ReadText(settings::DataPath).empty()) return 0;
    const fs::path user = files::UserDataDir();
    if (HoldsDrawings(user)) return 0;
    if (shipped.empty() || !files::MakeDirectories(user.string())) return 0;
    int copied = 0;
    std::error_code ec;
    for (fs::directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code for each file, since an error left in ec would end the loop and skip the
        // remaining files.
        std::error_code one;
        if (!SaverReads(it->path()) || !it->is_regular_file(one)) continue;
        const fs::path to = user / it->path().filename();
        // A file already there is kept, even if it differs from the shipped one, and is not
        // counted.
        if (fs::exists(to, one)) continue;
        if (fs::copy_file(it->path(), to, fs::copy_options::skip_existing, one)) ++copied;
    }
    return copied;
}

} // namespace app
