/*
 * Drives the loader through a job system that runs jobs only when a test asks, so the state
 * between request and answer can be checked. Load ties a caller's callbacks to an SWF path, and
 * running the jobs delivers a shared frame or an error. Callers and the process-wide callback
 * write to one journal, which makes the order of answers testable. The tests also cover moved,
 * destroyed and cancelled callers, and a copy job that leads into a load job.
 */
#include "log_lines.h"
#include "manual_job_system.h"
#include "swf_writer.h"

#include <kevra/renderer/xvg/xvg_loader.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;
using namespace ::xvg::testing;
using ::testing::support::TempDir;
namespace fs = std::filesystem;

namespace {

Path P(const fs::path& path) { return Path(NONE, path.string()); }

// Records what reached it, in order, into a shared journal.
struct Caller {
    // onLoaded captures this and both callbacks refer to the journal, so a Caller must stay at its
    // address and the journal must outlive it. The name is captured by value because the parameter
    // ends with the constructor.
    Caller(std::vector<std::string>& journal, std::string name)
    {
        callbacks.onLoaded = [&journal, name, this](const std::shared_ptr<kevra::xvg::FrameDef>& frame) {
            journal.push_back(name + " loaded");
            this->frame = frame;
        };
        callbacks.onError = [&journal, name](XVGLoader::Error error) {
            journal.push_back(name + (error == XVGLoader::UnsupportedFormat ? " unsupported" : " failed"));
        };
    }
    XVGLoader::Callbacks callbacks;
    std::shared_ptr<kevra::xvg::FrameDef> frame;
};

class XVGLoaderTest : public ::testing::Test {
protected:
    XVGLoaderTest()
    {
        WriteSwf("deck.swf", { SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() });
        // A morph shape (code 46) is beyond what the converter draws.
        WriteSwf("morph.swf", { { 46, { 1, 0 } }, ShowFrameTag(), EndTag() });
        // The callback is static and captures this fixture, so it outlasts the loader unless it is
        // cleared.
        XVGLoader::SetUnsupportedFormatCallback([this] { journal.push_back("process"); });
    }
    // Without this, a later failure in the same process would write to the journal of a destroyed
    // fixture.
    ~XVGLoaderTest() override { XVGLoader::SetUnsupportedFormatCallback({}); }

    void WriteSwf(const std::string& name, const std::vector<SwfTag>& tags)
    {
        Bytes bytes = BuildSwf(tags);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Path Swf(const std::string& name) const { return P(dir / name); }
    Path Bitmaps() const { return P(dir / "bitmaps"); }

    TempDir dir;
    imagetest::ManualJobSystem jobs;
    // Members are destroyed in reverse order: the loader goes first, while the job system is still
    // in place, and scoped goes before the jobs it points to. Keep this order.
    imagetest::ScopedJobSystem scoped { &jobs };
    std::vector<std::string> journal;
    XVGLoader loader;
};

} // namespace

TEST_F(XVGLoaderTest, CallersOfOnePathShareOneJobAndOneFrame)
{
    Caller a(journal, "a"), b(journal, "b");
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks);
    loader.Load(Swf("deck.swf"), Bitmaps(), b.callbacks);
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks); // already last: stays once
    // Three requests for one path, two of them by the same caller, make a single job.
    EXPECT_EQ(jobs.NumWaitingJobs(), 1);
    EXPECT_EQ(loader.GetNumLoadJobs(), 1);
    jobs.RunUntilIdle();
    // Caller a asked twice but is told once, and after b.
    EXPECT_EQ(journal, (std::vector<std::string> { "b loaded", "a loaded" }));
    ASSERT_NE(a.frame, nullptr);
    // Both callers hold the same object, not equal copies, so a change made through one is seen by
    // the other.
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.frame->instances.size(), 1u);
    // Delivery unlinks the callbacks, which lets the same Caller be passed to Load again below.
    EXPECT_FALSE(a.callbacks.node.IsLinked());
    EXPECT_EQ(loader.GetNumLoadJobs(), 0);

    // Delivered: a new load converts the file again.
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks);
    EXPECT_EQ(jobs.NumWaitingJobs(), 1);
    jobs.RunUntilIdle();
    // b still holds the first frame, so its address cannot be reused and differing pointers do
    // prove a second conversion.
    EXPECT_NE(a.frame, b.frame);
}

