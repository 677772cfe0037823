/*
 * Encodes small images, runs them through the JPEG loader and writer, and checks the pixels, the
 * image info, the return values and the logged text. The early tests compare decoded colours
 * within a tolerance, since JPEG is lossy, while the later ones feed four-component, truncated,
 * empty and damaged input. The last test rewrites the size in a real file's frame header and loads
 * it in a forked child, which sends its result and memory growth back to the parent through a
 * pipe.
 */
#include "image_test_support.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/jpeg_loader.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kevra::render;
using namespace imagetest;

namespace {

// The colours change by at most 4 per pixel, so compression loses little and a small tolerance is
// enough. In a 40 x 30 image red ends at 39 * 4 = 156 and green at 29 * 4 = 116; from coordinate
// 64 on, the cast would wrap to 0 and make a hard edge.
Pixel Smooth(int x, int y)
{
    return { uint8_t(x * 4), uint8_t(y * 4), uint8_t(128 + x - y), 255 };
}

std::unique_ptr<kevra::File> Open(const Folder& folder, const std::string& name)
{
    return kevra::FileSystem::Get().OpenFile(folder.PathOf(name), kevra::READ);
}

TEST(JPEGLoader, RoundTripsThroughTheWriter)
{
    Folder folder;
    auto image = MakeImage(40, 30, ImageType::RGBA, Smooth);
    ASSERT_TRUE(image::WriteJPEG(folder.PathOf("a.jpg"), 40, 30, image->stride, image->Pixels(), ImageType::RGBA, 95));
    ImageFile loaded;
    ASSERT_TRUE(LoadImageFile(folder.PathOf("a.jpg"), true, loaded));
    EXPECT_EQ(loaded.info, (ImageFileInfo { 40, 30, false, ImageType::RGB, ImageFileFormat::JPG }));
    // With true as the second argument the 40-pixel image is expected in an allocation 64 pixels
    // wide, so a row must be reached through the stride or an accessor, not by assuming 40 pixels
    // per row.
    EXPECT_EQ(loaded.data->allocWidth, 64);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            Pixel got = PixelAt(*loaded.data, x, y);
            Pixel want = Smooth(x, y);
            // Colour may be off by 6 after the lossy round trip, but alpha must be exactly 255,
            // because the file carries none.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(got[std::size_t(c)], want[std::size_t(c)], 6);
            ASSERT_EQ(got[3], 255);
        }
    }
}

TEST(JPEGWriter, DropsAlphaInsteadOfApplyingIt)
{
    Folder folder;
    // An alpha of 0 tells the two behaviours apart: multiplying by it would store black, while
    // dropping it keeps 200, 40, 90.
    auto image = MakeImage(16, 16, ImageType::RGBA, [](int, int) { return Pixel { 200, 40, 90, 0 }; });
    ASSERT_TRUE(image::WriteJPEG(folder.PathOf("a.jpg"), 16, 16, image->stride, image->Pixels(), ImageType::RGBA, 95));
    auto loaded = LoadImageFile(folder.PathOf("a.jpg"), false);
    ASSERT_TRUE(loaded);
    Pixel p = PixelAt(*loaded, 8, 8);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 40, 3);
    EXPECT_NEAR(p[2], 90, 3);
    EXPECT_EQ(p[3], 255);
}

