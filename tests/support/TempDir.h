// TempDir.h - a temporary folder for one test, removed with everything in it at the end.
//
// While it lives, the user's folders point into it: VELLIUM_CONFIG_DIR is Path()/config and
// XDG_DATA_HOME is Path()/data (neither is created), so that the settings file and the user's
// data folder of the code under test never touch the real ones. The previous values come back
// when it is destroyed.
#pragma once

#include <optional>
#include <string>

namespace test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string ConfigDir() const { return File("config"); } // $VELLIUM_CONFIG_DIR
    std::string DataHome() const { return File("data"); }    // $XDG_DATA_HOME
    std::string UserDataDir() const { return File("data/vellium"); }

  private:
    std::string path_;
    std::optional<std::string> oldConfig_, oldData_;
};

// Sets (or with nullopt unsets) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Whole files as bytes. WriteFile makes the missing folders of the path; ReadFile answers ""
// for a file that cannot be read.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

} // namespace test
