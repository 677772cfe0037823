/*
 * Tests MipmapServiceClient from the search answer to the unpacked tiles. The fixture scripts an
 * answer on the service double, Ask pumps Update until the record ids arrive, and a test then
 * gives a record its directory and asks for levels. From there the test drives the stages itself:
 * Update hands queued packages to the download manager, Complete ends a held download, and
 * RunUntilIdle runs the unpacking jobs. Checking between those calls shows the intermediate states
 * without depending on timing. The last test uses a real download manager and pumps all the stages
 * in its wait loop.
 */
#include "manual_job_system.h"
#include "mipmap_test_support.h"

#include <kevra/engine/download_manager.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/zip_utils.h>
#include <kevra/viewer/common/mipmap_service_client.h>

#include <testing/support/temp_dir.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using kevra::DownloadItem;
using kevra::NONE;
using kevra::Path;
using kevra::common_viewer::MipmapServiceClient;
using kevra::render::IMipmapService;
using mipmaptest::MipmapServiceTest;
using mipmaptest::RecordingHost;
using PackageState = MipmapServiceClient::PackageState;

namespace {

// Holds the downloads it is given until the test completes them, as the download
// manager's frame step would.
class HeldDownloads final : public kevra::DownloadManager {
public:
    // Keeps a copy and returns without calling back, so the client counts the package as still
    // downloading until Complete runs.
    void DownloadFile(const DownloadItem& item) override { items.push_back(item); }
    // Completes the oldest held download; a successful one leaves `archive` at its path.
    void Complete(bool ok, const std::string& archive = "")
    {
        // The item is copied out and erased before its callback runs, so a callback that starts
        // another download can append to `items` without touching the one being completed. At
        // least one download must be held, because front() on an empty vector is undefined.
        DownloadItem item = items.front();
        items.erase(items.begin());
        if (ok && !archive.empty()) {
            // copy_file does not create missing parent directories, so they are made first. A
            // success without an archive skips this block and leaves no file behind.
            std::filesystem::create_directories(std::filesystem::path(item.path.GetString()).parent_path());
            std::filesystem::copy_file(archive, item.path.GetString(), std::filesystem::copy_options::overwrite_existing);
        }
        item.failed = !ok;
        item.callback(item);
    }
    std::vector<DownloadItem> items;
};

// An answer of one image of `levels` levels, level i alone in package "p<i>".
std::string AnswerOf(const std::string& url, int levels, const std::string& packageBase)
{
    // The description travels as a JSON string inside the JSON answer, so these literals carry a
    // backslash before each inner quote. Sizes halve per level: 1024x512, 512x256, down to 8x4 at
    // level 7. Up to ten levels keep a nonzero height, since 512 >> 9 is 1.
    std::ostringstream desc;
    desc << R"({\"tile_params\":{\"border\":8,\"size\":512,\"mipmap_format\":\"PNG\"},\"levels\":[)";
    for (int i = 0; i < levels; ++i)
        desc << (i ? "," : "") << R"({\"level\":)" << i << R"(,\"layout\":{\"width\":)" << (1024 >> i) << R"(,\"height\":)" << (512 >> i) << "}}";
    desc << R"(],\"packages\":[)";
    for (int i = 0; i < levels; ++i)
        desc << (i ? "," : "") << R"({\"pkg\":\"p)" << i << R"(\",\"levels\":[)" << i << "]}";
    desc << "]}";
    std::ostringstream mapping;
    for (int i = 0; i < levels; ++i)
        mapping << (i ? "," : "") << R"({"name":"p)" << i << R"(","url":")" << packageBase << "p" << i << R"(.zip"})";
    return R"({"key_data":{"url":")" + url + R"(","make_pot":false,"mipmap_version":1},"data":{"url_mapping":[)"
        + mapping.str() + R"(],"mipmap_desc":")" + desc.str() + R"("}})";
}

// Joins a client to held downloads and a manual job system, so that no download or unpacking
// finishes before the test asks for it.
class MipmapClientTest : public MipmapServiceTest {
protected:
    void SetUp() override
    {
        // The base class starts the service double, whose address BaseURL reads, so it has to run
        // before Init.
        MipmapServiceTest::SetUp();
        client.Init(downloads, BaseURL());
        // A package that holds one tile file.
        std::filesystem::create_directories(dir.path() / "src");
        // The stream is a temporary that closes at the end of this statement, so the tile is
        // written out before it is zipped.
        std::ofstream(dir.path() / "src/0_0.png") << "tile";
        ASSERT_TRUE(kevra::ZipUtils::FlatZip({ Path(NONE, (dir.path() / "src/0_0.png").string()) },
            Path(NONE, (dir.path() / "package.zip").string())));
    }

