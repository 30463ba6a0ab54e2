// HeadlessPictures.h - the pictures' chooser and progress without a display: nothing can be
// chosen (the pictures are named on the command line), and the progress is told on a stream, a
// line whenever it changes.
#pragma once

#include "platform/backends/PictureDialogs.h"

#include <cstdio>

namespace backend {

class HeadlessPictures : public PictureDialogs {
  public:
    explicit HeadlessPictures(std::FILE* out = stderr) : out_(out) {}
    std::vector<std::string> ChoosePictures() override { return {}; }
    std::unique_ptr<PictureProgress> ShowProgress(int total) override;

  private:
    std::FILE* out_;
};

} // namespace backend
