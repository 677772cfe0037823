/*
 * Tests downloads against a local HTTP server, from the request to the finished file and its
 * callback. A typical test builds a download with Item, starts it, waits until the counting HTTP
 * service has finished the transfer, and then calls ProcessCompletedDownloads, which runs the
 * callback that fills handedBack. The wait has to come first, because transfers finish in the
 * background and processing picks up only those that are done. Gates hold chosen answers back, so
 * a test decides in which order they arrive.
 */
#include "job_test_support.h"
#include "counting_http_service.h"
#include "log_capture.h"

#include <kevra/engine/download_manager.h>
#include <kevra/engine/http_service.h>
#include <kevra/engine/platform.h>

#include <testing/service/service_double.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>

using kevra::DownloadItem;
using kevra::DownloadManager;
using kevra::NONE;
using kevra::Path;

namespace {

TEST(DownloadPaths, TemporaryNameFollowsTheExtension)
{
    struct Case {
        Path path, temporary;
    };
    // The suffix is added to the extension, and a name without one still gets the dot, so "a"
    // becomes "a._tmp".
    for (const Case& c : { Case { Path(kevra::CACHE, "images/a.png"), Path(kevra::CACHE, "images/a.png_tmp") },
             Case { Path(kevra::CACHE, "images/a"), Path(kevra::CACHE, "images/a._tmp") },
             Case { Path(NONE, "/x/sounds/x.mp3"), Path(NONE, "/x/sounds/x.mp3_tmp") } })
        EXPECT_EQ(DownloadManager::TemporaryPath(c.path), c.temporary) << c.path;
}

// Answers "/gate/<name>" only once the test opened that gate.
class Gates final {
public:
    // The handler captures this, so the Gates object must outlive the server that uses the routes.
    testing::service::RouteTable Routes()
    {
        return { { "GET", R"(/gate/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
                      std::string name = request.matches[1];
                      std::unique_lock lock(m_lock);
                      // Holds the server's handler until the name is in m_open. The set remembers
                      // opened gates, so a request that arrives after its gate was opened passes
                      // at once.
                      m_changed.wait(lock, [&] { return m_open.count(name) > 0; });
                      response.set_content("gate " + name, "application/octet-stream");
                  } } };
    }
    void Open(const std::string& name)
    {
        std::lock_guard guard(m_lock);
        m_open.insert(name);
        m_changed.notify_all();
    }
    void OpenAll()
    {
        // A test that uses a gate with another name has to add it here, or TearDown leaves its
        // handler waiting.
        for (const char* name : { "a", "b", "c" })
            Open(name);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_open;
};

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kevra::platform::Init();
        // The counter is static and would otherwise carry over from the test before.
        CountingHTTPService::Finished() = 0;
        kevra::Services().Register<kevra::HTTPService>([] { return std::make_shared<CountingHTTPService>(); });
        service = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes(), gates.Routes() });
    }
    void TearDown() override
    {
        // The gates open before the server stops, since a handler still waiting at one could keep
        // the stop from finishing.
        gates.OpenAll();
        service->stop();
        // Puts the plain service back, so later tests in this program don't count transfers.
        kevra::Services().Register<kevra::HTTPService>([] { return std::make_shared<kevra::HTTPService>(); });
        kevra::platform::Shutdown();
    }

    DownloadItem Item(const std::string& id, const std::string& path, const std::string& file)
    {
        DownloadItem item;
        item.id = id;
        item.url = service->baseURL() + path;
        item.path = At(file);
        // Appends to a plain vector without a lock, which relies on the callback running inside
        // the test's own call to ProcessCompletedDownloads.
        item.callback = [this](const DownloadItem& done) { handedBack.push_back(done); };
        return item;
    }
    Path At(const std::string& file) const { return Path(NONE, (dir / file).string()); }
    // The count is a total since SetUp, so a test with two downloads waits for 1 and then for 2.
    bool WaitForTransfers(int count)
    {
        return WaitFor([count] { return CountingHTTPService::Finished() >= count; });
    }

    testing::support::TempDir dir;
    // Declared before service, so it is destroyed after the server whose handlers point to it.
    Gates gates;
    std::unique_ptr<testing::service::ServiceDouble> service;
    DownloadManager downloads;
    std::vector<DownloadItem> handedBack;
};

TEST_F(DownloadManagerTest, ArrivesUnderTheTemporaryNameAndMovesIntoPlace)
{
    downloads.DownloadFile(Item("x", "/bytes/1234", "sounds/x.mp3"));
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_FALSE(handedBack[0].failed);
    EXPECT_EQ(handedBack[0].id, "x");
    EXPECT_EQ(std::filesystem::file_size(dir / "sounds/x.mp3"), 1234u);
    EXPECT_FALSE(std::filesystem::exists(dir / "sounds/x.mp3_tmp"));
    EXPECT_EQ(downloads.GetStats().bytes, 1234);
}

