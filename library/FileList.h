// FileList.h - the drawing library: the data folder, the drawing files, the user's selection, the
// drawn map (Random.lst) and the choice of the next drawing.
#pragma once

#include "base/DataFolder.h"
#include "platform/Types.h"

#include <cstdio>
#include <string>
#include <vector>

// The data folder that the DataPath setting names, ending in the separator; an empty setting
// names the user's data folder, which is created when missing.
std::string DataFolderFromSettings();

class CDrawn {
  public:
    CDrawn() = default;
    CDrawn(std::string path, BOOL drawn) : strPath(std::move(path)), bDrawn(drawn) {}
    virtual ~CDrawn() = default;
    static const char* ClassName() { return "CDrawn"; }
    std::string strPath;
    BOOL bDrawn = FALSE;
};

class CFileList {
  public:
    CFileList();
    ~CFileList();
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    void ReadDataPath();
    void ReadSelectedFiles();
    void ScanDrawingFiles();
    static bool FileExists(const std::string& folder, const std::string& name);
    static void WriteSelectedFiles(const std::vector<std::string>& names);

    // The drawn map and the drawing order.
    void CreateDrawnArray();
    bool ArchiveDrawnArray(std::vector<CDrawn>& array, bool store);
    std::string GetNextDrawing(bool random);
    void SetRenderIndex(std::string& path);
    void ClearIfAllDrawn();
    void SetDrawn(const std::string& name, bool value);
    bool IsDrawn(int index) const;
    void DumpDrawnMap();

    std::vector<std::string>* pCurrentList = &AvailableFiles;
    std::vector<std::string> AvailableFiles;
    std::vector<std::string> SelectedFiles;
    std::string strLastDrawing;
    LONG RenderIndex = -1;
    bool bAllFiles = true;
    std::vector<CDrawn>* DrawnArray = nullptr;
};

// The one library of the process, or null.
extern CFileList* pFileList;

// Random.lst over an open file. Reading answers false and leaves `array` unchanged when the bytes
// end before the records they announce; no more is allocated than the file's length can hold.
// Wide-character names come back as UTF-8. Writing answers false when a write fails.
bool ReadDrawnMap(std::FILE* file, std::vector<CDrawn>& array);
bool WriteDrawnMap(std::FILE* file, const std::vector<CDrawn>& array);

// ASCII lower case: bytes outside A to Z (UTF-8 sequences among them) are kept as they are.
std::string ToLowerName(std::string name);
// How the library names a file of `folder` (or a path, with an empty folder): lower-cased when
// that finds the same file as the name as given, else as given (a file that differs from
// another only in case).
std::string CatalogueName(const std::string& folder, const std::string& name);

void ResetLibraryGlobals();
