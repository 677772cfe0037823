#include <platform/media/video_still.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

using namespace platform::media;

namespace {

bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + library) != std::string::npos)
            return true;
    return false;
}

// A tenth of a second of silence: 16-bit PCM, mono, 8 kHz.
void writeSilence(const std::filesystem::path& file)
{
    constexpr std::uint32_t rate = 8000, bytes = rate / 10 * 2;
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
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
    out.write(std::string(bytes, '\0').data(), bytes);
}

} // namespace

// The program starts without FFmpeg and its codec libraries in the loader's search list; the
// first media call brings them in, and they work.
TEST(FfmpegLoadTest, LoadsTheLibrariesOnTheFirstMediaCall)
{
    ASSERT_FALSE(mapped("libavformat.so")) << "FFmpeg is loaded before any media call";
    ASSERT_FALSE(mapped("libavcodec.so"));

    testing::support::TempDir folder;
    writeSilence(folder / "silence.wav");
    auto info = probeVideo(folder / "silence.wav");
    ASSERT_FALSE(info);
    // Opened and read: the file only has no pictures.
    EXPECT_EQ(info.error().code(), MediaErrorNoVideo) << info.error().localizedDescription();

    EXPECT_TRUE(mapped("libavformat.so"));
    EXPECT_TRUE(mapped("libavcodec.so"));
}
