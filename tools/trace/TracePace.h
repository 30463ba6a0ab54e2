// TracePace.h - how long a drawing takes to replay, worked out from its commands the way the
// player spends time: one stroke per tick of 101 - HandSpeed ms, and with the hand shown a
// frame (one display refresh) whenever the hand has moved past the stroke's threshold, plus the
// pen-lift and pen-lower animations. The tools that make drawings use it to keep to a time; the
// time a drawing really takes is measured by replaying it (rdr info, rdr render).
#pragma once

#include "tools/trace/TraceDrawing.h"

namespace trace {

struct PaceSettings {
    int speed = 50;     // Speed: the hand thresholds
    int handSpeed = 50; // HandSpeed: the tick interval
    bool showHand = true;
    int screenWidth = 640, screenHeight = 480;
    int refreshHz = 60;
};

// Seconds from the start of the saver's tick timer to the start of the drawing's pause, for a
// drawing that is the first of a run: the first tick comes after the timer's initial 20 ms and
// starts the drawing, every later one draws a stroke.
double PaceSeconds(const Drawing& drawing, const PaceSettings& settings = {});

// Incremental form, for planners that add strokes until a time is reached.
class PaceModel {
  public:
    PaceModel(const Drawing& drawing, const PaceSettings& settings);
    // The time of one command, given in order; the pen state follows the commands.
    void Add(const Drawing::Command& command);
    // The two travels that take the hand off the picture.
    void Finish();
    double Seconds() const { return double(nowMs_) / 1000.0; }

  private:
    void Frame(int x, int y, bool force);
    void Move(int x, int y);
    void Walk(int x0, int y0, int x1, int y1, bool pen);
    void Lift(int x, int y);
    void Lower(int x, int y);

    PaceSettings s_;
    bool pressure_;
    int offsetX_, offsetY_;
    int thresholdLong_, thresholdWide_, thresholdNormal_;
    int tick_;
    std::uint64_t nowMs_ = kFirstTickMs, lastFlipMs_ = 0;
    static constexpr std::uint64_t kFirstTickMs = 20;
    bool flipped_ = false;
    int penState_ = 3; // 1 touching, 0 raised, 3 neither yet
    int handX_ = 0, handY_ = 0, threshold_ = 9;
    int penX_ = 0, penY_ = 0;
    int brush_ = 1, size_ = 3, minSize_ = 0;
    bool firstPixel_ = true;
    int sampleX_ = 0, sampleY_ = 0;
    int fullRedraws_ = 2;
};

} // namespace trace