TEST_F(DownloadManagerTest, AFailedDownloadMovesNothingAndLeavesNoTemporaryFile)
{
    std::filesystem::create_directories(dir / "img");
    // Puts a stale temporary file in the way, so the last check shows that a failure also clears
    // what was there before. The stream closes at the end of this statement.
    std::ofstream(dir / "img/a.png_tmp") << "left from an earlier run";
    downloads.DownloadFile(Item("a", "/status/404", "img/a.png"));
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_TRUE(handedBack[0].failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "img/a.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "img/a.png_tmp"));
    EXPECT_EQ(downloads.GetStats().bytes, 0) << "no file, nothing counted";
    EXPECT_EQ(downloads.GetStats().completed, 1);
}

TEST_F(DownloadManagerTest, NoServerAtAllIsAFailedItem)
{
    DownloadItem item = Item("gone", "/bytes/10", "gone.bin");
    // The item is built while the server still runs, then the server goes, which leaves a URL that
    // nobody answers.
    service->stop();
    downloads.DownloadFile(item);
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_TRUE(handedBack[0].failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.bin"));
}

TEST_F(DownloadManagerTest, CallbacksRunInTheOrderTheDownloadsFinished)
{
    downloads.DownloadFile(Item("first-asked", "/gate/a", "a.bin"));
    downloads.DownloadFile(Item("second-asked", "/gate/b", "b.bin"));
    // Both answers are still held at their gates, so this call has to find nothing to do.
    downloads.ProcessCompletedDownloads();
    EXPECT_TRUE(handedBack.empty());
    EXPECT_EQ(downloads.GetStats().completed, 0) << "nothing finished changes nothing";

    gates.Open("b");
    // Waiting for "b" to finish before opening "a" fixes the order; opening both at once would
    // leave it to chance.
    ASSERT_TRUE(WaitForTransfers(1));
    gates.Open("a");
    ASSERT_TRUE(WaitForTransfers(2));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 2u);
    EXPECT_EQ(handedBack[0].id, "second-asked");
    EXPECT_EQ(handedBack[1].id, "first-asked");
    kevra::DownloadStats stats = downloads.GetStats();
    EXPECT_EQ(stats.started, 2);
    EXPECT_EQ(stats.completed, 2);
    // Each body is "gate " and one letter, 6 bytes, so two make 12.
    EXPECT_EQ(stats.bytes, 12);
}

TEST_F(DownloadManagerTest, WithoutTemporaryFilesTheAnswerGoesStraightToItsPath)
{
    downloads.Init(false);
    downloads.DownloadFile(Item("direct", "/bytes/7", "direct.bin"));
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_FALSE(handedBack[0].failed);
    EXPECT_EQ(std::filesystem::file_size(dir / "direct.bin"), 7u);
}

TEST_F(DownloadManagerTest, WithoutTemporaryFilesAFailedAnswerLeavesNothingAtItsPath)
{
    // Without a temporary name, a wrongly kept error answer would land at the final path itself,
    // so this case needs its own test.
    downloads.Init(false);
    downloads.DownloadFile(Item("missing", "/status/404", "missing.png"));
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_TRUE(handedBack[0].failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.png"));
}

TEST_F(DownloadManagerTest, AMoveThatFailsIsAFailure)
{
    LogCapture log;
    // A file can't be renamed over a directory that isn't empty, so the transfer succeeds and only
    // the move fails.
    std::filesystem::create_directories(dir / "taken/inside");
    downloads.DownloadFile(Item("blocked", "/bytes/5", "taken"));
    ASSERT_TRUE(WaitForTransfers(1));
    downloads.ProcessCompletedDownloads();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_TRUE(handedBack[0].failed);
    EXPECT_EQ(log.LevelOf("Failed to move tmp file to " + At("taken").GetString()), kevra::LOG_ERROR);
    EXPECT_FALSE(std::filesystem::exists(dir / "taken._tmp"));
}

TEST_F(DownloadManagerTest, AManagerGoneBeforeItsDownloadsIsNotWrittenInto)
{
    {
        // Destroyed while its download still waits at gate "c", so the transfer ends after its
        // manager is gone and the callback must not run.
        DownloadManager shortLived;
        shortLived.DownloadFile(Item("orphan", "/gate/c", "orphan.bin"));
    }
    gates.Open("c");
    ASSERT_TRUE(WaitForTransfers(1));
    EXPECT_TRUE(handedBack.empty());
}

} // namespace
