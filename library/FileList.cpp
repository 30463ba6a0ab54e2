// FileList.cpp - the drawing catalogue: the data folder, the drawing files and the selection.
//
// Names are kept lower-cased (ASCII only: bytes of UTF-8 sequences pass unchanged) and found
// again on a case-sensitive file system by the platform's case-insensitive open. Where files
// differ only in case (Tree.rdr beside tree.rdr), the lower-cased name would find one of them
// only: that one is listed lower-cased, the others as the file system spells them, so that each
// name finds its own file and the drawn map holds one record per file.
#include "library/FileList.h"

#include "base/Globals.h"
#include "base/Settings.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/Profile.h"

#include <cstring>
#include <unordered_map>

#define LIBRARY_GLOBALS(X) X(CFileList*, pFileList, nullptr)
LIBRARY_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

constexpr int kDrawKeyBuffer = 64;

std::string DrawKey(std::size_t i) {
    return "Draw" + std::to_string(i);
}

} // namespace

std::string ToLowerName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

CFileList::CFileList() {
    // The construction's many reads of the settings file are one reading of it.
    profile::ReadBatch batch;
    crt::srand(unsigned(clk::Seconds()));
    ReadDataPath();
    // A writer killed in the middle of a save leaves its temporary behind: these are the files
    // that the saver writes into the data folder.
    files::RemoveStaleTemporaries(strDataPath, {kDrawnMapFile, kStateFile, kDebugLogFile});
    settings::RemoveStaleTemporaries();
    ReadSelectedFiles();
    ScanDrawingFiles();
    if (settings::ReadText(settings::AllFiles) != settings::kAllFilesEnabled &&
        !SelectedFiles.empty()) {
        pCurrentList = &SelectedFiles;
        bAllFiles = false;
    } else {
        pCurrentList = &AvailableFiles;
        bAllFiles = true;
    }
    CreateDrawnArray();
}

CFileList::~CFileList() {
    if (DrawnArray) ArchiveDrawnArray(*DrawnArray, true);
    delete DrawnArray;
    DrawnArray = nullptr;
}

std::string DataFolderFromSettings() {
    std::string path = files::Normalise(settings::ReadText(settings::DataPath));
    if (path.empty()) {
        // Filling the user's data folder with the shipped drawings is the host's business.
        path = files::UserDataDir();
        files::MakeDirectories(path);
    }
    if (path.empty() || path.back() != files::kSeparator) path += files::kSeparator;
    return path;
}

void CFileList::ReadDataPath() {
    strDataPath = DataFolderFromSettings();
}

void CFileList::ReadSelectedFiles() {
    SelectedFiles.clear();
    for (std::size_t i = 1;; ++i) {
        const std::string name =
            settings::ReadKey(settings::kSelectedFiles, DrawKey(i), "", kDrawKeyBuffer);
        if (name.empty() || !FileExists(strDataPath, name)) break;
        SelectedFiles.push_back(CatalogueName(strDataPath, name));
    }
}

void CFileList::ScanDrawingFiles() {
    AvailableFiles.clear();
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE_FIND find = FindFirstFileA((strDataPath + kDrawingPattern).c_str(), &data);
    if (find == INVALID_FIND_HANDLE) return;
    do {
        names.emplace_back(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
    } while (FindNextFileA(find, &data));
    FindClose(find);
    // The entry that each lower-cased name finds: the one spelled so, else the first that the
    // folder lists, as the case-insensitive open finds it. The splash file is no drawing of the
    // list and takes no name from one.
    std::unordered_map<std::string, std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == kSplashDrawing) continue;
        std::string lower = ToLowerName(names[i]);
        const bool exact = lower == names[i];
        auto [at, added] = found.try_emplace(std::move(lower), i);
        if (!added && exact) at->second = i;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name == kSplashDrawing || !FileExists(strDataPath, name)) continue;
        std::string lower = ToLowerName(name);
        AvailableFiles.push_back(found[lower] == i ? std::move(lower) : name);
    }
}

std::string CatalogueName(const std::string& folder, const std::string& name) {
    std::string lower = ToLowerName(name);
    if (lower == name || files::Resolve(folder + lower) == files::Resolve(folder + name))
        return lower;
    return name;
}

bool CFileList::FileExists(const std::string& folder, const std::string& name) {
    std::FILE* f = files::Open(folder + name, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void CFileList::WriteSelectedFiles(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        settings::WriteKey(settings::kSelectedFiles, DrawKey(i + 1), names[i]);
    settings::WriteKey(settings::kSelectedFiles, DrawKey(names.size() + 1), "");
}

void ResetLibraryGlobals() {
    if (pFileList) {
        // A reset is no teardown: the drawn map is dropped, not stored.
        delete pFileList->DrawnArray;
        pFileList->DrawnArray = nullptr;
        delete pFileList;
    }
    LIBRARY_GLOBALS(VELLIUM_RESET_GLOBAL)
    strDataPath.clear();
}