    // Asks about the images and waits for the answer; the items' ids.
    std::vector<int> Ask(const std::vector<std::string>& urls, int levels = 2, const std::string& packageBase = "https://cdn.example/")
    {
        // One element per url, each with make_pot false like its request, so every request finds
        // its answer. The package base is a parameter so that a test can point packages at another
        // address.
        std::string body = "[";
        std::vector<IMipmapService::Request> requests;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            body += (i ? "," : "") + AnswerOf(urls[i], levels, packageBase);
            requests.push_back({ urls[i], false });
        }
        script->setAnswer(200, body + "]");
        std::vector<int> ids;
        bool answered = false;
        client.GetCacheInfoAsync(requests, [&](IMipmapService::Response response, bool ok) {
            EXPECT_TRUE(ok);
            for (const auto& item : response.items)
                ids.push_back(item.id);
            answered = true;
        });
        // The answer is delivered from Update, so the wait has to pump it. The callback writes to
        // locals by reference, which is why Ask does not return before the wait is over.
        EXPECT_TRUE(WaitFor([&] { return answered; }, [&] { client.Update(); }));
        return ids;
    }
    Path Dir(const std::string& name) const { return Path(NONE, (dir.path() / name).string()); }
    std::string Archive() const { return (dir.path() / "package.zip").string(); }

    // Members are destroyed in reverse order: the client goes first, while the downloads, the
    // directory and the job system it was using still exist.
    imagetest::ManualJobSystem jobs;
    imagetest::ScopedJobSystem jobScope { &jobs };
    testing::support::TempDir dir;
    HeldDownloads downloads;
    MipmapServiceClient client;
};

// An empty batch is answered inside the call and still sends its statistics. Ids are not reused:
// after 1 and 2 are given out and 2 is cancelled, the next record gets 3.
TEST_F(MipmapClientTest, RecordIdsStartAtOneAndEveryAnswerSendsStatistics)
{
    bool called = false;
    client.GetCacheInfoAsync({}, [&called](IMipmapService::Response response, bool ok) {
        called = true;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(response.items.empty());
    });
    EXPECT_TRUE(called);
    auto stats = host->Events("mipmap_service_stats");
    ASSERT_EQ(stats.size(), 1u);
    // Int returns -1 for a missing value, so a zero here also proves that the field was sent.
    EXPECT_EQ(RecordingHost::Int(stats[0], "num_cached_images"), 0);
    EXPECT_EQ(RecordingHost::Int(stats[0], "num_cache_misses"), 0);

    EXPECT_EQ(Ask({ "https://img.example/a.png", "https://img.example/b.png" }), (std::vector<int> { 1, 2 }));
    client.Cancel(2);
    EXPECT_EQ(Ask({ "https://img.example/c.png" }), std::vector<int> { 3 });
    stats = host->Events("mipmap_service_stats");
    // One event each for the empty batch, the pair and the single image; index 1 is the pair,
    // hence two cached images.
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(RecordingHost::Int(stats[1], "num_cached_images"), 2);
}

