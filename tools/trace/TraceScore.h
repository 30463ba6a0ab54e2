// TraceScore.h - how close a rendered drawing comes to its picture: the structural similarity
// (SSIM) of their luminance, with the usual 11 x 11 Gaussian window (sigma 1.5) and constants
// (0.01 * 255)^2 and (0.03 * 255)^2, averaged over the picture less a 5-pixel border. 1 means
// the same; a blank sheet against a picture scores near 0.
#pragma once

#include "tools/Replay.h"
#include "tools/trace/TraceHatch.h"
#include "tools/trace/TraceImage.h"

#include <string>
#include <string_view>

namespace trace {

// Luminance 0..255 of every pixel (Rec. 601 weights).
Grey LumaImage(const Image& image);

// Both pictures must have the same size (answers 0 otherwise).
double Ssim(const Grey& a, const Grey& b);

// SSIM split into what it multiplies: the likeness of the local means (luminance), of the
// local spreads (contrast) and the correlation (structure), each averaged like the score, and
// the score at every pixel (`map`, when given; the border is left at 1).
struct SsimTerms {
    double ssim = 0, luminance = 0, contrast = 0, structure = 0;
};
SsimTerms SsimParts(const Grey& a, const Grey& b, Grey* map = nullptr);

// The paper of a drawing as the saver leaves it at the end, replayed through the saver with the
// hand hidden in the given mode: the picture's rectangle less its last column and row, which
// the paper does not reach. Answers "" or what went wrong.
std::string RenderPaper(std::string_view bytes, const rdr::Mode& mode, Image* paper);

// The time the drawing takes to replay at the given settings (the hand shown or not), measured
// by replaying it. Answers "" or what went wrong.
std::string ReplaySeconds(std::string_view bytes, const rdr::ReplayOptions& options,
                          double* seconds);

// How a drawing looks beside its picture. `full`: SSIM of the luminance at the drawing's size,
// replayed at 640x480x8. `quarter`: what a viewer sees from a step back: replayed at 640x480x32,
// picture and paper both reduced by area averaging to a quarter of each side, then compared.
struct Likeness {
    double full = 0, quarter = 0;
    SsimTerms parts;      // of `quarter`
    Grey quarterMap;      // its score at every pixel of the reduced pictures
    double blurBound = 0; // the quarter score of the picture itself blurred as a broad pen
                          // blurs it (sigma 3 at full size): what a drawing without detail
                          // finer than its pen reaches
    Image source, paper;  // the picture at the drawing's size and the paper, both as compared at
                          // full size (the paper less its last column and row)
};
// Answers "" or what went wrong with the replay.
std::string MeasureLikeness(const Image& picture, std::string_view bytes, Likeness* out);

// "1 min 52.3 s", "48.0 s"
std::string Minutes(double seconds);

} // namespace trace
