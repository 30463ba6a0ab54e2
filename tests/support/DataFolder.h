// DataFolder.h - a temporary data folder that the settings file names, for tests of the drawing
// library and the drawing state.
//
// It lives in its own TempDir, so the settings file and the user's data folder are private too.
// The settings file holds [Configuration] DataPath=<folder> followed by the given lines.
#pragma once

#include "tests/support/TempDir.h"

#include <string>

namespace test {

class DataFolder {
  public:
    explicit DataFolder(const std::string& configuration = "", const std::string& rest = "");

    // The data folder, ending in '/'.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }
    void Put(const std::string& name, const std::string& bytes) const;
    std::string Get(const std::string& name) const;
    bool Has(const std::string& name) const;

    // Rewrites the settings file: the DataPath line, `configuration` lines of [Configuration],
    // then `rest` (further sections) as it stands.
    void Settings(const std::string& configuration, const std::string& rest = "") const;
    // Writes a settings file without any DataPath line.
    void RawSettings(const std::string& ini) const;

    // debug.txt of the data folder with its carriage returns taken out.
    std::string Log() const;

    TempDir tmp;

  private:
    std::string path_;
};

} // namespace test