// Seven levels in seven packages: the first Update starts p0 to p5 and leaves p6 queued, and a
// second Update changes nothing while all six are active. A failed download frees its slot as
// well, but the waiting package starts with the next Update, not inside the completion.
TEST_F(MipmapClientTest, SixDownloadsRunAtOnceAndTheSeventhWaits)
{
    int id = Ask({ "https://img.example/a.png" }, 7)[0];
    client.SetMipmapDir(id, Dir("a"));
    for (int level = 0; level < 7; ++level)
        client.DownloadMiplevel(id, level, [](bool) {});
    client.Update();
    EXPECT_EQ(downloads.items.size(), 6u);
    EXPECT_EQ(client.GetPackageState(id, 6), PackageState::Queued);
    client.Update();
    EXPECT_EQ(downloads.items.size(), 6u);
    downloads.Complete(false);
    EXPECT_EQ(client.GetActiveDownloads(), 5);
    client.Update();
    ASSERT_EQ(downloads.items.size(), 6u);
    EXPECT_EQ(downloads.items.back().url, "https://cdn.example/p6.zip");
    EXPECT_EQ(downloads.items.back().path, kevra::Join(Dir("a"), "6.zip"));
}

// Two levels of one package share a single download and a single unpacking, and the callbacks run
// in the order of the calls, not of the levels. The archive is called 0.zip after the package's
// index, although the package is named "x".
TEST_F(MipmapClientTest, OneDownloadServesEveryLevelOfItsPackage)
{
    // One package holding both levels.
    std::string desc = R"({\"tile_params\":{\"border\":8,\"size\":512,\"mipmap_format\":\"PNG\"},\"levels\":[{\"level\":0,\"layout\":{\"width\":600,\"height\":400}},{\"level\":1,\"layout\":{\"width\":300,\"height\":200}}],\"packages\":[{\"pkg\":\"x\",\"levels\":[0,1]}]})";
    script->setAnswer(200, R"([{"key_data":{"url":"https://img.example/a.png","make_pot":false,"mipmap_version":1},"data":{"url_mapping":[{"name":"x","url":"https://cdn.example/x.zip"}],"mipmap_desc":")" + desc + R"("}}])");
    int id = 0;
    client.GetCacheInfoAsync({ { "https://img.example/a.png", false } }, [&id](IMipmapService::Response response, bool) { id = response.items.at(0).id; });
    ASSERT_TRUE(WaitFor([&] { return id != 0; }, [&] { client.Update(); }));
    client.SetMipmapDir(id, Dir("a"));
    std::vector<std::string> calls;
    client.DownloadMiplevel(id, 1, [&calls](bool ok) { calls.push_back(std::string("first ") + (ok ? "true" : "false")); });
    client.DownloadMiplevel(id, 0, [&calls](bool ok) { calls.push_back(std::string("second ") + (ok ? "true" : "false")); });
    client.Update();
    ASSERT_EQ(downloads.items.size(), 1u);
    downloads.Complete(true, Archive());
    // The download is over but the unpacking job has not run, so the state rests here until
    // RunUntilIdle. No further Update is needed for the callbacks.
    EXPECT_EQ(client.GetPackageState(id, 0), PackageState::Unzipping);
    jobs.RunUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string> { "first true", "second true" }));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a/0_0.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a/0.zip")) << "the archive is deleted once unpacked";
    // Ready: answered at once, nothing downloaded again.
    bool again = false;
    client.DownloadMiplevel(id, 0, [&again](bool ok) { again = ok; });
    EXPECT_TRUE(again);
    client.Update();
    EXPECT_TRUE(downloads.items.empty());
}