TEST(JPEGLoader, GreyLoadsIntoAllThreeChannels)
{
    // The brightest column is 15 * 16 = 240, so nothing wraps. The channels are compared with each
    // other and not with the source, since the loss hits the one stored component and its copies
    // alike.
    Bytes file = EncodeJpeg(16, 8, 1, [](int x, int) { return Pixel { uint8_t(x * 16), 0, 0, 0 }; });
    kevra::MemoryStream stream(file.data(), int(file.size()));
    JPEGLoader loader;
    ImageFile image;
    ASSERT_TRUE(loader.LoadImage(stream, false, image));
    EXPECT_EQ(image.info.type, ImageType::Gray);
    for (int x = 0; x < 16; ++x) {
        Pixel p = PixelAt(*image.data, x, 3);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(JPEGLoader, CMYKFailsWithTheLibrarysMessage)
{
    LogCapture log;
    Bytes file = EncodeJpeg(8, 8, 4, Smooth);
    kevra::MemoryStream stream(file.data(), int(file.size()));
    JPEGLoader loader;
    ImageFile image;
    EXPECT_FALSE(loader.LoadImage(stream, false, image));
    EXPECT_TRUE(log.Contains(kevra::LOG_WARN, "JPEG: "));
    // The failed load has already consumed bytes, so the stream must go back to its start before
    // the next attempt.
    stream.Rewind();
    InlineImageLoaderCallbacks callbacks([](const ImageFileInfo&) { return true; }, [](const uint8_t*) { return true; });
    EXPECT_FALSE(loader.ProgressiveLoadImage(stream, callbacks));
    // The header alone is still readable.
    stream.Rewind();
    ImageFileInfo info;
    EXPECT_TRUE(loader.GetImageInfo(stream, info));
    // The four-component file reports Gray here, so this type doesn't mean that a decode would
    // succeed.
    EXPECT_EQ(info.type, ImageType::Gray);
}

TEST(JPEGLoader, HalfAFileLoadsWithAWarning)
{
    LogCapture log;
    Folder folder;
    Bytes file = EncodeJpeg(256, 256, 3, Pattern);
    // The cut leaves the header whole and removes later image data. The load still succeeds with
    // the full 256 rows, so the warning is what tells a caller that the picture is incomplete.
    file.resize(file.size() / 2);
    folder.Write("half.jpg", file);
    auto opened = Open(folder, "half.jpg");
    JPEGLoader loader;
    ImageFile image;
    ASSERT_TRUE(loader.LoadImage(*opened, false, image));
    EXPECT_EQ(image.data->height, 256);
    EXPECT_TRUE(log.Contains(kevra::LOG_WARN, "JPEG: Premature end of JPEG file"));
}

TEST(JPEGLoader, EmptyFileIsAnError)
{
    LogCapture log;
    Folder folder;
    folder.Write("empty.jpg", {});
    auto opened = Open(folder, "empty.jpg");
    JPEGLoader loader;
    ImageFile image;
    EXPECT_FALSE(loader.LoadImage(*opened, false, image));
    EXPECT_TRUE(log.Contains(kevra::LOG_WARN, "JPEG: Empty input file"));

    kevra::MemoryStream empty(static_cast<const unsigned char*>(nullptr), 0);
    ImageFileInfo info;
    EXPECT_FALSE(loader.GetImageInfo(empty, info));
}

TEST(JPEGLoader, CheckFileWantsTheThreeMarkerBytes)
{
    Folder folder;
    // Each file settles one rule: the third byte has to be 0xFF, three bytes are enough without
    // anything after them, and two correct bytes are too few.
    folder.Write("no.jpg", { 0xFF, 0xD8, 0x00, 0xFF });
    folder.Write("yes.jpg", { 0xFF, 0xD8, 0xFF });
    folder.Write("short.jpg", { 0xFF, 0xD8 });
    JPEGLoader loader;
    EXPECT_FALSE(loader.CheckFile(*Open(folder, "no.jpg")));
    EXPECT_TRUE(loader.CheckFile(*Open(folder, "yes.jpg")));
    EXPECT_FALSE(loader.CheckFile(*Open(folder, "short.jpg")));
}

TEST(JPEGLoader, ProgressiveRowsMatchTheWholeDecode)
{
    Folder folder;
    folder.Write("a.jpg", EncodeJpeg(33, 17, 3, Smooth));
    auto whole = LoadImageFile(folder.PathOf("a.jpg"), false);
    ASSERT_TRUE(whole);
    int y = 0;
    ImageFileInfo seen;
    InlineImageLoaderCallbacks callbacks(
        [&](const ImageFileInfo& info) {
            seen = info;
            return true;
        },
        [&](const uint8_t* row) {
            // The row callback gets no row number, so y counts the calls. Both decodes deliver
            // four bytes per pixel and must agree exactly, unlike a comparison with the source
            // colours.
            EXPECT_EQ((Bytes(row, row + 33 * 4)), (Bytes(whole->Row(y), whole->Row(y) + 33 * 4))) << y;
            // Returns false on the tenth row, when y becomes 10 of 17. Stopping this way still
            // counts as success for the caller.
            return ++y < 10;
        });
    auto opened = Open(folder, "a.jpg");
    JPEGLoader loader;
    EXPECT_TRUE(loader.ProgressiveLoadImage(*opened, callbacks));
    EXPECT_EQ(y, 10);
    EXPECT_EQ(seen, (ImageFileInfo { 33, 17, false, ImageType::RGB, ImageFileFormat::JPG }));

    ImageFileInfo info;
    opened->Seek(0, 0);
    EXPECT_TRUE(loader.GetImageInfo(*opened, info));
    EXPECT_EQ(info, seen);
}

TEST(JPEGLoader, CorruptDataDecodesWithWarningsOrFailsButNeverCrashes)
{
    LogCapture log;
    Bytes file = EncodeJpeg(32, 32, 3, Smooth);
    // Leaves the first 200 bytes alone. Each byte touched really changes: b * 31 + 7 equals b
    // modulo 256 only if 30 * b + 7 is a multiple of 256, and that sum is odd.
    for (std::size_t i = 200; i < file.size(); i += 7)
        file[i] = uint8_t(file[i] * 31 + 7);
    kevra::MemoryStream stream(file.data(), int(file.size()));
    JPEGLoader loader;
    ImageFile image;
    // The result is ignored because either outcome is acceptable; the test asks for a logged
    // message and a normal return.
    loader.LoadImage(stream, false, image);
    EXPECT_TRUE(log.Contains("JPEG: "));
}

// A small progressive file whose frame header is rewritten to claim width x height.
Bytes ForgedProgressiveJpeg(int width, int height)
{
    Bytes file = EncodeJpeg(8, 8, 3, Smooth, 90, true);
    for (std::size_t i = 0; i + 9 < file.size(); ++i) {
        // FF C2 marks a progressive frame header. Two length bytes and one precision byte follow,
        // so the height is at offset 5 and the width at offset 7, both with the high byte first:
        // 18000 is stored as 0x46, 0x50. The loop bound keeps offset 8 inside the file.
        if (file[i] == 0xFF && file[i + 1] == 0xC2) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return file;
        }
    }
    ADD_FAILURE() << "no progressive frame header";
    return file;
}

// Finds the line that starts with the field name and a colon; the colon test rejects longer names
// with the same beginning. atol skips the padding and stops at the unit. The result is -1 if the
// file can't be opened or the field is absent.
long StatusKiB(const char* field)
{
    long kib = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                kib = std::atol(line + length + 1);
        }
        std::fclose(f);
    }
    return kib;
}

