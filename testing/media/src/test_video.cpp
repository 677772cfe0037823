/*
 * Makes small media files from computed content. The video writer asks a callback for one colour
 * per frame, converts it to YUV, fills a planar picture and passes it through an MPEG-4 encoder
 * into an MP4 muxer. The sound writer computes a sine wave and writes it behind a hand-built WAV
 * header. The two share no state, and both report the outcome as a bool.
 */
#include <testing/media/test_video.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace testing::media {

namespace {

struct YUV {
    int y, u, v;
};

// The casts drop the fraction: r = 255 with g = b = 0 gives y = 81 (from 81.5), u = 90 and v =
// 239.
YUV toYUV(Colour c)
{
    // BT.601, studio range.
    return { static_cast<int>(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b),
        static_cast<int>(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b),
        static_cast<int>(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b) };
}

} // namespace

bool writeTestVideo(const std::filesystem::path& file, int frames, int fps, const std::function<Colour(int)>& colourOfFrame,
    const VideoShape& shape)
{
    const int width = shape.width, height = shape.height;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Stays false on every path that does not reach a successful trailer, so the shared cleanup
    // below can run for failures too.
    bool written = false;
    context->width = width;
    context->height = height;
    // One tick is one frame, so a frame's index serves as its pts: at 25 fps, frame 50 is shown at
    // 2 s.
    context->time_base = { 1, fps };
    context->framerate = { fps, 1 };
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = shape.keyFrameInterval;
    if (shape.textured)
        context->bit_rate = 8'000'000;
    // Must be set before the encoder opens: it then puts its headers in extradata, which the
    // parameter copy below hands to the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec && stream && avcodec_open2(context, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, context) >= 0
        && avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0) {
        stream->time_base = context->time_base;
        if (avformat_write_header(format, nullptr) >= 0) {
            frame->format = context->pix_fmt;
            frame->width = width;
            frame->height = height;
            av_frame_get_buffer(frame, 0);
            // Empties the encoder until it wants more input or has ended. Timestamps are rescaled
            // because writing the header may change the stream's time base.
            auto drain = [&] {
                while (avcodec_receive_packet(context, packet) == 0) {
                    av_packet_rescale_ts(packet, context->time_base, stream->time_base);
                    packet->stream_index = stream->index;
                    av_interleaved_write_frame(format, packet);
                }
            };
            for (int i = 0; i < frames; ++i) {
                // The encoder may still hold a reference to the last picture's buffers; this gives
                // the frame its own before they are overwritten.
                av_frame_make_writable(frame);
                YUV c = toYUV(colourOfFrame(i));
                for (int row = 0; row < height; ++row) {
                    // Rows are linesize bytes apart, which may exceed the width because of
                    // padding.
                    uint8_t* line = frame->data[0] + row * frame->linesize[0];
                    std::memset(line, c.y, static_cast<size_t>(width));
                    if (shape.textured) {
                        for (int x = 0; x < width; ++x) {
                            // The top five bits give 0 to 31, so brightness shifts by -16 to 15
                            // before clamping to studio range. The i * 7 term slides the pattern 7
                            // pixels left per frame.
                            unsigned grain = (static_cast<unsigned>(x + i * 7) * 2654435761u) ^ (static_cast<unsigned>(row) * 40503u);
                            line[x] = static_cast<uint8_t>(std::clamp(c.y + static_cast<int>((grain >> 27) & 31) - 16, 16, 235));
                        }
                    }
                }
                // In 4:2:0 each chroma sample covers 2x2 pixels: a 64x48 picture has 32x24 U and V
                // planes.
                for (int row = 0; row < height / 2; ++row) {
                    std::memset(frame->data[1] + row * frame->linesize[1], c.u, static_cast<size_t>(width / 2));
                    std::memset(frame->data[2] + row * frame->linesize[2], c.v, static_cast<size_t>(width / 2));
                }
                frame->pts = i;
                avcodec_send_frame(context, frame);
                drain();
            }
            // A null frame starts the flush, so the drain after it collects packets the encoder
            // held back.
            avcodec_send_frame(context, nullptr);
            drain();
            written = av_write_trailer(format) >= 0;
        }
        avio_closep(&format->pb);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return written;
}

bool writeTestSound(const std::filesystem::path& file, double seconds, double hertz)
{
    constexpr int rate = 22050;
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::vector<std::int16_t> pcm(samples);
    for (std::uint32_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hertz * i / rate));
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = samples * 2;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. One second has 44100 data bytes, giving 44136.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

} // namespace testing::media
