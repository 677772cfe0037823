#include <platform/media/video_still.h>
#include <testing/support/temp_dir.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace platform::media;

namespace {

// Writes a 2-second, 10 fps MPEG-4 video of 64×48: red for the first second, blue after.
bool writeTestVideo(const std::filesystem::path& file)
{
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, file.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = 64;
    context->height = 48;
    context->time_base = { 1, 10 };
    context->framerate = { 10, 1 };
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 5;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0)
        return false;
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(format, nullptr) < 0)
        return false;

    AVFrame* frame = av_frame_alloc();
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < 20; ++i) {
        av_frame_make_writable(frame);
        bool red = i < 10;
        // Y, U, V of pure red and pure blue.
        int y = red ? 81 : 41, u = red ? 90 : 240, v = red ? 240 : 110;
        for (int row = 0; row < 48; ++row)
            std::memset(frame->data[0] + row * frame->linesize[0], y, 64);
        for (int row = 0; row < 24; ++row) {
            std::memset(frame->data[1] + row * frame->linesize[1], u, 32);
            std::memset(frame->data[2] + row * frame->linesize[2], v, 32);
        }
        frame->pts = i;
        avcodec_send_frame(context, frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return true;
}

struct Colour {
    int r, g, b;
};

Colour centre(const Frame& frame)
{
    size_t at = (static_cast<size_t>(frame.height / 2) * frame.width + frame.width / 2) * 3;
    return { frame.rgb[at], frame.rgb[at + 1], frame.rgb[at + 2] };
}

class VideoStillTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeTestVideo(video)); }
    testing::support::TempDir folder;
    std::filesystem::path video = folder / "clip.mp4";
};

} // namespace

TEST_F(VideoStillTest, ProbesDurationAndSize)
{
    auto info = probeVideo(video);
    ASSERT_TRUE(info) << info.error().description();
    EXPECT_NEAR(info->durationSeconds, 2.0, 0.15);
    EXPECT_EQ(info->width, 64);
    EXPECT_EQ(info->height, 48);
}

TEST_F(VideoStillTest, FrameAtTimeShowsThatMoment)
{
    struct Case {
        double seconds;
        bool red;
    } cases[] = { { 0.2, true }, { 0.75, true }, { 1.5, false }, { 99, false } };
    for (auto& c : cases) {
        auto frame = frameAt(video, c.seconds);
        ASSERT_TRUE(frame) << c.seconds;
        auto colour = centre(*frame);
        if (c.red)
            EXPECT_GT(colour.r, colour.b + 100) << c.seconds;
        else
            EXPECT_GT(colour.b, colour.r + 100) << c.seconds;
    }
}

TEST_F(VideoStillTest, ScalesToFitAndEncodesJPEG)
{
    auto frame = frameAt(video, 1.0, 32);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 24);
    auto jpeg = encodeJPEG(*frame);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
}

TEST(VideoStill, NonVideoInputIsAnError)
{
    testing::support::TempDir folder;
    std::ofstream(folder / "notes.txt") << "not a video at all";
    auto info = probeVideo(folder / "notes.txt");
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().domain(), kMediaErrorDomain);
    EXPECT_FALSE(frameAt(folder / "missing.mp4", 1));
    EXPECT_FALSE(encodeJPEG(Frame { 2, 2, {} }));
}