// Travels through the pipe as raw bytes, so it must stay free of pointers and owning members. The
// defaults make the size test below fail if the child never reports: result is true and the peak
// is negative.
struct ChildResult {
    bool result = true;
    long peakKiB = -1;
};

// Runs the work in a child process whose peak resident size is reset first, so that the
// peak is the work's own; the work's result and the growth of the peak come back.
ChildResult InChild(const std::function<bool()>& work)
{
    ChildResult out;
    int channel[2];
    if (pipe(channel) != 0)
        return out;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Gives freed heap pages back to the system first; otherwise the work could reuse them and
        // its growth would look smaller than it is.
        malloc_trim(0);
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            // On Linux, writing 5 here resets the peak resident size to the current one. It has to
            // happen before the work, or an earlier peak of the parent would be counted.
            std::fputs("5", f);
            std::fclose(f);
        }
        long before = StatusKiB("VmRSS");
        ChildResult r;
        r.result = work();
        r.peakKiB = StatusKiB("VmHWM") - before;
        ssize_t written = write(channel[1], &r, sizeof r);
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, which would otherwise print the parent's pending output twice.
        _exit(written == sizeof r ? 0 : 1);
    }
    // The parent must drop its own write end, or the read below would block forever if the child
    // died without writing.
    close(channel[1]);
    if (read(channel[0], &out, sizeof out) != sizeof out)
        out.peakKiB = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(JPEGLoader, OversizedHeaderIsRefusedBeforeTheLibraryAllocatesForIt)
{
    Bytes file = ForgedProgressiveJpeg(18000, 18000);
    // 16 MiB in KiB. A progressive decode has to hold coefficients for the whole image: 18000 *
    // 18000 at two bytes each is 648 MB for one full-size component, far above this limit.
    constexpr long kFewMiB = 16 * 1024;
    struct Case {
        const char* name;
        std::function<bool(kevra::MemoryStream&)> load;
    };
    const Case cases[] = {
        { "whole", [](kevra::MemoryStream& stream) {
             JPEGLoader loader;
             ImageFile image;
             return loader.LoadImage(stream, false, image);
         } },
        { "progressive", [](kevra::MemoryStream& stream) {
             JPEGLoader loader;
             InlineImageLoaderCallbacks callbacks([](const ImageFileInfo&) { return true; }, [](const uint8_t*) { return true; });
             return loader.ProgressiveLoadImage(stream, callbacks);
         } },
    };
    for (const Case& c : cases) {
        LogCapture quiet;
        ChildResult r = InChild([&] {
            kevra::MemoryStream stream(file.data(), int(file.size()));
            return c.load(stream);
        });
        EXPECT_FALSE(r.result) << c.name;
        EXPECT_GE(r.peakKiB, 0) << c.name;
        EXPECT_LT(r.peakKiB, kFewMiB) << c.name;
    }
    // Its header stays readable, and the same file at a size that fits still decodes.
    kevra::MemoryStream stream(file.data(), int(file.size()));
    ImageFileInfo info;
    JPEGLoader loader;
    EXPECT_TRUE(loader.GetImageInfo(stream, info));
    EXPECT_EQ(info.width, 18000);
    // Goes through the same header rewrite but with the true size, which shows that the refusal
    // comes from the dimensions and not from the patching.
    Bytes small = ForgedProgressiveJpeg(8, 8);
    kevra::MemoryStream smallStream(small.data(), int(small.size()));
    ImageFile image;
    EXPECT_TRUE(loader.LoadImage(smallStream, false, image));
}

} // namespace