// The first held download fails outright, the second succeeds but brings a file that cannot be
// unpacked. Each sends one event with its own error type, and the failure is remembered, so a
// later call for that level is refused instead of retried.
TEST_F(MipmapClientTest, FailuresReportTheirKindAndAnswerLaterCallsAtOnce)
{
    int id = Ask({ "https://img.example/a.png" }, 2)[0];
    client.SetMipmapDir(id, Dir("a"));
    std::vector<bool> results;
    client.DownloadMiplevel(id, 0, [&results](bool ok) { results.push_back(ok); });
    client.DownloadMiplevel(id, 1, [&results](bool ok) { results.push_back(ok); });
    client.Update();
    downloads.Complete(false);
    // Not a zip archive: the unpacking fails.
    std::ofstream(dir.path() / "junk.zip") << "not a zip";
    downloads.Complete(true, (dir.path() / "junk.zip").string());
    jobs.RunUntilIdle();
    EXPECT_EQ(results, (std::vector<bool> { false, false }));
    auto failures = host->Events("mipmap_package_failure");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(RecordingHost::Text(failures[0], "error_type"), "download");
    EXPECT_EQ(RecordingHost::Text(failures[0], "package_url"), "https://cdn.example/p0.zip");
    EXPECT_EQ(RecordingHost::Text(failures[1], "error_type"), "unzip");
    // Starts as true, so the check passes only if the callback has run with false before
    // DownloadMiplevel returned.
    bool failedAtOnce = true;
    client.DownloadMiplevel(id, 1, [&failedAtOnce](bool ok) { failedAtOnce = ok; });
    EXPECT_FALSE(failedAtOnce);
}

// Moving level 7 to the front makes the first Update start p7 and p0 to p4, leaving p5 and p6
// queued. The two completions below are therefore p7 and p0, in that order.
TEST_F(MipmapClientTest, PrioritisingMovesQueuedPackagesAndUnzipJobsToTheFront)
{
    int id = Ask({ "https://img.example/a.png" }, 8)[0];
    client.SetMipmapDir(id, Dir("a"));
    for (int level = 0; level < 8; ++level)
        client.DownloadMiplevel(id, level, [](bool) {});
    client.PrioritizeMiplevel(id, 7);
    client.Update();
    ASSERT_EQ(downloads.items.size(), 6u);
    EXPECT_EQ(downloads.items[0].url, "https://cdn.example/p7.zip");
    // Two unpackings queued; the later one is moved ahead.
    downloads.Complete(true, Archive());
    downloads.Complete(true, Archive());
    std::vector<int32_t> queued = jobs.GetQueuedJobs(1);
    ASSERT_EQ(queued.size(), 2u);
    client.PrioritizeMiplevel(id, 0); // the second completed download: p0
    EXPECT_EQ(jobs.GetQueuedJobs(1), (std::vector<int32_t> { queued[1], queued[0] }));
    // An idle level changes nothing.
    client.PrioritizeMiplevel(id, 6);
    // Two download slots are free by now, yet p6 stays queued: prioritising does not start a
    // download, and no Update has run since.
    EXPECT_EQ(client.GetPackageState(id, 6), PackageState::Queued);
}

// The archive is numbered by the package's zero-based place in the answer, not by download order:
// this is the first and only download, yet it is written to 2.zip.
TEST_F(MipmapClientTest, TheThirdPackageLandsInTwoZip)
{
    int id = Ask({ "https://img.example/a.png" }, 3)[0];
    client.SetMipmapDir(id, Dir("record"));
    client.DownloadMiplevel(id, 2, [](bool) {});
    client.Update();
    ASSERT_EQ(downloads.items.size(), 1u);
    EXPECT_EQ(downloads.items[0].path, Path(NONE, (dir.path() / "record/2.zip").string()));
}

// Both callbacks wait on the same package, and the first cancels the record while the client is
// still answering them. The second must not run, and the failure event that a failed download
// otherwise sends is left out too.
TEST_F(MipmapClientTest, CancelInsideACallbackStopsTheRest)
{
    int id = Ask({ "https://img.example/a.png" }, 1)[0];
    client.SetMipmapDir(id, Dir("a"));
    int calls = 0;
    client.DownloadMiplevel(id, 0, [&](bool) {
        ++calls;
        client.Cancel(id);
    });
    client.DownloadMiplevel(id, 0, [&](bool) { ++calls; });
    client.Update();
    downloads.Complete(false);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(client.GetPackageState(id, 0).has_value()) << "the record is gone";
    EXPECT_TRUE(host->Events("mipmap_package_failure").empty());
    // Neither the cancelled id nor 99, which was never given out, gets a callback, not even one
    // with false.
    bool never = false;
    client.DownloadMiplevel(id, 0, [&never](bool) { never = true; });
    client.DownloadMiplevel(99, 0, [&never](bool) { never = true; });
    EXPECT_FALSE(never);
}

