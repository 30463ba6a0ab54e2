// FileList.cpp - the drawing catalogue: the data folder, the drawing files and the selection.
#include "library/FileList.h"

std::string strDataPath;
CFileList* pFileList = nullptr;

CFileList::CFileList() {}

CFileList::~CFileList() { delete DrawnArray; }

void CFileList::ReadDataPath() {}

void CFileList::ReadSelectedFiles() { SelectedFiles.clear(); }

void CFileList::ScanDrawingFiles() { AvailableFiles.clear(); }

bool CFileList::FileExists(const std::string& folder, const std::string& name) {
    (void)folder, (void)name;
    return false;
}

void CFileList::WriteSelectedFiles(const std::vector<std::string>& names) { (void)names; }

void ResetLibraryGlobals() {
    strDataPath.clear();
    pFileList = nullptr;
}
