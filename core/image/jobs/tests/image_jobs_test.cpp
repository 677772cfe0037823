/*
 * Runs the image jobs on the test thread by calling Execute with a fixed job id, then checks what
 * they return, write and log. Source images are encoded in memory, written to a Folder, passed
 * through the load, info, deinterlace or PNG writer job and read back as pixels or headers. Other
 * tests send job data and results through a MemoryStream, so their byte counts pin the serialized
 * form of those records. Each of these streams is rewound between writing and reading, since
 * reading starts at the current position.
 */
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/png_writer.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

// Calls the job without a job system, so the result is ready on return. A maxSize of 0 means no
// limit. The id is fixed at 1, which is what the failure message checked further down ends with.
ImageLoaderJobResult LoadJob(const kevra::Path& path, int maxSize, bool powerOfTwo)
{
    ImageLoaderJobData data;
    data.filePath = path;
    data.maxSize = maxSize;
    data.powerOfTwo = powerOfTwo;
    return ImageLoaderJob::Execute(1, data);
}

TEST(ImageLoaderJob, PremultipliesAndRepeatsTheEdge)
{
    Folder folder;
    // Only column 299 is half transparent, so it shows both premultiplication and the repeated
    // edge. Its red is 299 wrapped to 8 bits, which is 43.
    folder.Write("a.png", EncodePngPixels(300, 200, true, false, [](int x, int y) {
        return Pixel { uint8_t(x), uint8_t(y), 200, uint8_t(x == 299 ? 128 : 255) };
    }));
    auto result = LoadJob(folder.PathOf("a.png"), 0, true);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->allocWidth, 512);
    EXPECT_EQ(result.image->allocHeight, 256);
    // Straight (43, 10, 200) at alpha 128 gives 43 * 128 / 255 = 21.6, 5.02 and 100.4. The
    // expected values are truncated, not rounded.
    EXPECT_EQ(PixelAt(*result.image, 299, 10), (Pixel { 21, 5, 100, 128 }));
    // The three padding areas are checked in turn: right of the image repeats column 299, below it
    // repeats row 199, and the corner repeats the last pixel.
    EXPECT_EQ(PixelAt(*result.image, 300, 10), PixelAt(*result.image, 299, 10));
    EXPECT_EQ(PixelAt(*result.image, 20, 200), PixelAt(*result.image, 20, 199));
    EXPECT_EQ(PixelAt(*result.image, 300, 200), PixelAt(*result.image, 299, 199));
}

TEST(ImageLoaderJob, HalvesUntilTheAllocationFitsTheLimit)
{
    Folder folder;
    auto big = MakeImage(5000, 3000, ImageType::RGB, [](int, int) { return Pixel { 10, 20, 30, 255 }; }, ImageAllocPadding::None);
    ASSERT_TRUE(image::WritePNG(folder.PathOf("big.png"), 5000, 3000, big->stride, big->Pixels(), ImageType::RGB, true));
    big.reset();
    // At full size the padded allocation would be 8192x4096, over the limit of 4096, so the image
    // is halved once to 2500x1500. The halved image is expected to be allocated at its exact size,
    // although powerOfTwo is set and 4096x2048 would fit.
    auto limited = LoadJob(folder.PathOf("big.png"), 4096, true);
    ASSERT_TRUE(limited.image);
    EXPECT_EQ(limited.image->width, 2500);
    EXPECT_EQ(limited.image->height, 1500);
    EXPECT_EQ(limited.image->allocWidth, 2500);
    EXPECT_EQ(limited.image->allocHeight, 1500);
    EXPECT_EQ(PixelAt(*limited.image, 1000, 1000), (Pixel { 10, 20, 30, 255 }));

    // With no limit the same file keeps its size, and its width of 5000 is padded to the next
    // power of two, 8192.
    auto unlimited = LoadJob(folder.PathOf("big.png"), 0, true);
    ASSERT_TRUE(unlimited.image);
    EXPECT_EQ(unlimited.image->allocWidth, 8192);
}