// Cancelling does not take back a running download. Its completion still frees the slot, and the
// archive that arrives is removed by a job without being unpacked, called back or reported.
TEST_F(MipmapClientTest, CancelDuringADownloadDeletesTheArchiveSilently)
{
    int id = Ask({ "https://img.example/a.png" }, 1)[0];
    client.SetMipmapDir(id, Dir("a"));
    bool called = false;
    client.DownloadMiplevel(id, 0, [&called](bool) { called = true; });
    client.Update();
    client.Cancel(id);
    downloads.Complete(true, Archive());
    EXPECT_EQ(client.GetActiveDownloads(), 0);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "a/0.zip"));
    jobs.RunUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a/0.zip"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a/0_0.png"));
    EXPECT_FALSE(called);
    EXPECT_TRUE(host->Events("mipmap_package_failure").empty());
}

// A file: address is refused inside DownloadMiplevel, before any Update, so nothing reaches the
// download manager.
TEST_F(MipmapClientTest, PackagesFromAddressesAssetsMayNotComeFromFail)
{
    int id = Ask({ "https://img.example/a.png" }, 1, "file:///etc/")[0];
    client.SetMipmapDir(id, Dir("a"));
    bool result = true;
    client.DownloadMiplevel(id, 0, [&result](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    client.Update();
    EXPECT_TRUE(downloads.items.empty());
}

// The client is held by pointer so that it can be destroyed while its download is still held. The
// completion then calls back into a client that no longer exists, and the test passes if neither
// that nor the jobs reach the level callback.
TEST_F(MipmapClientTest, CompletionsAfterTheClientIsGoneAreDropped)
{
    auto gone = std::make_unique<MipmapServiceClient>();
    gone->Init(downloads, BaseURL());
    script->setAnswer(200, "[" + AnswerOf("https://img.example/a.png", 1, "https://cdn.example/") + "]");
    int id = 0;
    gone->GetCacheInfoAsync({ { "https://img.example/a.png", false } }, [&id](IMipmapService::Response r, bool) { id = r.items.at(0).id; });
    ASSERT_TRUE(WaitFor([&] { return id != 0; }, [&] { gone->Update(); }));
    gone->SetMipmapDir(id, Dir("a"));
    gone->DownloadMiplevel(id, 0, [](bool) { ADD_FAILURE() << "no callback after destruction"; });
    gone->Update();
    gone.reset();
    downloads.Complete(true, Archive());
    jobs.RunUntilIdle();
    SUCCEED();
}

// The real download manager against the double: the package is fetched, unpacked into the
// record's directory and the level reported on disk.
TEST_F(MipmapClientTest, PackagesComeFromTheServiceAndAreUnpacked)
{
    std::ifstream in(Archive(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    script->setPackage("p0.zip", bytes);
    // Declared before `live`, so the client is destroyed before the download manager it was given.
    kevra::DownloadManager real;
    MipmapServiceClient live;
    live.Init(real, BaseURL());
    script->setAnswer(200, "[" + AnswerOf("https://img.example/a.png", 1, service->baseURL() + "/mipmap/packages/") + "]");
    int id = 0;
    live.GetCacheInfoAsync({ { "https://img.example/a.png", false } }, [&id](IMipmapService::Response r, bool) { id = r.items.at(0).id; });
    ASSERT_TRUE(WaitFor([&] { return id != 0; }, [&] { live.Update(); }));
    live.SetMipmapDir(id, Dir("live"));
    // Optional, so that the wait ends on either outcome and a failure shows up as a false result,
    // not as a timeout.
    std::optional<bool> result;
    live.DownloadMiplevel(id, 0, [&result](bool ok) { result = ok; });
    ASSERT_TRUE(WaitFor([&] { return result.has_value(); }, [&] {
        // Each turn delivers finished transfers, starts queued packages and runs the unpacking;
        // leaving out any one of them would stall the wait.
        real.ProcessCompletedDownloads();
        live.Update();
        jobs.RunUntilIdle();
    }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "live/0_0.png"));
}

} // namespace
