// PictureDialogs.h - what `vellium --add-pictures` shows: a chooser of the user's pictures and
// one window of progress while they are traced into drawings.
//
// The display backend provides them its own way (Qt: a file dialog and a progress dialog); the
// stand-in without a display (platform/backends/headless/HeadlessPictures.h) chooses nothing and
// tells the progress on standard error. Every call comes from the program's main thread; the
// tracing runs beside it and the caller hands the progress over as it goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace backend {

class PictureProgress {
  public:
    virtual ~PictureProgress() = default;
    // `done` of `total` pictures are finished; `now` names the ones being traced. Called often
    // (several times a second while the tracing runs): it keeps the window alive and shows only
    // what changed. Answers false once the user has asked to stop.
    virtual bool Update(int done, int total, const std::string& now) = 0;
    // The end: `lines` tell what became of each picture (the failures first); `allWorked` is
    // false when any picture gave no drawing. A window stays until the user has read it.
    virtual void Finish(const std::vector<std::string>& lines, bool allWorked) = 0;
};

class PictureDialogs {
  public:
    virtual ~PictureDialogs() = default;
    // The pictures the user chose (PNG and JPEG, several at once), or none when cancelled or
    // when nothing can be shown.
    virtual std::vector<std::string> ChoosePictures() = 0;
    // The progress window for `total` pictures, open from now until it is destroyed.
    virtual std::unique_ptr<PictureProgress> ShowProgress(int total) = 0;
};

} // namespace backend
