/*
 * Exercises QVAssetService downloads and entity-tag lookups against the local TLS double. The
 * tests judge by three things: what the signal sent, which paths the double was asked for, and
 * which files are left on disk. A successful download leaves its file to the subscriber, so tests
 * that receive one remove it.
 */
#include "asset_fixture.h"

#include <platform/net/url_error.h>

#include <chrono>
#include <optional>
#include <thread>

using Path = std::filesystem::path;
using platform::reactive::Signal;

using testing::support::runMainUntil;

namespace {

class AssetServiceTest : public AssetStackTest {
protected:
    // Downloads the path on the double and hands back the file's contents, removing the file.
    struct Download {
        Received<Path> received;
        std::string body;
    };
    Download download(const URL& url, unsigned policy)
    {
        Download d { receive(assets->downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(url, 0, policy, nullptr)), {} };
        // A failed download has no value, so body stays empty. A successful one is read before its
        // file is removed.
        if (!d.received.values.empty()) {
            d.body = contents(d.received.values[0]);
            std::filesystem::remove(d.received.values[0]);
        }
        return d;
    }
};

// The query string tells the double which host should fail, and it goes along to both hosts, so
// one URL can steer the first request and the fallback. Comparing the paths in order shows whether
// a second request was made: a 503 from delivery leads to the origin under the preferred policy,
// but ends the download under the delivery-only one.
TEST_F(AssetServiceTest, ContentDeliveryPolicyPicksAndFallsBack)
{
    struct Case {
        const char* name;
        unsigned policy;
        std::string query;
        std::string body; // empty: fails
        std::vector<std::string> paths;
    } cases[] = {
        { "as_given", QVCDNPolicyNone, "", "origin:a.png", { "/media/origin/a.png" } },
        { "delivery_first", QVCDNPolicyPreferred, "", "cdn:a.png", { "/media/cdn/a.png" } },
        { "falls_back_on_transport_error", QVCDNPolicyPreferred, "?fail_cdn=cut", "origin:a.png", { "/media/cdn/a.png", "/media/origin/a.png" } },
        { "falls_back_on_status", QVCDNPolicyPreferred, "?fail_cdn=503", "origin:a.png", { "/media/cdn/a.png", "/media/origin/a.png" } },
        { "fallback_outcome_counts", QVCDNPolicyPreferred, "?fail_cdn=503&fail_origin=404", "", { "/media/cdn/a.png", "/media/origin/a.png" } },
        { "delivery_only", QVCDNPolicyOnly, "?fail_cdn=503", "", { "/media/cdn/a.png" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The double keeps recording across cases, so without this each comparison would include
        // the earlier cases' paths.
        service->clearRequests();
        auto d = download(at("/media/origin/a.png" + c.query), c.policy);
        if (c.body.empty()) {
            ASSERT_TRUE(d.received.error);
            EXPECT_EQ(d.received.error->domain(), platform::net::kURLErrorDomain);
        } else {
            ASSERT_TRUE(d.received.completed);
            EXPECT_EQ(d.body, c.body);
        }
        EXPECT_EQ(requestedPaths(), c.paths);
    }
}

// An address outside the media storage has no delivery counterpart. Even with delivery preferred
// it must be asked for once, not tried and then repeated as its own fallback.
TEST_F(AssetServiceTest, URLWithoutDeliveryFormIsRequestedOnce)
{
    auto d = download(at("/thumbs/x.jpg"), QVCDNPolicyPreferred);
    ASSERT_TRUE(d.received.completed);
    EXPECT_EQ(d.body, "thumb:x.jpg:1");
    EXPECT_EQ(requestedPaths(), std::vector<std::string> { "/thumbs/x.jpg" });
}

TEST_F(AssetServiceTest, PlainHTTPIsSentOverHTTPS)
{
    // The double speaks TLS only, so an answer proves the scheme changed.
    auto d = download(*URL::parse("http://" + host + "/media/origin/font.ttf"), QVCDNPolicyNone);
    ASSERT_TRUE(d.received.completed) << (d.received.error ? d.received.error->description() : "");
    EXPECT_EQ(d.body, "origin:font.ttf");
    // The entity-tag lookup is a separate call, so its change of scheme is checked on its own.
    auto tag = receive(assets->getRemoteContentHashForURL(*URL::parse("http://" + host + "/etag?value=t")));
    ASSERT_EQ(tag.values, std::vector<std::string> { "t" });
}

// The two refusals come from different layers. A 206 passes the request layer and is turned down
// by the service with its own code -3, after a file was already written. A 404 arrives as a URL
// error and keeps that domain.
TEST_F(AssetServiceTest, StatusesOtherThanOKFail)
{
    auto partial = receive(assets->downloadBinaryForFixedURLWithPriorityProgressBlock(at("/status/206"), 0, nullptr));
    ASSERT_TRUE(partial.error);
    EXPECT_TRUE(partial.error->matches(kQVServiceErrorDomain, -3));
    const auto* file = partial.error->value(kQVServiceErrorUserInfoResponseKey);
    ASSERT_TRUE(file);
    Path left = std::get<std::string>(*file);
    // Without this check an empty path would pass the next one, since it does not exist either.
    EXPECT_FALSE(left.empty());
    EXPECT_FALSE(std::filesystem::exists(left)) << "the temporary file of a refused answer is removed";

    auto missing = receive(assets->downloadBinaryForFixedURLWithPriorityProgressBlock(at("/status/404"), 0, nullptr));
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->matches(platform::net::kURLErrorDomain, platform::net::URLErrorBadServerResponse));
    EXPECT_TRUE(missing.values.empty());
}

TEST_F(AssetServiceTest, ProgressReachesTheBlock)
{
    // Atomic because the block may run on a thread other than the one reading the count below.
    std::atomic<std::int64_t> latest { 0 };
    auto d = receive(assets->downloadBinaryForURLWithProgressBlock(at("/bytes/300000"),
        [&](const platform::net::Progress& p) { latest = p.completedUnitCount; }));
    ASSERT_EQ(d.values.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(d.values[0]), 300000u);
    EXPECT_EQ(latest.load(), 300000);
    std::filesystem::remove(d.values[0]);
}

// Cancelling through the session is treated as a quiet end: the subscriber sees completion, with
// neither an error nor a file.
TEST_F(AssetServiceTest, CancelledDownloadCompletesWithoutValue)
{
    Receiver<Path> running(assets->downloadBinaryForURL(at("/slow/800")));
    // Waits until the double has seen the request, so the cancellation hits a running download and
    // not one still to be sent.
    ASSERT_TRUE(runMainUntil([&] { return !service->requests().empty(); }));
    session->cancelAllRequests();
    auto received = running.wait();
    EXPECT_TRUE(received.completed);
    EXPECT_FALSE(received.error);
    EXPECT_TRUE(received.values.empty());
}

// Disposing differs from cancelling through the session: the task goes away, and the subscriber
// hears nothing more, not even completion.
TEST_F(AssetServiceTest, DisposingCancelsTheRequest)
{
    Receiver<Path> running(assets->downloadBinaryForURL(at("/slow/800")));
    ASSERT_TRUE(runMainUntil([&] { return !service->requests().empty(); }));
    ASSERT_EQ(manager->tasks().size(), 1u);
    running.subscription().dispose();
    EXPECT_TRUE(runMainUntil([&] { return manager->tasks().empty(); }, platform::dispatch::seconds(0.5)));
    // Gives a stray delivery the chance to arrive before the test claims that there was none.
    testing::support::drainMain();
    EXPECT_FALSE(running.snapshot().ended());
}

// A download that lands after its subscriber has gone (a sync cancelled, a card gone) reaches
// nobody, so its temporary file goes then rather than staying in the temporary folder.
TEST_F(AssetServiceTest, AFileThatLandsAfterItsSubscriberLeftIsRemoved)
{
    testing::support::TempDir temporary;
    // Restores TMPDIR in its destructor, so an ASSERT that returns early cannot leave the variable
    // changed. Being declared after the folder, it is destroyed first, and the variable stops
    // naming the folder before that is removed.
    struct TemporaryFolder {
        std::optional<std::string> previous;
        explicit TemporaryFolder(const Path& folder)
        {
            if (const char* value = std::getenv("TMPDIR"))
                previous = value;
            ::setenv("TMPDIR", folder.c_str(), 1);
        }
        ~TemporaryFolder() { previous ? (void)::setenv("TMPDIR", previous->c_str(), 1) : (void)::unsetenv("TMPDIR"); }
    } inTemporary(temporary.path());
    auto files = [&] {
        std::vector<Path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            if (entry.path().filename().string().front() != '.') // not a download still streaming
                found.push_back(entry.path());
        return found;
    };
    Receiver<Path> running(assets->downloadBinaryForURL(at("/slow/300")));
    ASSERT_TRUE(runMainUntil([&] { return !service->requests().empty(); }));
    // The answer lands while the main queue, which would deliver it, runs nothing.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         files().empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(files().size(), 1u) << "the download never landed";
    // This is the moment under test: the file is on disk, but its delivery is still waiting in the
    // main queue.
    running.subscription().dispose();
    testing::support::drainMain();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(files().empty()) << files().front();
    EXPECT_FALSE(running.snapshot().ended());
}

// One quote is taken from each end where there is one. W/"abc" starts with W, so it loses just the
// closing quote and becomes W/"abc. A pair of quotes with nothing between them leaves an empty
// tag, which fails like a missing header.
TEST_F(AssetServiceTest, EntityTagLosesItsSurroundingQuotes)
{
    struct Case {
        const char* query;
        std::optional<std::string> tag; // none: fails with -1
    } cases[] = {
        { "?value=%22abc%22", "abc" },
        { "?value=W%2F%22abc%22", "W/\"abc" },
        { "?value=plain", "plain" },
        { "?value=%22%22", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto received = receive(assets->getRemoteContentHashForURL(at(std::string("/etag") + c.query)));
        if (c.tag) {
            EXPECT_EQ(received.values, std::vector<std::string> { *c.tag });
            EXPECT_TRUE(received.completed);
        } else {
            ASSERT_TRUE(received.error);
            EXPECT_TRUE(received.error->matches(kQVAssetServiceErrorDomain, -1));
        }
    }
    EXPECT_EQ(service->requests().back().method, "HEAD");
}

// A failed request keeps its URL error and is not turned into the -1 that stands for a missing
// tag.
TEST_F(AssetServiceTest, EntityTagRequestFailureIsPassedOn)
{
    auto received = receive(assets->getRemoteContentHashForURL(at("/status/500")));
    ASSERT_TRUE(received.error);
    EXPECT_TRUE(received.error->matches(platform::net::kURLErrorDomain, platform::net::URLErrorBadServerResponse));
}

// The signal is cold: creating it sends nothing, and each subscription sends a request of its own.
// The two downloads therefore end in two different files, and both have to be removed.
TEST_F(AssetServiceTest, NothingIsSentBeforeSubscription)
{
    auto signal = assets->downloadBinaryForURL(at("/media/origin/lazy.png"));
    testing::support::drainMain();
    EXPECT_TRUE(service->requests().empty());
    auto first = receive(signal);
    auto second = receive(signal);
    ASSERT_EQ(first.values.size(), 1u);
    ASSERT_EQ(second.values.size(), 1u);
    EXPECT_NE(first.values[0], second.values[0]);
    EXPECT_EQ(service->requests().size(), 2u);
    std::filesystem::remove(first.values[0]);
    std::filesystem::remove(second.values[0]);
}

} // namespace