TEST(ImageLoaderJob, ALimitBelowAnyAllocationStillEnds)
{
    Folder folder;
    folder.Write("a.png", EncodePngPixels(16, 16, true, false, Pattern));
    // Halving takes 16 to 8, 4, 2 and 1. It has to stop there and still return an image, or a
    // limit this small would loop forever or end with an empty one.
    auto tiny = LoadJob(folder.PathOf("a.png"), 1, false);
    ASSERT_TRUE(tiny.image);
    EXPECT_EQ(tiny.image->width, 1);
}

TEST(ImageLoaderJob, LogsWhatItCouldNotLoad)
{
    LogCapture log;
    Folder folder;
    EXPECT_FALSE(LoadJob(folder.PathOf("none.png"), 0, false).image);
    EXPECT_TRUE(log.Contains(kevra::LOG_WARN, "ImageLoaderJob::Execute: failed to load image '" + folder.OsPath("none.png") + "' @ 0x1"));
}

TEST(ImageLoaderJob, ResultCrossesAsTheRawBlock)
{
    ImageLoaderJobResult result;
    // An odd size makes the padding visible: 5x3 is allocated as 6x4.
    result.image = MakeImage(5, 3, ImageType::GrayAlpha, Pattern);
    kevra::MemoryStream stream(0, 1024);
    result.GetData(stream);
    EXPECT_EQ(stream.Position(), result.GetSize());
    // The block is a 24-byte header followed by 6 * 4 pixels of 4 bytes, 120 bytes in total.
    // GrayAlpha also takes 4 bytes a pixel in memory.
    EXPECT_EQ(result.GetSize(), 24 + 6 * 4 * 4);
    stream.Rewind();
    auto back = ImageLoaderJobResult::Create(stream, result.GetSize());
    ASSERT_TRUE(back.image);
    EXPECT_EQ(std::memcmp(back.image.get(), result.image.get(), std::size_t(result.GetSize())), 0);

    // Size 0 stands for a result without an image in both directions: an empty result reports it,
    // and reading it back gives no image.
    kevra::MemoryStream none(0, 16);
    EXPECT_FALSE(ImageLoaderJobResult::Create(none, 0).image);
    EXPECT_EQ(ImageLoaderJobResult {}.GetSize(), 0);
}

TEST(ImageLoaderJob, RefusesBlocksWhoseHeaderDoesNotFit)
{
    auto image = MakeImage(4, 4, ImageType::RGBA, Pattern);
    // Copies the header and the pixels as one run of bytes, so that the header can be changed
    // without touching the image.
    Bytes block(reinterpret_cast<uint8_t*>(image.get()), reinterpret_cast<uint8_t*>(image.get()) + image::CalcImageDataSize(*image));
    int32_t rows = 4000;
    // Overwrites the header's int at byte 16 with 4000 rows while the block still holds the pixels
    // of a 4x4 image. Accepting it would let later pixel access run far past the block.
    std::memcpy(block.data() + 16, &rows, 4);
    kevra::MemoryStream stream(block.data(), int(block.size()));
    EXPECT_FALSE(ImageLoaderJobResult::Create(stream, int(block.size())).image);
    // Here the header is intact but the stream ends after 10 bytes, before the 24-byte header is
    // complete, although the size passed in claims the whole block.
    kevra::MemoryStream shorter(block.data(), 10);
    EXPECT_FALSE(ImageLoaderJobResult::Create(shorter, int(block.size())).image);
}

