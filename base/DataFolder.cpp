// DataFolder.cpp - the data folder's global, below every subsystem that names a data file.
#include "base/DataFolder.h"

std::string strDataPath;
