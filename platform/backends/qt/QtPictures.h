// QtPictures.h - the chooser and the progress of --add-pictures as Qt dialogs: a file dialog for
// several PNG and JPEG pictures at once, starting in the user's pictures folder; a progress
// dialog with one bar, the pictures being traced and Cancel; at the end a box that lists what
// became of each picture.
//
// The QApplication is made before it and lives for as long.
#pragma once

#include "platform/backends/PictureDialogs.h"

namespace backend {

class QtPictures : public PictureDialogs {
  public:
    std::vector<std::string> ChoosePictures() override;
    std::unique_ptr<PictureProgress> ShowProgress(int total) override;
};

} // namespace backend
