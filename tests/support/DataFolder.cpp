/*
 * Gives a test a temporary data folder and a settings file whose DataPath line points at it, with
 * reads and writes going by names inside that folder.
 */
#include "tests/support/DataFolder.h"

#include <algorithm>
#include <filesystem>

namespace test {

// tmp is declared before path_, so it already exists when path_ is built from it.
DataFolder::DataFolder(const std::string& configuration, const std::string& rest)
    : path_(tmp.File("art/")) {
    std::filesystem::create_directories(path_);
    Settings(configuration, rest);
}

void DataFolder::Put(const std::string& name, const std::string& bytes) const {
    WriteFile(File(name), bytes);
}

std::string DataFolder::Get(const std::string& name) const {
    return ReadFile(File(name));
}

bool DataFolder::Has(const std::string& name) const {
    return std::filesystem::exists(File(name));
}

void DataFolder::Settings(const std::string& configuration, const std::string& rest) const {
    // configuration lands inside the [Configuration] section, so it needs no header of its own,
    // but it must end in a newline or the start of rest would join its last line.
    RawSettings("[Configuration]\nDataPath=" + path_ + "\n" + configuration + rest);
}

void DataFolder::RawSettings(const std::string& ini) const {
    WriteFile(tmp.ConfigDir() + "/Vellium.ini", ini);
}

std::string DataFolder::Log() const {
    std::string log = Get("debug.txt");
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
    return log;
}

} // namespace test
