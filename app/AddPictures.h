// AddPictures.h - `vellium --add-pictures [FILE...]`: the user's own pictures traced into drawings
// of the data folder, which the saver shows from its next start on.
//
// Without files a chooser asks for them (that needs a display). The pictures are traced side by
// side, one per core, with one window of progress (on standard error without a display). Each
// drawing is named after its picture ("My Cat.jpg" becomes my-cat.rdr, then my-cat-2.rdr, ...)
// and never replaces a file; it appears in the folder only once it is whole. When the saver shows
// only the user's selection, the new drawings join it. A picture that cannot be read or traced is
// told at the end and spoils none of the others.
#pragma once

#include "platform/backends/Backends.h"
#include "platform/backends/PictureDialogs.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace app {

// The render file of one picture, or why there is none (empty when it worked). Every drawing of
// --add-pictures is made here; it may run on several threads at once.
std::string TracePicture(const std::string& picture, std::string* bytes);
// How the pictures become drawings: TracePicture, or a stand-in in tests.
using PictureTracer = std::function<std::string(const std::string& picture, std::string* bytes)>;

// The base of a drawing's name for `picture`: its file name without the extension, in lower case
// ASCII letters and digits joined by '-' (the accented letters of Latin-1 by their plain ones),
// at most kMaxStem characters; "picture" when nothing is left. The saver reads a selected name of
// at most 63 characters, and this leaves room for
// ".rdr" and a number.
constexpr std::size_t kMaxStem = 48;
std::string DrawingStem(const std::string& picture);
// The first of stem.rdr, stem-2.rdr, stem-3.rdr, ... that no file of `folder` has (compared
// without case) and that is not in `taken`; splash.rdr is never taken, as the saver keeps it
// apart. Empty when none up to stem-9999.rdr is free.
std::string FreeDrawingName(const std::string& stem, const std::string& folder,
                            const std::set<std::string>& taken);

// What became of one picture.
struct PictureResult {
    std::string picture;
    std::string drawing; // the file name in the data folder; empty when none was made
    std::string problem; // why not
};

// Traces `pictures` into `folder` (ending in the separator) with up to `threads` at once,
// telling `progress` as it goes; the results in the pictures' order. When the user stops, the
// pictures not finished by then give no drawing.
std::vector<PictureResult> TracePictures(const std::vector<std::string>& pictures,
                                         const std::string& folder,
                                         backend::PictureProgress& progress, unsigned threads,
                                         const PictureTracer& tracer = TracePicture);

// Makes `names` (new drawings of the data folder) part of what the saver shows. All files are
// shown unless the settings say AllFiles is not "Enabled" and the selection is not empty; then
// the names go into the selection after its last entry that the saver reads (a vanished file
// ends what it reads), and the entries after that follow them. False when the settings file
// could not be written.
bool SelectDrawings(const std::vector<std::string>& names);

// The whole of --add-pictures with these dialogs: `files` named on the command line, or the
// chooser's. Answers the exit status: 0 when every picture became a drawing.
int AddPictures(std::vector<std::string> files, backend::PictureDialogs& dialogs,
                const PictureTracer& tracer = TracePicture);

// Whether the command line asks for --add-pictures (one dash or two), and not for the help.
bool AsksToAddPictures(const std::vector<std::string>& args);
// The program's --add-pictures: the pictures are the other arguments (after "--" any name is a
// picture); the dialogs come from the backend that `entry` makes (null: no display, the stand-in
// on standard error). argc and argv go to the backend as the saver's do.
int AddPicturesMain(const std::vector<std::string>& args, const backend::Entry* entry, int& argc,
                    char** argv);
const char* AddPicturesUsage();

} // namespace app
