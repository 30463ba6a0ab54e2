// DataFolder.h - the data folder, which the drawing library sets and every data file (the debug
// log among them) is named from.
#pragma once

#include <string>

// The data folder, always ending in the folder separator; set by the library's construction.
extern std::string strDataPath;

// The files of the data folder, each strDataPath followed by its name.
constexpr const char* kDrawingPattern = "*.rdr";
constexpr const char* kSplashDrawing = "splash.rdr"; // shown when no drawing is listed
constexpr const char* kDrawnMapFile = "Random.lst";
constexpr const char* kStateFile = "state.dat";
constexpr const char* kDebugLogFile = "debug.txt";
constexpr const char* kPreviewFile = "preview.bmp";
constexpr const char* kHelpPage = "settings.html";
