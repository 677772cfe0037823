/*
 * Checks the player's queues, callbacks and picture writing against scripted movies, and the
 * allocator on its own. Each player test queues requests, steps frames and jobs by hand, and
 * counts callbacks, so it can tell at which step an answer came. Counters are captured by address
 * or reference and therefore live in the test body.
 */
#include "player_fixture.h"

#include <kevra/renderer/scaleform/scaleform_player.h>

#include <png.h>

#include <cstring>
#include <fstream>

namespace kr = kevra::render;
namespace sf = platform::scaleform;

namespace {

using ScaleformPlayerTest = PlayerFixture;

// The counter must outlive the request, since the callback keeps its address.
kr::ScaleformPlayer::MovieLoaderDef Def(uint32_t id, const std::string& path, int* calls)
{
    return { id, path, [calls] { ++*calls; }, nullptr };
}

TEST_F(ScaleformPlayerTest, ASecondRequestForAMovieIsAnsweredAtOnceAndTheMovieLoadsOnce)
{
    AddMovie("a.swf");
    int first = 0, second = 0, third = 0;
    // The first request waits for a frame, while the second is answered inside Queue and opens
    // nothing, which the open count of 1 confirms at the end.
    Player().Queue(Def(7, "a.swf", &first), false);
    Player().Queue(Def(7, "a.swf", &second), false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "already queued";
    Frame();
    EXPECT_EQ(first, 1);
    ASSERT_NE(Player().GetSWF(7), nullptr);
    Player().Queue(Def(7, "a.swf", &third), false);
    EXPECT_EQ(third, 1) << "already loaded";
    EXPECT_EQ(kit->GetOpenCount("a.swf"), 1);
    EXPECT_EQ(Player().GetLoadQueueLength(), 0);
}

TEST_F(ScaleformPlayerTest, OneMovieIsInstantiatedPerFrameAndOneStillLoadingWaits)
{
    auto slow = AddMovie("slow.swf", 3, 12, false);
    AddMovie("a.swf");
    AddMovie("b.swf");
    int calls[3] = {};
    // The slow movie is put first on purpose, to show that it does not block the two behind it.
    Player().Queue(Def(1, "slow.swf", &calls[0]), false);
    Player().Queue(Def(2, "a.swf", &calls[1]), false);
    Player().Queue(Def(3, "b.swf", &calls[2]), false);
    Frame();
    // The sum leaves open which of the two comes first and only demands one per frame.
    EXPECT_EQ(calls[1] + calls[2], 1);
    Frame();
    EXPECT_EQ(calls[1] + calls[2], 2);
    Frame();
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(Player().GetLoadQueueLength(), 1);
    // Frame 3 of 3 is now loaded, so the next BeginFrame no longer passes the movie over.
    slow->SetLoadingFrame(3);
    Frame();
    EXPECT_EQ(calls[0], 1);
    EXPECT_NE(Player().GetSWF(1), nullptr);
}

TEST_F(ScaleformPlayerTest, AMovieThatCannotBeOpenedOrInstantiatedAnswersWithoutAMovie)
{
    LogCapture log;
    AddMovie("refused.swf")->SetInstantiable(false);
    int missing = 0, refused = 0;
    // Opening fails inside Queue, so the answer comes without a frame and nothing is queued.
    Player().Queue(Def(1, "missing.swf", &missing), false);
    EXPECT_EQ(missing, 1) << "the requester must not wait for ever";
    EXPECT_EQ(log.LevelOf("CreateMovie failed: missing.swf"), kevra::LOG_ERROR);
    EXPECT_EQ(Player().GetLoadQueueLength(), 0);

    // This one opens, so it fails only when a frame tries to instantiate it; the callback still
    // runs and GetSWF returns null.
    Player().Queue(Def(2, "refused.swf", &refused), false);
    Frame();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Player().GetSWF(2), nullptr);
    EXPECT_EQ(log.LevelOf("CreateInstance failed: refused.swf"), kevra::LOG_ERROR);

    auto rootless = AddMovie("rootless.swf");
    // An instance is made here, but SWFObject::Load turns it down for want of a root, which logs a
    // different message.
    rootless->SetHasRoot(false);
    Player().Queue(Def(3, "rootless.swf", &refused), false);
    Frame();
    EXPECT_EQ(Player().GetSWF(3), nullptr);
    EXPECT_EQ(log.LevelOf("Failed to Load: rootless.swf"), kevra::LOG_ERROR);
}

TEST_F(ScaleformPlayerTest, AnExistingImpostorFileIsAnsweredWithoutRendering)
{
    AddMovie("a.swf");
    int loaded = 0, answered = 0;
    Player().Queue(Def(1, "a.swf", &loaded), false);
    Frame();
    // Text that is no picture makes any rewriting of the file visible.
    std::ofstream(Cache("a.png")) << "kept";
    Player().GenerateImpostorAsync(1, kevra::Path(kevra::NONE, Cache("a.png")), [&] { ++answered; });
    Frame();
    EXPECT_EQ(answered, 1);
    // No waiting job means that no write was started.
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    std::ifstream in(Cache("a.png"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

TEST_F(ScaleformPlayerTest, AnImpostorIsRenderedTransparentAndWrittenAsPng)
{
    AddMovie("a.swf");
    int loaded = 0, answered = 0;
    Player().Queue(Def(1, "a.swf", &loaded), false);
    Frame();
    Player().GenerateImpostorAsync(1, kevra::Path(kevra::NONE, Cache("a.png")), [&] { ++answered; });
    Frame();
    EXPECT_EQ(answered, 0) << "the file is still being written";
    // The queue length still counts the request while its write is pending, although the texture
    // has already been released.
    EXPECT_EQ(Player().GetRTTQueueLength(), 1);
    EXPECT_FALSE(Player().HasRTTRenderTarget()) << "released once no request is left";
    jobs.RunUntilIdle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(Player().GetRTTQueueLength(), 0);

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Cache("a.png").c_str()));
    // Set between the two calls because the first one fills in the file's own format; the second
    // then converts to RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 256u);
    // All 256 * 256 * 4 = 262144 bytes must be zero, so both colour and alpha are clear.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(pixels.size()));
}

TEST_F(ScaleformPlayerTest, ARequestWhoseMovieNeverLoadsStaysQueuedAndKeepsTheTarget)
{
    AddMovie("a.swf");
    // With 2 frames and none marked as loaded, this movie stays in the load queue throughout.
    AddMovie("never.swf", 2, 0, false);
    int calls = 0, answered = 0;
    Player().Queue(Def(1, "a.swf", &calls), false);
    Player().Queue(Def(2, "never.swf", &calls), false);
    Frame();
    // Requested first, so the other picture can only be made if the player steps over this one.
    Player().GenerateImpostorAsync(2, kevra::Path(kevra::NONE, Cache("never.png")), [&] { ++answered; });
    Player().GenerateImpostorAsync(1, kevra::Path(kevra::NONE, Cache("a.png")), [&] { ++answered; });
    Frame();
    Frame();
    // The unanswered request alone keeps the texture alive, even after the other one has moved on
    // to its write.
    EXPECT_TRUE(Player().HasRTTRenderTarget());
    jobs.RunUntilIdle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(Player().GetRTTQueueLength(), 1);
}

TEST_F(ScaleformPlayerTest, AWithdrawnRequesterIsNeverCalledBack)
{
    AddMovie("a.swf");
    int calls = 0;
    Player().Queue(Def(1, "a.swf", &calls), false);
    // Withdrawn while the movie is queued: the load goes on without its callback.
    Player().Withdraw(1);
    Frame();
    EXPECT_NE(Player().GetSWF(1), nullptr) << "the movie still loads";
    Player().GenerateImpostorAsync(1, kevra::Path(kevra::NONE, Cache("a.png")), [&] { ++calls; });
    Frame();
    // By now the frame has turned the request into a pending write, so this covers the later
    // stage; the job still writes the file.
    Player().Withdraw(1);
    jobs.RunUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(std::filesystem::exists(Cache("a.png")));
}

TEST_F(ScaleformPlayerTest, BeginFrameTakesABoundFramebufferAsTargetButLeavesItAloneForZero)
{
    kr::ScaleformHAL* hal = Player().GetHAL();
    ASSERT_NE(hal, nullptr);
    // With nothing adopted yet and framebuffer 0 bound, the frame must not create a target.
    hal->BindFramebuffer(0);
    Frame();
    EXPECT_EQ(hal->GetRenderTarget(), nullptr);
    auto texture = hal->GetTextureManager()->CreateTexture(1, 1, 64, 64, 0);
    auto target = hal->CreateRenderTarget(texture, false);
    ASSERT_TRUE(target);
    hal->BindFramebuffer(target->GetFramebuffer());
    Frame();
    ASSERT_NE(hal->GetRenderTarget(), nullptr);
    EXPECT_EQ(hal->GetRenderTarget()->GetFramebuffer(), target->GetFramebuffer());
    // Going back to 0 must leave the adopted target in place, which is checked by comparing the
    // same pointer before and after.
    hal->BindFramebuffer(0);
    auto kept = hal->GetRenderTarget();
    Frame();
    EXPECT_EQ(hal->GetRenderTarget(), kept);
}

TEST(ScaleformAllocator, KeepsTheOffsetEightBytesBelowTheAlignedPointer)
{
    kr::ScaleformAllocator allocator;
    // 8 is the smallest step that leaves room for the stored offset; there the two bounds below
    // meet, so the offset must be exactly 8.
    for (std::size_t align : { 8u, 16u, 64u, 4096u }) {
        auto* p = static_cast<unsigned char*>(allocator.Alloc(100, align));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        uint64_t offset = 0;
        std::memcpy(&offset, p - 8, 8);
        EXPECT_GE(offset, 8u);
        EXPECT_LE(offset, align);
        // Fills the whole request, so that the first and last bytes, 0 and 99, show whether
        // Realloc carried all 100 over.
        std::memset(p, 0xab, 100);
        auto* q = static_cast<unsigned char*>(allocator.Realloc(p, 100, 300, align));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % align, 0u);
        EXPECT_EQ(q[0], 0xab);
        EXPECT_EQ(q[99], 0xab);
        allocator.Free(q, 300, align);
    }
}

} // namespace
