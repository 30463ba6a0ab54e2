#include "platform/backends/headless/HeadlessPictures.h"

namespace backend {
namespace {

class StreamProgress : public PictureProgress {
  public:
    explicit StreamProgress(std::FILE* out) : out_(out) {}

    bool Update(int done, int total, const std::string& now) override {
        if (done == done_ && now == now_) return true;
        done_ = done;
        now_ = now;
        if (now.empty())
            std::fprintf(out_, "vellium: %d of %d pictures traced\n", done, total);
        else
            std::fprintf(out_, "vellium: %d of %d pictures traced; tracing %s\n", done, total,
                         now.c_str());
        std::fflush(out_);
        return true;
    }
    // The caller tells the end on standard error itself.
    void Finish(const std::vector<std::string>&, bool) override {}

  private:
    std::FILE* out_;
    int done_ = -1;
    std::string now_;
};

} // namespace

std::unique_ptr<PictureProgress> HeadlessPictures::ShowProgress(int) {
    return std::make_unique<StreamProgress>(out_);
}

} // namespace backend