TEST_F(XVGLoaderTest, FailuresAnswerAtOnceAndTellTheProcessFirst)
{
    LogLines log;
    Caller a(journal, "a"), b(journal, "b"), c(journal, "c");
    loader.Load(Swf("none.swf"), Bitmaps(), a.callbacks);
    loader.Load(Swf("morph.swf"), Bitmaps(), b.callbacks);
    jobs.RunUntilIdle();
    // The process callback runs before the caller's own, and for the file that could not be read
    // as well as for the unsupported one.
    EXPECT_EQ(journal, (std::vector<std::string> { "process", "a failed", "process", "b unsupported" }));
    bool logged = false;
    for (const auto& line : log.Lines())
        logged |= line.level == 4 && line.message == "XVGLoader::LoadAsync: Error 1 while trying to load SWF '" + Swf("none.swf").GetString() + "'";
    EXPECT_TRUE(logged);

    journal.clear();
    // The failure of this path is remembered: c is answered inside Load, without a job, and the
    // process callback is not called a second time.
    loader.Load(Swf("morph.swf"), Bitmaps(), c.callbacks);
    EXPECT_EQ(journal, (std::vector<std::string> { "c unsupported" }));
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
}

TEST_F(XVGLoaderTest, CallbacksMoveBetweenPathsAndDieQuietly)
{
    Caller a(journal, "a");
    // Held by pointer so that it can be destroyed while its request is still pending.
    auto b = std::make_unique<Caller>(journal, "b");
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks);
    loader.Load(Swf("deck.swf"), Bitmaps(), b->callbacks);
    loader.Load(Swf("morph.swf"), Bitmaps(), a.callbacks); // moves a to the other path
    // Destroying the callbacks must take them out of the request. The deck's job then finds
    // neither b nor a, which has moved on, and the journal shows only the other path's answer.
    b.reset();
    jobs.RunUntilIdle();
    EXPECT_EQ(journal, (std::vector<std::string> { "process", "a unsupported" }));
}

TEST_F(XVGLoaderTest, PrioritizingAndCancelling)
{
    Caller a(journal, "a"), b(journal, "b");
    loader.PrioritizeLoad(Swf("deck.swf")); // no request: nothing
    loader.Load(Swf("morph.swf"), Bitmaps(), b.callbacks);
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks);
    loader.PrioritizeLoad(Swf("deck.swf"));
    // The deck was requested second, so finding job 2 at the front shows it passed the earlier
    // one.
    EXPECT_EQ(jobs.GetQueuedJobs(1).front(), 2);

    loader.CancelJobs();
    EXPECT_EQ(loader.GetNumLoadJobs(), 0);
    jobs.RunUntilIdle();
    // Cancelling is silent: neither onLoaded nor onError is called.
    EXPECT_TRUE(journal.empty());
    // A cancelled request starts over instead of waiting for a job that never completes.
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks);
    EXPECT_EQ(loader.GetNumLoadJobs(), 1);
    jobs.RunUntilIdle();
    EXPECT_EQ(journal, (std::vector<std::string> { "a loaded" }));
}

TEST_F(XVGLoaderTest, ACopyJobAndItsLoadJobCountOneAfterTheOther)
{
    Caller a(journal, "a");
    loader.CopyAndLoad(Swf("deck.swf"), Bitmaps());
    std::vector<int32_t> counts { loader.GetNumLoadJobs() };
    loader.Load(Swf("deck.swf"), Bitmaps(), a.callbacks); // loading: waits
    // Stepping by hand exposes the moment between the two jobs: one job runs, then Frame hands
    // over its completion, after which the load job is the one counted. RunUntilIdle would go
    // straight past it.
    jobs.RunNextJob();
    jobs.Frame(0);
    counts.push_back(loader.GetNumLoadJobs());
    jobs.RunUntilIdle();
    counts.push_back(loader.GetNumLoadJobs());
    EXPECT_EQ(counts, (std::vector<int32_t> { 1, 1, 0 }));
    EXPECT_EQ(journal, (std::vector<std::string> { "a loaded" }));

    LogLines log;
    loader.CopyAndLoad(Swf("gone.swf"), Bitmaps());
    // No job has been run since the call, so a source that does not exist is reported from within
    // CopyAndLoad and leaves nothing pending.
    EXPECT_EQ(loader.GetNumLoadJobs(), 0);
    bool logged = false;
    for (const auto& line : log.Lines())
        logged |= line.message == "XVGLoader::CopyLoadAsync: Couldn't load file " + Swf("gone.swf").GetString();
    EXPECT_TRUE(logged);
}