TEST(ImageLoaderJob, DataRoundTrips)
{
    ImageLoaderJobData data;
    data.filePath = kevra::Path(kevra::DOCUMENTS, "a/b.png");
    data.maxSize = 2048;
    data.powerOfTwo = true;
    kevra::MemoryStream stream(0, 64);
    data.GetData(stream);
    // Two 4-byte ints go with the path, whose 7 characters are stored without a terminator, then 4
    // bytes for maxSize and 1 for the flag: 20 in total.
    EXPECT_EQ(stream.Position(), 4 + 4 + 7 + 4 + 1);
    stream.Rewind();
    auto back = ImageLoaderJobData::Create(stream, int(stream.Length()));
    EXPECT_EQ(back.filePath, data.filePath);
    EXPECT_EQ(back.maxSize, 2048);
    EXPECT_TRUE(back.powerOfTwo);
}

TEST(GetImageInfoJob, ReportsTheInfoOrFailsWithThePathAsItPrints)
{
    LogCapture log;
    Folder folder;
    // The frame covers the whole 3x2 canvas, so it needs 6 colour indices, here all 0.
    folder.Write("a.gif", EncodeGif({ 3, 2, PaddedColors({ { 1, 2, 3 } }), { { 0, 0, 3, 2, false, {}, -1, Bytes(6, 0) } } }));
    GetImageInfoJobData data;
    data.filePath = folder.PathOf("a.gif");
    auto ok = GetImageInfoJob::Execute(1, data);
    EXPECT_FALSE(ok.IsFailed());
    EXPECT_EQ(ok.GetInfo(), (ImageFileInfo { 3, 2, false, ImageType::RGB, ImageFileFormat::GIF }));

    data.filePath = folder.PathOf("missing.gif");
    auto failed = GetImageInfoJob::Execute(1, data);
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ(failed.GetInfo().width, 0);
    // This message prints the path with its location prefix, $NONE, while ImageLoaderJob logs the
    // plain OS path.
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "GetImageInfoJob::Execute: failed to get image info of $NONE" + folder.OsPath("missing.gif")));
}

