/*
 * Drives MipmapGenerator with real image files and checks the exact sequence of callbacks it
 * makes. The generator queues a job, and the completion of that job, delivered by Frame, reports
 * results and queues the next one. The info job leads to the layout, the loader job to the static
 * levels as images, and the writer job to the remaining levels as tile files. ManualJobSystem lets
 * most tests stop between these steps, and the last test repeats the run on a real job thread.
 */
#include "image_test_support.h"

#include <kevra/image/image_loader.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/mipmap_generator.h>
#include <kevra/image/png_writer.h>
#include "manual_job_system.h"

#include <kevra/engine/job_system.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kevra::render;
using namespace imagetest;

namespace {

// Records every call in order, as the tiled image model would receive them.
class RecordingCallbacks final : public IMipmapCallbacks {
public:
    // A negative value counts back from the end of the layouts, so -1 with 5 levels makes only
    // level 4 static.
    explicit RecordingCallbacks(int firstStatic) : m_firstStatic(firstStatic) {}

    void OnMipmapLayoutCalculated(int width, int height, const std::vector<TileLayout>& layouts) override
    {
        calls.push_back("layout " + std::to_string(width) + "x" + std::to_string(height));
        this->layouts = layouts;
    }
    // The negative form needs the layouts, so it works only after the layout has been reported.
    int GetFirstStaticLevel() override { return m_firstStatic < 0 ? int(layouts.size()) + m_firstStatic : m_firstStatic; }
    // Tiles that come as files belong to the levels below the first static one. Static levels
    // arrive as images through the other overload.
    void OnTile(int level, int tile, const kevra::Path& file) override
    {
        calls.push_back("file " + std::to_string(level) + "/" + std::to_string(tile));
        files.push_back(file);
    }
    void OnTile(int level, int tile, const ImageData& image) override
    {
        calls.push_back("image " + std::to_string(level) + "/" + std::to_string(tile) + " " + std::to_string(image.width));
    }
    void OnMiplevelFinished(int level) override { calls.push_back("finished " + std::to_string(level)); }
    // Success and failure both count as an ending, so a test can wait for either one or check that
    // neither came.
    void OnMipmapFinished(bool success) override
    {
        calls.push_back(success ? "done" : "failed");
        ++endings;
    }

    std::vector<std::string> calls;
    std::vector<TileLayout> layouts;
    std::vector<kevra::Path> files;
    int endings = 0;

private:
    int m_firstStatic;
};

// Puts a manual job system in place for the whole test, along with a folder for the source and the
// tiles.
class MipmapGeneratorTest : public ::testing::Test {
protected:
    // One job and its completion.
    bool Step()
    {
        // Frame runs the completion, and that is where the generator queues its next job. Without
        // it the next Step would find nothing to run.
        bool ran = m_jobs->RunNextJob();
        m_jobs->Frame(0);
        return ran;
    }

