// Settings.h - the one place that knows the keys of Vellium.ini, their defaults and clamps.
#pragma once

#include <string>

namespace settings {

constexpr const char* kFileName = "Vellium.ini";
constexpr const char* kConfiguration = "Configuration";
constexpr const char* kSelectedFiles = "Selected Files";

struct IntSetting {
    const char* key;
    int saverDefault;
    int dialogDefault;
    bool clamped;
    int low, high;
};

extern const IntSetting RandomOrder, HideHand, IgnoreMouse, Delay, Magic, Speed, HandSpeed,
    ResumeDrawing;

struct TextSetting {
    const char* key;
    const char* saverDefault;
    const char* dialogDefault;
    int saverBuffer;  // buffer size of the saver's read (characters kept: one less)
    int dialogBuffer; // buffer size of the dialog's read
};

extern const TextSetting DataPath, Debug, DisplayMode, AllFiles;
// AllFiles: every drawing is shown, or the selection only (any value but Enabled, when the
// selection holds a drawing).
constexpr const char* kAllFilesEnabled = "Enabled";
constexpr const char* kAllFilesDisabled = "Disabled";
// Ours: the web site that the configuration dialog names for more drawings.
extern const TextSetting DrawingsWebsite;

// Reads with the saver's (or the dialog's) default, then clamps.
int ReadInt(const IntSetting& s, bool dialog = false);
std::string ReadText(const TextSetting& s, bool dialog = false);
// Any key of a section, with a default and a buffer size.
std::string ReadKey(const char* section, const std::string& key, const char* def, int bufferSize);
void WriteText(const char* key, const std::string& value);
void WriteInt(const char* key, long long value);
void WriteKey(const char* section, const std::string& key, const std::string& value);

// While one lives, WriteText, WriteInt and WriteKey are kept back, and Commit makes them, in their
// order, with one replacement of the file: all of them, or none and false with errno telling why.
// Destroyed without Commit, it writes nothing.
class WriteBatch {
  public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    bool Commit();
};
// The settings file as writes name it, for messages.
std::string FilePath();

// Ours: a value given on the command line stands in for the file's key of section Configuration
// for the rest of the run (ReadInt and ReadText consult it first: integers from its leading
// digits, text cut to the buffer, the clamps as for the file's). Keys compare without case.
void SetOverride(const char* key, const std::string& value);
// Removes what writers of the settings file that were killed left beside it.
void RemoveStaleTemporaries();
void ResetSettingsGlobals();

} // namespace settings