// Pins the byte layout of the result, because it is stored as a raw record. The failed flag is at
// 0, width at 4, height at 8, the bool at 12, type at 16 and format at 20, with padding after each
// of the two bools. Reordering the fields or renumbering the enums breaks this test.
TEST(GetImageInfoJob, ResultIsARaw24ByteRecord)
{
    GetImageInfoJobResult result;
    result.failed = false;
    result.info = { 640, 480, true, ImageType::GrayAlpha, ImageFileFormat::PNG };
    kevra::MemoryStream stream(0, 64);
    ASSERT_TRUE(result.GetData(stream));
    ASSERT_EQ(stream.Position(), 24);
    const uint8_t* bytes = stream.Data();
    int32_t width, height, type, format;
    std::memcpy(&width, bytes + 4, 4);
    std::memcpy(&height, bytes + 8, 4);
    std::memcpy(&type, bytes + 16, 4);
    std::memcpy(&format, bytes + 20, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(format, 2);
    // Through the job holder, as the job boundary reads it back.
    ImageFileInfo received;
    kevra::detail::JobHolder<GetImageInfoJob> holder(1, GetImageInfoJobData {},
        [&](int32_t, const GetImageInfoJobResult& r) { received = r.GetInfo(); });
    stream.Rewind();
    // SetResult parses the 24 bytes and keeps the result, and OnComplete then hands it to the
    // callback, so the two have to run in this order.
    EXPECT_TRUE(holder.SetResult(stream, 24));
    holder.OnComplete();
    EXPECT_EQ(received, result.info);
    EXPECT_EQ(holder.GetResultSize(), 24);
}

// Builds a 20x20 interlaced GIF whose rows alternate between red and blue.
GifFixture InterlacedGif()
{
    GifFixture fixture;
    fixture.width = 20;
    fixture.height = 20;
    fixture.globalColors = PaddedColors({ { 255, 0, 0 }, { 0, 0, 255 } });
    GifFrame frame;
    frame.width = 20;
    frame.height = 20;
    frame.interlaced = true;
    // i / 20 is the row, so row 0 gets index 0, row 1 gets index 1 and row 2 gets index 0 again.
    for (int i = 0; i < 400; ++i)
        frame.indices.push_back(uint8_t((i / 20) % 2));
    fixture.frames = { frame };
    return fixture;
}

// One source for the deinterlacer. The name becomes the suffix of the test name, so it may hold
// only letters, digits and underscores.
struct DeinterlaceCase {
    const char* name;
    Bytes source;
    ImageFileFormat format;
};

class DeinterlacerJobTest : public ::testing::TestWithParam<DeinterlaceCase> {};

TEST_P(DeinterlacerJobTest, RewritesAsANonInterlacedPNG)
{
    auto& c = GetParam();
    Folder folder;
    folder.Write("src", c.source);
    // The source has no extension, so the job has to rely on the format it is given. Nothing here
    // creates the out folder, so the job must.
    DeinterlacerJobInput input(folder.PathOf("src"), folder.PathOf("out/src-di.png"), c.format);
    input.deleteSource = true;
    ASSERT_TRUE(DeinterlacerJob::Execute(1, input));
    auto header = ReadPngHeader(folder.Read("out/src-di.png"));
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->interlaced);
    EXPECT_EQ(header->width, 20);
    EXPECT_FALSE(folder.Exists("src"));
    // No partial file may stay beside the finished one.
    EXPECT_FALSE(folder.Exists("out/src-di.png.part"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, DeinterlacerJobTest,
    ::testing::Values(DeinterlaceCase { "png", EncodePngPixels(20, 20, true, true, Pattern), ImageFileFormat::PNG },
        DeinterlaceCase { "gif", EncodeGif(InterlacedGif()), ImageFileFormat::GIF }),
    [](auto& info) { return std::string(info.param.name); });

// The source is missing and the destination is not a valid PNG, so success can only come from the
// destination being there. Its bytes must stay as they were.
TEST(DeinterlacerJob, AnExistingDestinationCountsAsDone)
{
    Folder folder;
    folder.Write("done.png", Bytes { 1, 2, 3 });
    DeinterlacerJobInput input(folder.PathOf("missing.png"), folder.PathOf("done.png"), ImageFileFormat::PNG);
    EXPECT_TRUE(DeinterlacerJob::Execute(1, input));
    EXPECT_EQ(folder.Read("done.png"), (Bytes { 1, 2, 3 }));
}

TEST(DeinterlacerJob, RefusesFormatsItCannotRewriteAndLeavesNoFile)
{
    LogCapture log;
    Folder folder;
    folder.Write("a.jpg", EncodeJpeg(8, 8, 3, Pattern));
    // JPG is refused without a log message, while TGA below logs an error. Both calls use the same
    // JPEG file, so the format argument decides and not the content.
    EXPECT_FALSE(DeinterlacerJob::Execute(1, DeinterlacerJobInput(folder.PathOf("a.jpg"), folder.PathOf("j.png"), ImageFileFormat::JPG)));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_FALSE(DeinterlacerJob::Execute(1, DeinterlacerJobInput(folder.PathOf("a.jpg"), folder.PathOf("t.png"), ImageFileFormat::TGA)));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "DeinterlacerJob::Execute: format cannot be TGA"));
    EXPECT_FALSE(folder.Exists("j.png"));
    EXPECT_FALSE(folder.Exists("t.png"));
}

TEST(DeinterlacerJob, ABrokenSourceLeavesNothingBehind)
{
    LogCapture log;
    Folder folder;
    Bytes cut = EncodePngPixels(64, 64, true, true, Pattern);
    // Half the file keeps the PNG header at the front, so the job gets past opening it and fails
    // while reading pixels.
    cut.resize(cut.size() / 2);
    folder.Write("cut.png", cut);
    EXPECT_FALSE(DeinterlacerJob::Execute(1, DeinterlacerJobInput(folder.PathOf("cut.png"), folder.PathOf("o.png"), ImageFileFormat::PNG)));
    EXPECT_FALSE(folder.Exists("o.png"));
    EXPECT_FALSE(folder.Exists("o.png.part"));
    EXPECT_TRUE(folder.Exists("cut.png"));
    EXPECT_FALSE(DeinterlacerJob::Execute(1, DeinterlacerJobInput(folder.PathOf("nope.png"), folder.PathOf("o.png"), ImageFileFormat::PNG)));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "DeinterlacerJob::Execute: couldn't open $NONE" + folder.OsPath("nope.png") + " for reading"));
}

