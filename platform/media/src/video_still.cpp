/*
 * Reads the length and size of a video, or takes one still picture from it as packed RGB. Both
 * public calls go through the same opening step, which loads FFmpeg, opens the file and picks its
 * best video stream; only the still also needs a decoder. The still is found by seeking to a key
 * frame at or before the wanted time and decoding forward from there. Each call opens the file
 * anew and closes it through the owning pointers on every return, and failures come back as error
 * values with a media error code.
 */
#include <platform/media/video_still.h>

#include "ffmpeg_library.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::media {

namespace {

Error failure(long code, const std::string& what)
{
    return Error(kMediaErrorDomain, code, { { platform::base::kLocalizedDescriptionKey, what } });
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { ffmpeg().avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};

// `codec` stays null when the file was opened without a decoder, as probeVideo() does.
struct OpenVideo {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    int stream = -1;
};

Expected<OpenVideo> open(const std::filesystem::path& file, bool withDecoder)
{
    std::string why;
    if (!loadFfmpeg(&why))
        return failure(MediaErrorCannotOpen, "cannot open " + file.filename().string() + ": " + why);
    ffmpeg().av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (ffmpeg().avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        return failure(MediaErrorCannotOpen, "cannot open " + file.filename().string());
    OpenVideo video;
    // Ownership passes here, so the later error returns close the file. A failed
    // avformat_open_input() has already freed its context.
    video.format.reset(raw);
    if (ffmpeg().avformat_find_stream_info(raw, nullptr) < 0)
        return failure(MediaErrorCannotOpen, "cannot read " + file.filename().string());
    const AVCodec* decoder = nullptr;
    video.stream = ffmpeg().av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // A video stream for which FFmpeg has no decoder counts as no video, even when only its size
    // was asked for.
    if (video.stream < 0 || !decoder)
        return failure(MediaErrorNoVideo, file.filename().string() + " has no video");
    if (withDecoder) {
        video.codec.reset(ffmpeg().avcodec_alloc_context3(decoder));
        ffmpeg().avcodec_parameters_to_context(video.codec.get(), raw->streams[video.stream]->codecpar);
        if (ffmpeg().avcodec_open2(video.codec.get(), decoder, nullptr) < 0)
            return failure(MediaErrorDecode, "cannot decode " + file.filename().string());
    }
    return video;
}

// Prefers the stream's own length: 450000 units of 1/90000 are 5 s. The container's length comes
// second, and 0 means unknown.
double durationOf(const OpenVideo& video)
{
    auto* stream = video.format->streams[video.stream];
    if (stream->duration > 0)
        return stream->duration * av_q2d(stream->time_base);
    if (video.format->duration > 0)
        return static_cast<double>(video.format->duration) / AV_TIME_BASE;
    return 0;
}

} // namespace

// Takes the size from the stream's parameters, so no picture is decoded.
Expected<VideoInfo> probeVideo(const std::filesystem::path& file)
{
    auto video = open(file, false);
    if (!video)
        return video.error();
    auto* parameters = video->format->streams[video->stream]->codecpar;
    return VideoInfo { durationOf(*video), parameters->width, parameters->height };
}

Expected<Frame> frameAt(const std::filesystem::path& file, double seconds, int maxDimension)
{
    auto opened = open(file, true);
    if (!opened)
        return opened.error();
    auto& video = *opened;
    auto* stream = video.format->streams[video.stream];
    double duration = durationOf(video);
    // Times outside the video move to its nearest end. With an unknown length the upper limit is
    // 0, so the start is used.
    seconds = std::clamp(seconds, 0.0, std::max(0.0, duration));
    // Stream timestamps count from the stream's start time. For 2 s at a time base of 1/1024 and a
    // start of 512, the target is 2560.
    auto target = static_cast<int64_t>(seconds / av_q2d(stream->time_base)) + (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time);
    ffmpeg().av_seek_frame(video.format.get(), video.stream, target, AVSEEK_FLAG_BACKWARD);
    ffmpeg().avcodec_flush_buffers(video.codec.get());

    std::unique_ptr<AVPacket, PacketFree> packet(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> chosen;
    auto take = [&]() {
        // Keep the latest decoded frame; stop at the first one at or after the target.
        while (ffmpeg().avcodec_receive_frame(video.codec.get(), frame.get()) == 0) {
            // The clone holds its own reference to the picture data, so it outlives the unref
            // below. Replacing it each time means that a target past the last frame still yields
            // that last frame.
            chosen.reset(ffmpeg().av_frame_clone(frame.get()));
            auto pts = frame->best_effort_timestamp;
            ffmpeg().av_frame_unref(frame.get());
            // With frames every 40 ms, a request for 1.01 s gives the one at 1.04 s. A frame
            // without a timestamp cannot end the search.
            if (pts != AV_NOPTS_VALUE && pts >= target)
                return true;
        }
        return false;
    };
    bool found = false;
    while (!found && ffmpeg().av_read_frame(video.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == video.stream && ffmpeg().avcodec_send_packet(video.codec.get(), packet.get()) >= 0)
            found = take();
        ffmpeg().av_packet_unref(packet.get());
    }
    if (!found) {
        ffmpeg().avcodec_send_packet(video.codec.get(), nullptr); // drain what the decoder still holds
        // The result does not matter here: whichever frame came last is in `chosen`, and it is
        // null only if none was decoded at all.
        take();
    }
    if (!chosen)
        return failure(MediaErrorDecode, "no frame could be decoded from " + file.filename().string());

    int width = chosen->width, height = chosen->height;
    // Only shrinks, keeping the proportions: 1920x1080 with a limit of 320 becomes 320x180. A
    // limit of 0 or less keeps the full size.
    if (maxDimension > 0 && std::max(width, height) > maxDimension) {
        double scale = static_cast<double>(maxDimension) / std::max(width, height);
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        // 4000x10 with a limit of 100 would round to a height of 0, so at least one pixel is kept.
        height = std::max(1, static_cast<int>(std::lround(height * scale)));
    }
    SwsContext* scaler = ffmpeg().sws_getContext(chosen->width, chosen->height, static_cast<AVPixelFormat>(chosen->format), width, height,
        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return failure(MediaErrorDecode, "cannot convert the frame");
    Frame out { width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3) };
    uint8_t* planes[4] = { out.rgb.data(), nullptr, nullptr, nullptr };
    // Rows are packed without padding, so the buffer is exactly width * height * 3 bytes.
    int strides[4] = { width * 3, 0, 0, 0 };
    ffmpeg().sws_scale(scaler, chosen->data, chosen->linesize, 0, chosen->height, planes, strides);
    ffmpeg().sws_freeContext(scaler);
    return out;
}

} // namespace platform::media
