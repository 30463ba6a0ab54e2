// Profile.h (Windows) - the real private profile functions; a bare file name lives in the
// Windows folder, as they keep it. What our layer adds: batches of reads (the system's own
// caching is not needed here, so a batch does nothing) and one replacement of several keys.
#pragma once

#include "platform/Types.h"

#include <string>
#include <vector>

namespace profile {
std::string ResolvePath(const std::string& file);

class ReadBatch {
  public:
    ReadBatch();
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
};

struct KeyWrite {
    LPCSTR section, key, value;
};
// The writes in order; false when one fails (the ones before it stay).
bool WriteAll(LPCSTR file, const std::vector<KeyWrite>& writes);
void RemoveStaleTemporaries(LPCSTR file); // the profile functions leave none
void Reset();
} // namespace profile