TEST(DeinterlacerJob, InputRoundTrips)
{
    DeinterlacerJobInput input(kevra::Path(kevra::CACHE, "a.gif"), kevra::Path(kevra::CACHE, "m/a-di.png"), ImageFileFormat::GIF);
    EXPECT_FALSE(input.deleteSource);
    // The flag is false by default, so it is set here to show that it really travels through the
    // stream.
    input.deleteSource = true;
    kevra::MemoryStream stream(0, 64);
    input.GetData(stream);
    stream.Rewind();
    auto back = DeinterlacerJobInput::Create(stream, int(stream.Length()));
    EXPECT_EQ(back.source, input.source);
    EXPECT_EQ(back.destination, input.destination);
    EXPECT_EQ(back.format, ImageFileFormat::GIF);
    EXPECT_TRUE(back.deleteSource);
}

TEST(BackgroundPngWriterJob, WritesStraightAlpha)
{
    Folder folder;
    BackgroundPngWriterJobData data;
    data.filePath = folder.PathOf("shot.png");
    // Images in memory are premultiplied. Dividing by alpha gives 100 * 255 / 128 = 199.2, 99.6
    // and 49.8, which round to 199, 100 and 50. The pixel with alpha 0 cannot be divided and comes
    // back as all zeros.
    data.image = MakeImage(2, 1, ImageType::RGBA, [](int x, int) { return x ? Pixel { 100, 50, 25, 128 } : Pixel { 9, 9, 9, 0 }; });
    ASSERT_TRUE(BackgroundPngWriterJob::Execute(1, std::move(data)));
    auto read = LoadImageFile(folder.PathOf("shot.png"), false);
    ASSERT_TRUE(read);
    EXPECT_EQ(PixelAt(*read, 1, 0), (Pixel { 199, 100, 50, 128 }));
    EXPECT_EQ(PixelAt(*read, 0, 0), (Pixel { 0, 0, 0, 0 }));
}

TEST(BackgroundPngWriterJob, FailureNamesThePath)
{
    LogCapture log;
    BackgroundPngWriterJobData data;
    // Directories cannot be created under /proc on Linux, so the write fails whatever rights the
    // test runs with.
    data.filePath = kevra::Path(kevra::NONE, "/proc/no/such/dir/shot.png");
    data.image = MakeImage(2, 2, ImageType::RGBA, Pattern);
    EXPECT_FALSE(BackgroundPngWriterJob::Execute(1, std::move(data)));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "BackgroundPngWriterJob::Execute: Error saving rtt bitmap to /proc/no/such/dir/shot.png"));
}

TEST(BackgroundPngWriterJob, DataRoundTripsAsPathSizeAndBlock)
{
    BackgroundPngWriterJobData data;
    data.filePath = kevra::Path(kevra::TEMPORARY, "x.png");
    data.image = MakeImage(3, 3, ImageType::RGBA, Pattern);
    kevra::MemoryStream stream(0, 256);
    data.GetData(stream);
    // Two ints and 5 characters for the path, 4 bytes for the block size, then the 24-byte header
    // and the 3x3 image padded to 4x4 pixels: 105 bytes.
    EXPECT_EQ(stream.Position(), 4 + 4 + 5 + 4 + 24 + 4 * 4 * 4);
    stream.Rewind();
    auto back = BackgroundPngWriterJobData::Create(stream, int(stream.Length()));
    EXPECT_EQ(back.filePath, data.filePath);
    ASSERT_TRUE(back.image);
    EXPECT_EQ(PixelAt(*back.image, 2, 2), Pattern(2, 2));
}

} // namespace
