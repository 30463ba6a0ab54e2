// DataFolder.h - the data folder, which the drawing library sets and every data file (the debug
// log among them) is named from.
#pragma once

#include <string>

// The data folder, always ending in the folder separator; set by the library's construction.
extern std::string strDataPath;
