#include "tools/trace/TracePace.h"

#include <algorithm>
#include <cstdlib>

namespace trace {

PaceModel::PaceModel(const Drawing& drawing, const PaceSettings& settings)
    : s_(settings), pressure_(drawing.Pressure()),
      offsetX_((settings.screenWidth - drawing.Width()) / 2),
      offsetY_((settings.screenHeight - drawing.Height()) / 2) {
    // The thresholds as the driver derives them from Speed.
    const double p = settings.speed * double(0.01f);
    const float f = float(p);
    thresholdLong_ = int(p * 12);
    thresholdWide_ = int(f * 8);
    thresholdNormal_ = int(f * 5);
    tick_ = std::max(101 - settings.handSpeed, 0);
}

void PaceModel::Frame(int x, int y, bool force) {
    if (!s_.showHand) return;
    if (fullRedraws_ > 0) {
        --fullRedraws_;
    } else if (!force && std::abs(handX_ - x) <= threshold_ && std::abs(handY_ - y) <= threshold_) {
        return;
    }
    // A flip waits for the first refresh after the previous flip, or the next one from now.
    const std::uint64_t hz = std::uint64_t(std::max(s_.refreshHz, 1));
    auto after = [hz](std::uint64_t t) {
        std::uint64_t k = t * hz / 1000;
        while ((k * 1000 + hz - 1) / hz <= t)
            ++k;
        return (k * 1000 + hz - 1) / hz;
    };
    std::uint64_t deadline = after(flipped_ ? lastFlipMs_ : nowMs_);
    if (deadline < nowMs_) deadline = after(nowMs_ - 1);
    nowMs_ = std::max(nowMs_, deadline);
    lastFlipMs_ = nowMs_;
    flipped_ = true;
    handX_ = x, handY_ = y;
}

void PaceModel::Move(int x, int y) {
    Frame(x, y, false);
}

void PaceModel::Lift(int x, int y) {
    if (!s_.showHand || penState_ == 0) return;
    for (int i = 0; i < 6; ++i)
        Frame(x, y, true);
    penState_ = 0;
}

void PaceModel::Lower(int x, int y) {
    if (!s_.showHand || penState_ == 1) return;
    for (int i = 0; i < 2; ++i)
        Frame(x, y, true);
    penState_ = 1;
}

void PaceModel::Walk(int x0, int y0, int x1, int y1, bool pen) {
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    for (long long i = 0; i < n; ++i) {
        const int x = int(x0 + (2 * i * dx + (dx < 0 ? -n : n)) / (2 * n));
        const int y = int(y0 + (2 * i * dy + (dy < 0 ? -n : n)) / (2 * n));
        if (pen && brush_ == BRUSH_SMUDGE) {
            if (firstPixel_) {
                sampleX_ = x, sampleY_ = y, firstPixel_ = false;
                continue;
            }
            if (std::abs(sampleX_ - x) <= 2 && std::abs(sampleY_ - y) <= 2) continue;
            sampleX_ = x, sampleY_ = y;
        }
        if (pen) firstPixel_ = false;
        Move(x, y);
    }
}

void PaceModel::Add(const Drawing::Command& c) {
    switch (c.opcode) {
    case 1:
        brush_ = int(c.value);
        return;
    case 3:
        size_ = int(c.value);
        if (pressure_) minSize_ = size_;
        return;
    case 2:
        break;
    default:
        return;
    }
    nowMs_ += std::uint64_t(tick_);
    if (c.points.empty()) return;
    const int fx = c.points[0].x + offsetX_, fy = c.points[0].y + offsetY_;
    threshold_ = 9;
    firstPixel_ = true;
    Lift(penX_, penY_);
    Walk(penX_, penY_, fx, fy, false);
    if (c.points.size() > 30)
        threshold_ = thresholdLong_;
    else if (brush_ == BRUSH_SMUDGE)
        threshold_ = thresholdNormal_;
    else if (size_ > 2)
        threshold_ = thresholdWide_;
    else
        threshold_ = thresholdNormal_;
    int x0 = fx, y0 = fy;
    for (std::size_t i = 1; i < c.points.size(); ++i) {
        if (pressure_) size_ = std::max(PressureClass(c.points[i].pressure), minSize_);
        const int x1 = c.points[i].x + offsetX_, y1 = c.points[i].y + offsetY_;
        Lower(x0, y0);
        Walk(x0, y0, x1, y1, true);
        x0 = x1, y0 = y1;
    }
    penX_ = x0, penY_ = y0;
}

void PaceModel::Finish() {
    nowMs_ += std::uint64_t(tick_);
    firstPixel_ = true;
    Lift(penX_, penY_);
    Walk(penX_, penY_, 520, 300, false);
    Walk(520, 300, 680, s_.screenHeight + 20, false);
}

double PaceSeconds(const Drawing& drawing, const PaceSettings& settings) {
    PaceModel model(drawing, settings);
    for (const Drawing::Command& c : drawing.Commands())
        model.Add(c);
    model.Finish();
    return model.Seconds();
}

} // namespace trace
