// DrawnMap.cpp - the drawn map (Random.lst) and the choice of the next drawing.
#include "library/FileList.h"

void CFileList::CreateDrawnArray() {}

bool CFileList::ArchiveDrawnArray(std::vector<CDrawn>& array, bool store) {
    (void)array, (void)store;
    return false;
}

std::string CFileList::GetNextDrawing(bool random) {
    (void)random;
    return strDataPath + "splash.rdr";
}

void CFileList::SetRenderIndex(std::string& path) { (void)path; }

void CFileList::ClearIfAllDrawn() {}

void CFileList::SetDrawn(const std::string& name, bool value) { (void)name, (void)value; }

bool CFileList::IsDrawn(int index) const {
    (void)index;
    return false;
}

void CFileList::DumpDrawnMap() {}
