/*
 * Checks probing, frame extraction and JPEG encoding on a short two-colour clip, where the colour
 * at a frame's centre tells which second it was taken from. The last test feeds in text, a missing
 * file and an empty frame, which must come back as errors.
 */
#include <platform/media/video_still.h>
#include <testing/media/test_video.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace platform::media;

namespace {

// A 2-second, 10 fps video of 64×48: red for the first second, blue after.
bool writeTestVideo(const std::filesystem::path& file)
{
    return testing::media::writeTestVideo(file, 20, 10, [](int i) {
        return i < 10 ? testing::media::Colour { 255, 0, 0 } : testing::media::Colour { 0, 0, 255 };
    });
}

struct Colour {
    int r, g, b;
};

Colour centre(const Frame& frame)
{
    // Three bytes a pixel here, with no alpha: the centre of 64×48 starts at (24 * 64 + 32) * 3 =
    // 4704.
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
    // The colour changes at 1.0, so the times keep clear of it on both sides; 99 lies far past the
    // end and must still give a blue frame, not an error.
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
    // The limit of 32 halves the width, and the height follows to keep the shape: 48 becomes 24.
    auto frame = frameAt(video, 1.0, 32);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 24);
    auto jpeg = encodeJPEG(*frame);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    // FF D8 is the marker that opens every JPEG stream.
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
    // A 2×2 frame needs 12 bytes of pixels and this one has none.
    EXPECT_FALSE(encodeJPEG(Frame { 2, 2, {} }));
}
