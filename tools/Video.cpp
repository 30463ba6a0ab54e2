// Video.cpp - the time-lapse encoder and decoder over libavformat, libavcodec and libswscale.
#include "tools/Video.h"

#ifdef VELLIUM_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace rdr {
namespace {

namespace fs = std::filesystem;

constexpr int kMinSide = 16;
// Larger videos are refused: few players show them, and their frames take gigabytes.
constexpr int kMaxSide = 4096;
#ifdef VELLIUM_HAVE_FFMPEG
// A fixed thread count: the encoders' output then depends on nothing of the machine.
constexpr int kEncoderThreads = 4;
// The gif's palette is taken from every kPaletteEvery-th frame, every kPaletteStep-th pixel.
constexpr std::uint64_t kPaletteEvery = 16;
constexpr std::size_t kPaletteStep = 7;
constexpr int kPaletteSize = 256;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const {
        if (c && c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// A 15-bit colour: five bits of each channel.
int Key15(std::uint32_t rgb) {
    return int(((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F));
}

// The most frequent colours of the sampled frames, and for every 15-bit colour the nearest of
// them.
class GifPalette {
  public:
    void Count(const std::uint32_t* pixels, std::size_t n) {
        for (std::size_t i = 0; i < n; i += kPaletteStep)
            ++counts_[std::size_t(Key15(pixels[i]))];
    }
    void Build() {
        std::vector<int> keys(counts_.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = int(i);
        std::stable_sort(keys.begin(), keys.end(), [&](int a, int b) {
            return counts_[std::size_t(a)] > counts_[std::size_t(b)];
        });
        for (int i = 0; i < kPaletteSize; ++i) {
            const int k = keys[std::size_t(i)];
            const auto channel = [](int v) { return std::uint32_t((v << 3) | (v >> 2)); };
            colours_[std::size_t(i)] = 0xFF000000u | channel((k >> 10) & 31) << 16 |
                                       channel((k >> 5) & 31) << 8 | channel(k & 31);
        }
        for (std::size_t k = 0; k < nearest_.size(); ++k) {
            const int r = int(k >> 10) & 31, g = int(k >> 5) & 31, b = int(k) & 31;
            int best = 0;
            long bestDistance = -1;
            for (int i = 0; i < kPaletteSize; ++i) {
                const std::uint32_t c = colours_[std::size_t(i)];
                const long dr = long((c >> 19) & 31) - r, dg = long((c >> 11) & 31) - g,
                           db = long((c >> 3) & 31) - b;
                const long d = dr * dr + dg * dg + db * db;
                if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
            }
            nearest_[k] = std::uint8_t(best);
        }
    }
    std::uint8_t Index(std::uint32_t rgb) const { return nearest_[std::size_t(Key15(rgb))]; }
    const std::array<std::uint32_t, kPaletteSize>& Colours() const { return colours_; }

  private:
    std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(1 << 15);
    std::array<std::uint32_t, kPaletteSize> colours_{};
    std::array<std::uint8_t, 1 << 15> nearest_{};
};

// One output file being encoded.
class Encoder {
  public:
    bool Open(const VideoFormat& format, const std::string& file, int width, int height, int fps,
              const GifPalette* palette, std::string* error) {
        gif_ = palette;
        const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
        if (!codec) {
            *error = std::string("this system's FFmpeg has no encoder ") + format.encoder + " (" +
                     format.what + ")";
            return false;
        }
        AVFormatContext* fc = nullptr;
        int rc = avformat_alloc_output_context2(&fc, nullptr, format.muxer, file.c_str());
        format_.reset(fc);
        if (rc < 0 || !fc) {
            *error = std::string("this system's FFmpeg has no muxer ") + format.muxer;
            return false;
        }
        fc->flags |= AVFMT_FLAG_BITEXACT;
        stream_ = avformat_new_stream(fc, nullptr);
        codec_.reset(avcodec_alloc_context3(codec));
        if (!stream_ || !codec_) {
            *error = "out of memory";
            return false;
        }
        AVCodecContext* cc = codec_.get();
        cc->width = width;
        cc->height = height;
        cc->time_base = AVRational{1, fps};
        cc->framerate = AVRational{fps, 1};
        cc->pix_fmt = gif_ ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
        cc->gop_size = fps * 2;
        // Without reordered frames every frame the encoder takes is one the file gives back.
        cc->max_b_frames = 0;
        cc->thread_count = kEncoderThreads;
        cc->flags |= AV_CODEC_FLAG_BITEXACT;
        if (fc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (std::strcmp(format.encoder, "libx264") == 0) {
            av_opt_set(cc->priv_data, "preset", "fast", 0);
            av_opt_set(cc->priv_data, "crf", "18", 0);
        } else if (std::strcmp(format.encoder, "libvpx-vp9") == 0) {
            cc->bit_rate = 0;
            av_opt_set(cc->priv_data, "crf", "30", 0);
            av_opt_set(cc->priv_data, "deadline", "realtime", 0);
            av_opt_set(cc->priv_data, "cpu-used", "8", 0);
            av_opt_set(cc->priv_data, "row-mt", "1", 0);
        }
        if ((rc = avcodec_open2(cc, codec, nullptr)) < 0) {
            *error =
                std::string("the encoder ") + format.encoder + " refuses the video: " + AvError(rc);
            return false;
        }
        avcodec_parameters_from_context(stream_->codecpar, cc);
        stream_->time_base = cc->time_base;
        if ((rc = avio_open(&fc->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
            *error = "cannot be written (" + AvError(rc) + ")";
            return false;
        }
        if ((rc = avformat_write_header(fc, nullptr)) < 0) {
            *error = "cannot be written (" + AvError(rc) + ")";
            return false;
        }
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) {
            *error = "out of memory";
            return false;
        }
        frame_->format = cc->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        if ((rc = av_frame_get_buffer(frame_.get(), 0)) < 0) {
            *error = "out of memory";
            return false;
        }
        return true;
    }

    // One frame of 0x00RRGGBB pixels, scaled to the video's size.
    bool Write(const Picture& picture, std::string* error) {
        AVCodecContext* cc = codec_.get();
        int rc = av_frame_make_writable(frame_.get());
        if (rc < 0) return Fail(rc, error);
        const AVPixelFormat target = gif_ ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        scale_.reset(sws_getCachedContext(
            scale_.release(), picture.width, picture.height, AV_PIX_FMT_BGR0, cc->width, cc->height,
            target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
        if (!scale_) {
            *error = "cannot scale the frames";
            return false;
        }
        const std::uint8_t* source[] = {
            reinterpret_cast<const std::uint8_t*>(picture.pixels.data())};
        const int sourceStride[] = {picture.width * 4};
        if (gif_) {
            rgb_.resize(std::size_t(cc->width) * std::size_t(cc->height));
            std::uint8_t* rows[] = {reinterpret_cast<std::uint8_t*>(rgb_.data())};
            const int stride[] = {cc->width * 4};
            sws_scale(scale_.get(), source, sourceStride, 0, picture.height, rows, stride);
            for (int y = 0; y < cc->height; ++y) {
                std::uint8_t* row = frame_->data[0] + std::ptrdiff_t(y) * frame_->linesize[0];
                const std::uint32_t* from = rgb_.data() + std::size_t(y) * std::size_t(cc->width);
                for (int x = 0; x < cc->width; ++x)
                    row[x] = gif_->Index(from[x] & 0xFFFFFF);
            }
            std::memcpy(frame_->data[1], gif_->Colours().data(), 4 * kPaletteSize);
        } else {
            sws_scale(scale_.get(), source, sourceStride, 0, picture.height, frame_->data,
                      frame_->linesize);
        }
        frame_->pts = next_++;
        if ((rc = avcodec_send_frame(cc, frame_.get())) < 0) return Fail(rc, error);
        return Drain(error);
    }

    bool Finish(std::string* error) {
        int rc = avcodec_send_frame(codec_.get(), nullptr);
        if (rc < 0) return Fail(rc, error);
        if (!Drain(error)) return false;
        if ((rc = av_write_trailer(format_.get())) < 0) return Fail(rc, error);
        if ((rc = avio_closep(&format_->pb)) < 0) return Fail(rc, error);
        return true;
    }

  private:
    bool Fail(int rc, std::string* error) {
        *error = "cannot be written (" + AvError(rc) + ")";
        return false;
    }
    bool Drain(std::string* error) {
        for (;;) {
            const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return Fail(rc, error);
            // Every frame lasts one frame's time: without it the container's edit list ends at
            // the last frame's start and players drop that frame.
            if (packet_->duration == 0) packet_->duration = 1;
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int put = av_interleaved_write_frame(format_.get(), packet_.get());
            if (put < 0) return Fail(put, error);
        }
    }

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<SwsContext, ScaleCloser> scale_;
    AVStream* stream_ = nullptr;
    const GifPalette* gif_ = nullptr;
    std::vector<std::uint32_t> rgb_;
    std::int64_t next_ = 0;
};

// A file beside the output that takes the output's name at the end, or goes.
class TemporaryBeside {
  public:
    bool Make(const std::string& path, std::string* error) {
        const fs::path target(path);
        fs::path dir = target.parent_path();
        if (dir.empty()) dir = ".";
        std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            *error = "cannot be written (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        // As any new file of the user's: mkstemp's file is the owner's alone.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        path_ = pattern;
        return true;
    }
    bool Keep(const std::string& path, std::string* error) {
        if (std::rename(path_.c_str(), path.c_str()) != 0) {
            *error = "cannot be written (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        path_.clear();
        return true;
    }
    ~TemporaryBeside() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

#endif

} // namespace

bool VideoFormatOf(const std::string& path, VideoFormat* format) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4")
        *format = VideoFormat{"mp4", "libx264", "H.264"};
    else if (ext == ".webm")
        *format = VideoFormat{"webm", "libvpx-vp9", "VP9"};
    else if (ext == ".gif")
        *format = VideoFormat{"gif", "gif", "GIF"};
    else
        return false;
    return true;
}

std::uint64_t VideoFrameMs(std::uint64_t drawingMs, std::uint64_t n, std::uint64_t i) {
    return n == 0 ? drawingMs : drawingMs * (i + 1) / n;
}

std::uint64_t VideoDrawingFrames(std::uint64_t drawingMs, const VideoOptions& options) {
    const double seconds =
        options.lengthSeconds > 0 ? options.lengthSeconds : double(drawingMs) / 1000;
    return std::max<std::uint64_t>(1, std::uint64_t(std::llround(seconds * options.fps)));
}

void VideoSize(const Mode& mode, double scale, int* width, int* height) {
    const auto side = [scale](int s) {
        const int v = int(std::lround(s * scale)) & ~1;
        return std::max(v, kMinSide);
    };
    *width = side(mode.width);
    *height = side(mode.height);
}

#ifdef VELLIUM_HAVE_FFMPEG
bool WriteVideo(std::string_view bytes, const ReplayOptions& replay, const VideoOptions& options,
                const std::string& path, const std::function<void(double)>& progress,
                std::string* error) {
    const auto named = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    VideoFormat format;
    if (!VideoFormatOf(path, &format)) return named("not a video name (.mp4, .webm or .gif)");
    // The encoders' statistics are no business of the user's; their errors are told below.
    av_log_set_level(AV_LOG_ERROR);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return named("is not a regular file");
    if (!avcodec_find_encoder_by_name(format.encoder))
        return named(std::string("this system's FFmpeg has no encoder ") + format.encoder + " (" +
                     format.what + ")");

    int width = 0, height = 0;
    VideoSize(replay.mode, options.scale, &width, &height);
    if (width > kMaxSide || height > kMaxSide)
        return named("the video would be " + std::to_string(width) + " x " +
                     std::to_string(height) + ", more than " + std::to_string(kMaxSide) +
                     " on a side");

    // First the length of the drawing (and the gif's colours), then the frames at their moments.
    const bool gif = std::strcmp(format.encoder, "gif") == 0;
    GifPalette palette;
    ReplayOptions first = replay;
    first.onProgress = nullptr;
    if (gif)
        first.onFrame = [&](const Frame& f) {
            if (f.number % kPaletteEvery == 0)
                palette.Count(f.pixels, std::size_t(f.width) * std::size_t(f.height));
            return true;
        };
    const ReplayResult measured = Replay(bytes, first);
    if (!measured.ok) {
        *error = measured.error;
        return false;
    }
    if (gif) {
        palette.Count(measured.screen.pixels.data(), measured.screen.pixels.size());
        palette.Build();
    }

    TemporaryBeside temporary;
    if (!temporary.Make(path, error)) return named(*error);
    Encoder encoder;
    if (!encoder.Open(format, temporary.Path(), width, height, options.fps,
                      gif ? &palette : nullptr, error))
        return named(*error);

    const std::uint64_t n = VideoDrawingFrames(measured.elapsedMs, options);
    std::uint64_t next = 0;
    // The screen as last presented: black before the first frame.
    Picture shown{replay.mode.width, replay.mode.height,
                  std::vector<std::uint32_t>(std::size_t(replay.mode.width) *
                                             std::size_t(replay.mode.height))};
    bool failed = false;
    ReplayOptions second = replay;
    second.onProgress = progress;
    second.onFrame = [&](const Frame& f) {
        while (next < n && VideoFrameMs(measured.elapsedMs, n, next) < f.ms) {
            if (!encoder.Write(shown, error)) {
                failed = true;
                return false;
            }
            ++next;
        }
        std::memcpy(shown.pixels.data(), f.pixels, shown.pixels.size() * 4);
        return true;
    };
    const ReplayResult played = Replay(bytes, second);
    if (failed) return named(*error);
    if (!played.ok) {
        *error = played.error;
        return false;
    }
    const std::uint64_t held = std::uint64_t(std::llround(options.holdSeconds * options.fps));
    for (; next < n + held; ++next)
        if (!encoder.Write(played.screen, error)) return named(*error);
    if (!encoder.Finish(error)) return named(*error);
    if (!temporary.Keep(path, error)) return named(*error);
    return true;
}

bool ReadVideo(const std::string& path, std::vector<Picture>* frames, std::string* error) {
    const auto named = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return named(AvError(rc));
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if ((rc = avformat_find_stream_info(raw, nullptr)) < 0) return named(AvError(rc));
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return named("no video stream");
    std::unique_ptr<AVCodecContext, CodecCloser> cc(avcodec_alloc_context3(codec));
    if (!cc) return named("out of memory");
    avcodec_parameters_to_context(cc.get(), raw->streams[index]->codecpar);
    if ((rc = avcodec_open2(cc.get(), codec, nullptr)) < 0) return named(AvError(rc));
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<SwsContext, ScaleCloser> scale;
    if (!frame || !packet) return named("out of memory");
    const auto receive = [&]() {
        while ((rc = avcodec_receive_frame(cc.get(), frame.get())) >= 0) {
            Picture p{
                frame->width, frame->height,
                std::vector<std::uint32_t>(std::size_t(frame->width) * std::size_t(frame->height))};
            scale.reset(sws_getCachedContext(
                scale.release(), frame->width, frame->height, AVPixelFormat(frame->format), p.width,
                p.height, AV_PIX_FMT_BGR0, SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr));
            if (!scale) return false;
            std::uint8_t* rows[] = {reinterpret_cast<std::uint8_t*>(p.pixels.data())};
            const int stride[] = {p.width * 4};
            sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, rows, stride);
            for (std::uint32_t& px : p.pixels)
                px &= 0xFFFFFF;
            frames->push_back(std::move(p));
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
    };
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            rc = avcodec_send_packet(cc.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 || !receive()) return named("cannot be decoded");
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(cc.get(), nullptr);
    if (!receive()) return named("cannot be decoded");
    return true;
}

#else

bool WriteVideo(std::string_view, const ReplayOptions&, const VideoOptions&,
                const std::string& path, const std::function<void(double)>&, std::string* error) {
    *error = path + ": this build of rdr has no FFmpeg libraries to encode with";
    return false;
}

bool ReadVideo(const std::string& path, std::vector<Picture>*, std::string* error) {
    *error = path + ": this build of rdr has no FFmpeg libraries to decode with";
    return false;
}

#endif

} // namespace rdr
