#include <platform/media/video_still.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/version.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A tenth of a second of silence: 16-bit PCM, mono, 8 kHz. Written here rather than with
// testing/media's sound writer: that library links FFmpeg, which would load it at this
// program's start and hide what the test looks for.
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

// With a libavformat the loader cannot load first in its path, every media call fails as an
// unreadable file does, naming the library; nothing aborts. Run in a child of this program, since
// the library is loaded once per process.
TEST(FfmpegLoadTest, FailsLikeAnUnreadableFileWhenALibraryCannotBeLoaded)
{
    const std::string library = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    if (const char* folder = std::getenv("KEVRA_TEST_BROKEN_FFMPEG")) {
        writeSilence(std::filesystem::path(folder) / "silence.wav");
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto info = probeVideo(std::filesystem::path(folder) / "silence.wav");
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error().code(), MediaErrorCannotOpen);
            EXPECT_NE(info.error().localizedDescription().find(library), std::string::npos) << info.error().localizedDescription();
            auto frame = frameAt(std::filesystem::path(folder) / "silence.wav", 0);
            ASSERT_FALSE(frame);
            EXPECT_EQ(frame.error().code(), MediaErrorCannotOpen);
        }
        return;
    }

    testing::support::TempDir folder;
    std::ofstream(folder / library) << "not a shared object";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "KEVRA_TEST_BROKEN_FFMPEG='" + folder.path().string() + "' LD_LIBRARY_PATH='" + folder.path().string()
        + "' '" + self + "' --gtest_filter=FfmpegLoadTest.FailsLikeAnUnreadableFileWhenALibraryCannotBeLoaded 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, n);
    const int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    // The reason is logged once, with the loader's own words.
    const std::string logged = "media: cannot load " + library + ": ";
    const auto first = output.find(logged);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(logged, first + 1), std::string::npos) << output;
}