    ManualJobSystem m_manual;
    ManualJobSystem* m_jobs = &m_manual;
    // Declared after m_manual so that it is destroyed first and puts the previous system back
    // while m_manual still exists.
    ScopedJobSystem m_scope { &m_manual };
    Folder m_folder;
};

// Returns void because ASSERT_TRUE needs that. A failure here ends only this helper, not the test
// that called it.
void WritePng(const Folder& folder, const std::string& name, int w, int h)
{
    auto image = MakeImage(w, h, ImageType::RGBA, Pattern, ImageAllocPadding::None);
    ASSERT_TRUE(image::WritePNG(folder.PathOf(name), w, h, image->stride, image->Pixels(), ImageType::RGBA, true));
}

TEST_F(MipmapGeneratorTest, DeliversStaticLevelsThenTileFilesThenTheEnd)
{
    WritePng(m_folder, "photo.png", 1200, 600);
    RecordingCallbacks callbacks(2);
    MipmapGenerator generator(m_folder.PathOf("photo.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    m_jobs->RunUntilIdle();
    ASSERT_EQ(callbacks.layouts.size(), 5u); // 1200, 600, 300, 150, 75
    // With the first static level at 2, levels 2 to 4 come first, each as one image followed by
    // its finished call.
    std::vector<std::string> expected = { "layout 1200x600", "image 2/0 300", "finished 2", "image 3/0 150", "finished 3",
        "image 4/0 75", "finished 4" };
    // The tile files of levels 0 and 1 are all reported before either level is finished, because
    // they come from one writer job.
    for (int level = 0; level < 2; ++level)
        for (int t = 0; t < callbacks.layouts[std::size_t(level)].GetNumTiles(); ++t)
            expected.push_back("file " + std::to_string(level) + "/" + std::to_string(t));
    expected.insert(expected.end(), { "finished 0", "finished 1", "done" });
    EXPECT_EQ(callbacks.calls, expected);
    EXPECT_TRUE(generator.IsFinished());
    // One bit for each level, so five delivered levels give 0b11111.
    EXPECT_EQ(generator.GetState().deliveredLevels, 0b11111u);
    EXPECT_EQ(callbacks.files.front(), GetMipmapTilePath(m_folder.PathOf("mips"), 0, 0, ImageFileFormat::PNG));
    // A static level is handed over as an image but is also written to the tile folder, where a
    // later run can find it.
    EXPECT_TRUE(m_folder.Exists("mips/2_0.png"));
}

// The source is built by a function, so it is encoded when its test runs and not when the cases
// are registered.
struct FormatCase {
    const char* name;
    const char* file;
    std::function<Bytes()> make;
    const char* extension;
};

class GeneratorFormatTest : public MipmapGeneratorTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(GeneratorFormatTest, JPEGSourcesGiveJPEGTilesAndTheRestPNG)
{
    auto& c = GetParam();
    m_folder.Write(c.file, c.make());
    // Level 0 stays tiled, so there are files whose extension can be compared. The check that
    // files is not empty keeps the loop below from passing without testing anything.
    RecordingCallbacks callbacks(1);
    MipmapGenerator generator(m_folder.PathOf(c.file), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    m_jobs->RunUntilIdle();
    ASSERT_EQ(callbacks.calls.back(), "done");
    ASSERT_FALSE(callbacks.files.empty());
    for (auto& file : callbacks.files)
        EXPECT_EQ(file.ExtractFileExtension(), c.extension);
}

INSTANTIATE_TEST_SUITE_P(Mipmaps, GeneratorFormatTest,
    ::testing::Values(FormatCase { "jpeg", "a.jpg", [] { return EncodeJpeg(200, 150, 3, Pattern); }, "jpg" },
        FormatCase { "png", "a.png", [] { return EncodePngPixels(200, 150, false, false, Pattern); }, "png" },
        FormatCase { "gif", "a.gif", [] {
            GifFixture fixture { 200, 150, PaddedColors({ { 1, 2, 3 }, { 4, 5, 6 } }), {} };
            // Every index is 1, which fills the frame with the second colour.
            fixture.frames.push_back({ 0, 0, 200, 150, false, {}, -1, Bytes(200 * 150, 1) });
            return EncodeGif(fixture); }, "png" },
        FormatCase { "tga", "a.tga", [] {
            Bytes file = TgaHeader(2, 200, 150, 24, 0x20);
            // 24 bits are 3 bytes a pixel, so 90000 bytes of pixels follow the header.
            file.resize(file.size() + 200 * 150 * 3, 77);
            return file; }, "png" }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(MipmapGeneratorTest, AllStaticLevelsLeaveTheWriterNothingToDo)
{
    WritePng(m_folder, "a.png", 700, 300);
    // With first static level 0 no tiled level remains, yet the generation still has to end with
    // done.
    RecordingCallbacks callbacks(0);
    MipmapGenerator generator(m_folder.PathOf("a.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    m_jobs->RunUntilIdle();
    EXPECT_TRUE(callbacks.files.empty());
    EXPECT_EQ(callbacks.calls.back(), "done");
    // rfind with position 0 matches only at the start of the string, so this counts the image
    // calls, one for each level.
    EXPECT_EQ(std::count_if(callbacks.calls.begin(), callbacks.calls.end(), [](auto& s) { return s.rfind("image", 0) == 0; }),
        int(callbacks.layouts.size()));
}

TEST_F(MipmapGeneratorTest, AGivenStateSkipsWhatWasDelivered)
{
    WritePng(m_folder, "a.png", 1200, 600);
    RecordingCallbacks callbacks(2);
    MipmapLoadState state;
    state.layoutReported = true;
    // Sets bits 3 and 0, so levels 1, 2 and 4 are left. Level 3 is static and level 0 is tiled,
    // which covers both ways of delivery.
    state.deliveredLevels = 1u << 3 | 1u << 0;
    MipmapGenerator generator(m_folder.PathOf("a.png"), m_folder.PathOf("mips"), false, &callbacks, state);
    generator.GenerateAsync();
    m_jobs->RunUntilIdle();
    for (auto& call : callbacks.calls) {
        EXPECT_EQ(call.find("layout"), std::string::npos);
        EXPECT_NE(call, "image 3/0 150");
        EXPECT_NE(call, "finished 3");
        EXPECT_NE(call, "finished 0");
        // The result is 0 only for a call that starts with "file 0/", so no tile of level 0 may be
        // reported again.
        EXPECT_NE(call.rfind("file 0/", 0), 0u);
    }
    EXPECT_EQ(callbacks.calls.back(), "done");
}

TEST_F(MipmapGeneratorTest, AMissingSourceFailsWithItsPath)
{
    LogCapture log;
    RecordingCallbacks callbacks(0);
    MipmapGenerator generator(m_folder.PathOf("gone.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    m_jobs->RunUntilIdle();
    // The failure comes before a layout is known, so it is the only call.
    EXPECT_EQ(callbacks.calls, (std::vector<std::string> { "failed" }));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MipmapGenerator: failed to get image info of " + m_folder.OsPath("gone.png")));
}

TEST_F(MipmapGeneratorTest, OnlyLargeInterlacedSourcesAreDeinterlacedFirst)
{
    // Only the header is needed to choose the path, so the files have no pixels. 4096x4096 is
    // still read directly, and one more column is enough for a rewrite.
    m_folder.Write("small.png", ForgedPngHeader(4096, 4096, true));
    m_folder.Write("large.png", ForgedPngHeader(4097, 4096, true));
    RecordingCallbacks callbacks(-1);
    MipmapGenerator small(m_folder.PathOf("small.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    small.GenerateAsync();
    ASSERT_TRUE(Step());
    EXPECT_FALSE(small.IsProgressive());
    EXPECT_EQ(small.GetWorkPath(), m_folder.PathOf("small.png"));
    // Both generators share the callbacks and the queues. Without this, jobs of the small one
    // would run below and add their own calls.
    small.Cancel();

    LogCapture log;
    MipmapGenerator large(m_folder.PathOf("large.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    large.GenerateAsync();
    ASSERT_TRUE(Step());
    EXPECT_TRUE(large.IsProgressive());
    // The work path moves to the rewritten copy in the tile folder, named after the source with
    // -di added.
    EXPECT_EQ(large.GetWorkPath(), m_folder.PathOf("mips/large-di.png"));
    // The forged file has no pixels: the rewrite fails and so does the generation.
    callbacks.calls.clear();
    // Earlier calls have been cleared, so the comparison sees just how the large one ends.
    m_jobs->RunUntilIdle();
    EXPECT_EQ(callbacks.calls, (std::vector<std::string> { "failed" }));
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MipmapGenerator::DeinterlaceSourceImage: couldn't deinterlace image " + m_folder.OsPath("large.png")));
    EXPECT_FALSE(m_folder.Exists("mips/large-di.png"));
}

TEST_F(MipmapGeneratorTest, RequestsHurryOnlyLevelsNotYetAvailable)
{
    WritePng(m_folder, "a.png", 1200, 600);
    RecordingCallbacks callbacks(2);
    MipmapGenerator generator(m_folder.PathOf("a.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    ASSERT_TRUE(Step()); // info
    ASSERT_TRUE(Step()); // static levels
    int writer = generator.GetCurrentJob();
    // ManualJobSystem numbers its jobs from 1, so 0 can mean that no job is running.
    ASSERT_NE(writer, 0);
    // Another image's tiles wait ahead of it in the least urgent queue.
    int other = m_jobs->Add<kevra::render::GetImageInfoJob>(kevra::IJobSystem::kPriorityLow, {}, [](int32_t, const GetImageInfoJobResult&) {});
    std::vector<int> before = m_jobs->GetQueuedJobs(2);
    ASSERT_EQ(before, (std::vector<int> { writer, other }));
    // Puts the other job in front, so that a later change of order can only come from
    // RequestMiplevel.
    m_jobs->MoveToFront(other);
    generator.RequestMiplevel(3); // static and delivered: nothing to hurry
    EXPECT_EQ(m_jobs->GetQueuedJobs(2), (std::vector<int> { other, writer }));
    // Level 1 is still waiting for the writer, so its job moves ahead of the other one.
    generator.RequestMiplevel(1);
    EXPECT_EQ(m_jobs->GetQueuedJobs(2), (std::vector<int> { writer, other }));
    m_jobs->RunUntilIdle();
    EXPECT_EQ(callbacks.calls.back(), "done");
}

TEST_F(MipmapGeneratorTest, CancelStopsEveryCallback)
{
    WritePng(m_folder, "a.png", 1200, 600);
    RecordingCallbacks callbacks(2);
    MipmapGenerator generator(m_folder.PathOf("a.png"), m_folder.PathOf("mips"), false, &callbacks, {});
    generator.GenerateAsync();
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    std::size_t seen = callbacks.calls.size();
    generator.Cancel();
    // A cancelled generator counts as finished although it reports neither done nor failed.
    EXPECT_TRUE(generator.IsFinished());
    m_jobs->RunUntilIdle();
    EXPECT_EQ(callbacks.calls.size(), seen);
    EXPECT_EQ(callbacks.endings, 0);
}

TEST_F(MipmapGeneratorTest, DestroyingItMidwayStopsEveryCallback)
{
    WritePng(m_folder, "a.png", 300, 300);
    RecordingCallbacks callbacks(1);
    {
        // The generator dies at the end of this block with its next job still queued. That job may
        // no longer reach the generator or the callbacks.
        MipmapGenerator generator(m_folder.PathOf("a.png"), m_folder.PathOf("mips"), false, &callbacks, {});
        generator.GenerateAsync();
        ASSERT_TRUE(Step());
    }
    std::size_t seen = callbacks.calls.size();
    m_jobs->RunUntilIdle();
    EXPECT_EQ(callbacks.calls.size(), seen);
}

TEST(MipmapGeneratorThreaded, RunsOnTheRealJobThread)
{
    kevra::JobSystem jobs;
    ScopedJobSystem scope(&jobs);
    jobs.Start({});
    Folder folder;
    WritePng(folder, "a.png", 900, 700);
    RecordingCallbacks callbacks(1);
    MipmapGenerator generator(folder.PathOf("a.png"), folder.PathOf("mips"), true, &callbacks, {});
    generator.GenerateAsync();
    // The frame step, as the engine runs it, until the generation ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Completions run inside Frame on this thread, so endings needs no lock. The deadline turns a
    // stuck job into a failed test instead of an endless wait.
    while (callbacks.endings == 0 && std::chrono::steady_clock::now() < deadline) {
        if (jobs.Frame(1000) == 0)
            std::this_thread::yield();
    }
    jobs.Stop();
    // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(callbacks.calls.empty());
    EXPECT_EQ(callbacks.calls.back(), "done");
    // Halving 900 would give 450. With the third constructor argument set to true, level 1 is 512
    // wide.
    EXPECT_EQ(callbacks.layouts[1].width, 512);
}

} // namespace
