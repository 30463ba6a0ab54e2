// Video.h - a drawing as a time-lapse video (mp4, webm or gif) through the system's FFmpeg
// libraries, and the decoder that reads one back. FFmpeg is known to this file pair alone.
//
// The frames are the screens of one replay (Replay.h) at evenly spaced moments of the live pace:
// frame i of n shows what `rdr render --at` shows at VideoFrameMs(length, n, i), so the same file
// and options give the same frames. The final picture is held at the end.
#pragma once

#include "tools/Png.h"
#include "tools/Replay.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rdr {

struct VideoOptions {
    int fps = 30;
    // The drawing's length in the video; 0: the live pace.
    double lengthSeconds = 0;
    // The video's size against the display mode's.
    double scale = 1;
    double holdSeconds = 3;
};

// The container and the encoder the name's extension asks for; false for any other.
struct VideoFormat {
    const char* muxer;
    const char* encoder;
    const char* what; // "H.264"
};
bool VideoFormatOf(const std::string& path, VideoFormat* format);

// The moment of the live pace, in ms from the start of the tick timer, that frame `i` of `n`
// shows of a drawing lasting `drawingMs`: the last of them is the end of the drawing.
std::uint64_t VideoFrameMs(std::uint64_t drawingMs, std::uint64_t n, std::uint64_t i);
// The number of frames of the drawing itself (the held end not counted).
std::uint64_t VideoDrawingFrames(std::uint64_t drawingMs, const VideoOptions& options);
// The video's size for a mode: scaled, even, at least 16.
void VideoSize(const Mode& mode, double scale, int* width, int* height);

// Replays the drawing and writes the video to `path` through a temporary file beside it, which
// takes its name only when the whole video is written: a failure leaves no file behind. False
// with the reason (naming the file, or the missing encoder) in `error`.
bool WriteVideo(std::string_view bytes, const ReplayOptions& replay, const VideoOptions& options,
                const std::string& path, const std::function<void(double)>& progress,
                std::string* error);

// Every frame of a video file as pictures of its own size.
bool ReadVideo(const std::string& path, std::vector<Picture>* frames, std::string* error);

} // namespace rdr
