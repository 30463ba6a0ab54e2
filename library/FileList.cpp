// FileList.cpp - the drawing catalogue: the data folder, the drawing files and the selection.
//
// Names are kept lower-cased (ASCII only: bytes of UTF-8 sequences pass unchanged) and found
// again on a case-sensitive file system by the platform's case-insensitive open.
#include "library/FileList.h"

#include "config/Settings.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <cstring>

std::string strDataPath;
CFileList* pFileList = nullptr;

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
    crt::srand(unsigned(clk::Seconds()));
    ReadDataPath();
    ReadSelectedFiles();
    ScanDrawingFiles();
    if (settings::ReadText(settings::AllFiles) != "Enabled" && !SelectedFiles.empty()) {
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

void CFileList::ReadDataPath() { strDataPath = DataFolderFromSettings(); }

void CFileList::ReadSelectedFiles() {
    SelectedFiles.clear();
    for (std::size_t i = 1;; ++i) {
        const std::string name =
            settings::ReadKey(settings::kSelectedFiles, DrawKey(i), "", kDrawKeyBuffer);
        if (name.empty() || !FileExists(strDataPath, name)) break;
        SelectedFiles.push_back(ToLowerName(name));
    }
}

void CFileList::ScanDrawingFiles() {
    AvailableFiles.clear();
    WIN32_FIND_DATAA data;
    HANDLE_FIND find = FindFirstFileA((strDataPath + "*.rdr").c_str(), &data);
    if (find == INVALID_FIND_HANDLE) return;
    do {
        const std::string name(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
        if (name == "splash.rdr" || !FileExists(strDataPath, name)) continue;
        AvailableFiles.push_back(ToLowerName(name));
    } while (FindNextFileA(find, &data));
    FindClose(find);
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
        pFileList = nullptr;
    }
    strDataPath.clear();
}
