// TraceBatch.h - many pictures traced at once into one folder, side by side on the machine's
// cores: the job of rdr trace with several pictures and of the saver's own "add pictures".
//
// Each drawing is named after its picture (its file name with .rdr for its extension; a name
// that two pictures would share gets -2, -3, ... before the extension). A picture that cannot
// be read or a drawing that cannot be written is told in its own item and spoils none of the
// others.
#pragma once

#include "tools/trace/Trace.h"

#include <functional>
#include <string>
#include <vector>

namespace trace {

struct BatchItem {
    std::string picture; // as given
    std::string output;  // the drawing's path
    std::string error;   // "" when the drawing was written
    int width = 0, height = 0, strokes = 0;
    double seconds = 0; // replay time at the options' pace settings
};

// The drawing's file name for each picture, in order.
std::vector<std::string> BatchNames(const std::vector<std::string>& pictures);

// Traces every picture into `folder` on up to `threads` threads (0: one per core). `progress`,
// when given, is called after each picture with the item, how many are done and how many there
// are, one call at a time (from the worker that finished it). Answers the items in the order
// of the pictures.
std::vector<BatchItem>
TraceBatch(const std::vector<std::string>& pictures, const std::string& folder,
           const TraceOptions& options, int threads = 0,
           const std::function<void(const BatchItem&, int done, int total)>& progress = {});

} // namespace trace
