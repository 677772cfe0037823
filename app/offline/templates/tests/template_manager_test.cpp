/*
 * Runs the template manager on the download fixture's stack and checks its results by the values
 * or error of its signals, by what the cache lists afterwards and by how often the double served a
 * file. The manager gets the same cache and downloader that the tests hold, so a test can prepare
 * the cache or probe the downloader's handled URLs directly. Failures of single resources and
 * templates arrive as records inside one error, which failedKeys turns into strings to compare.
 */
#include "support/template_download_fixture.h"

#include <app/offline/templates/template_manager.h>

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <json/writer.h>

namespace pf = platform::foundation;
using platform::reactive::Unit;

namespace {

class TemplateManagerTest : public TemplateDownloadTest {
protected:
    void SetUp() override
    {
        // Has to run first: it starts the service and makes the cache and downloader that are
        // handed to the manager.
        TemplateDownloadTest::SetUp();
        manager = QVTemplateManager::create(std::make_shared<QVTemplateService>(session, *host), cache, downloader, cache);
    }
    // The keys of the failure records an error carries.
    static std::set<std::string> failedKeys(const Error& error)
    {
        // A failed resource reads "B@" and its URL, a failure of the template as a whole just "C".
        // An error without records gives an empty set, and the order of the records does not
        // matter.
        std::set<std::string> keys;
        if (const auto* records = QVTemplateManager::failuresOfError(error)) {
            for (const auto& r : *records)
                keys.insert(r.templateKey() + (r.resourceURI() ? "@" + *r.resourceURI() : std::string()));
        }
        return keys;
    }
    // Holds the progress calls in the order they arrive. The handler and the test both reach it,
    // so both take the lock.
    struct Progress {
        std::mutex lock;
        std::vector<std::tuple<std::size_t, std::size_t, double>> calls;
    };
    QVTemplateDownloadProgressHandler recorder(const std::shared_ptr<Progress>& progress)
    {
        // The handler shares ownership of the record, so a late call still has somewhere to write
        // after the test's own pointer is gone.
        return [progress](std::size_t total, std::size_t completed, double fraction) {
            std::lock_guard guard(progress->lock);
            progress->calls.emplace_back(total, completed, fraction);
        };
    }

    std::shared_ptr<QVTemplateManager> manager;
};

TEST_F(TemplateManagerTest, FetchesTheListAndKeepsItAsTheTemporaryBundle)
{
    Json::Value body(Json::objectValue);
    body["templates"].append(templateJSON("A", 1));
    body["categories"].append(parseJSON(R"({"name":"basic"})"));
    shelf->setList(Json::writeString(Json::StreamWriterBuilder(), body));

    auto fetched = receive(manager->getRemoteTemplateList());
    ASSERT_EQ(fetched.values.size(), 1u);
    EXPECT_EQ(keysAndVersions(fetched.values[0]), "A1");
    EXPECT_EQ(cache->readTemporaryTemplateBundle()->categories()->size(), 1u);

    ASSERT_TRUE(pf::removeItem(locator->folder()));
    ASSERT_TRUE(pf::createDirectory(locator->folder().parent_path()));
    // A plain file in the folder's place makes storing fail while the fetch still succeeds. The
    // list is then not sent at all; the error names the storing step and carries its cause.
    ASSERT_TRUE(pf::writeFile(locator->folder(), "a file where the cache folder should be"));
    auto unstored = receive(manager->getRemoteTemplateList());
    EXPECT_TRUE(unstored.values.empty());
    ASSERT_TRUE(unstored.error);
    EXPECT_TRUE(unstored.error->matches(kQVTemplateManagerErrorDomain, QVTemplateManagerErrorTemporaryBundle));
    EXPECT_TRUE(unstored.error->underlyingError());

    // Storing is still blocked at this point, yet the error is that of the fetch, so the code
    // tells which step failed first.
    shelf->setList("{}", 503);
    auto failed = receive(manager->getRemoteTemplateList());
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->matches(kQVTemplateManagerErrorDomain, QVTemplateManagerErrorListFetch));
}

// With nothing to download the handler is not called even once, so a caller cannot wait for a last
// progress call to learn of the end; completion tells it.
TEST_F(TemplateManagerTest, AnEmptyDownloadCompletesWithoutProgress)
{
    auto progress = std::make_shared<Progress>();
    auto outcome = receive(manager->downloadTemplates({}, recorder(progress)));
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(progress->calls.empty());
}

TEST_F(TemplateManagerTest, ADownloadRecordsCompleteTemplatesAndReportsFailedResourcesFirst)
{
    ASSERT_TRUE(cache->storeTemporaryJSONForTemplateBundle(QVTemplateBundle::initWithTemplates(std::nullopt, std::nullopt, std::nullopt)));
    auto good = serveTemplate("A", { "media/a.png" }, {});
    auto missingImage = serveTemplate("B", { "media/gone.png" }, {});
    // Comes after serveTemplate, which has just put a good image at this path. The same order
    // holds for the empty XML of C below.
    shelf->setFile("media/gone.png", "", std::nullopt, 500);
    auto emptyXML = serveTemplate("C", {}, {});
    shelf->setFile("xml/C.xml", "");

    auto progress = std::make_shared<Progress>();
    auto outcome = receive(manager->downloadTemplates({ good, missingImage, emptyXML }, recorder(progress)));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVTemplateManagerErrorDomain, QVTemplateManagerErrorResources)) << "-1 outranks -2";
    // C fails too, but its failure belongs to the recording step and is not among these records.
    // The run with C alone at the end of the test brings it out.
    EXPECT_EQ(failedKeys(*outcome.error), std::set<std::string> { "B@" + fileURL("media/gone.png").absoluteString() });
    EXPECT_EQ(keysAndVersions(cache->templateList()), "A1") << "neither a template with a failed file nor one with an empty XML is listed";
    EXPECT_TRUE(cache->localURLForAssetURL(fileURL("media/a.png")));

    std::lock_guard guard(progress->lock);
    ASSERT_FALSE(progress->calls.empty());
    // The total counts the templates asked for, so it is 3 although just one gets recorded. The
    // fraction still ends at 1.0, as failed work counts as finished.
    EXPECT_EQ(std::get<0>(progress->calls.back()), 3u);
    EXPECT_DOUBLE_EQ(std::get<2>(progress->calls.back()), 1.0);
    // Compares neighbouring calls: the fraction may stand still but must not fall.
    for (std::size_t i = 1; i < progress->calls.size(); ++i)
        EXPECT_LE(std::get<2>(progress->calls[i - 1]), std::get<2>(progress->calls[i]));

    auto onlyEmpty = receive(manager->downloadTemplates({ emptyXML }, nullptr));
    ASSERT_TRUE(onlyEmpty.error);
    EXPECT_TRUE(onlyEmpty.error->matches(kQVTemplateManagerErrorDomain, QVTemplateManagerErrorRecording));
    EXPECT_EQ(failedKeys(*onlyEmpty.error), std::set<std::string> { "C" });
}

TEST_F(TemplateManagerTest, SubscribersShareOneRunAndItsEndClearsTheHandledURLs)
{
    auto entry = serveTemplate("A", {}, {});
    auto run = manager->downloadTemplates({ entry }, nullptr);
    auto firstDone = std::make_shared<std::atomic<int>>(0);
    auto first = run.subscribe(nullptr, nullptr, [firstDone] { ++*firstDone; });
    auto second = receive(run);
    EXPECT_TRUE(second.completed);
    // The receive above waits for the second subscriber alone. The first may be told of the end a
    // little later, so the main loop runs until its counter reaches 1.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return firstDone->load() == 1; }));
    EXPECT_EQ(shelf->fetches("xml/A.xml"), 1) << "one run for both";

    // The run has fetched the thumbnail once. A second fetch, and a status of available instead of
    // skipped, show that the downloader no longer counts the URL as handled.
    auto again = receive(receive(downloader->downloadThumbnailsForTemplates({ entry })).values.at(0).resources);
    EXPECT_EQ(again.values.at(0).downloadStatus(), QVResourceDownloadStatusAvailable) << "the handled URLs were cleared";
    EXPECT_EQ(shelf->fetches("thumbnails/A.png"), 2);
}

// Unlike a full download, a metadata update lists a template whose thumbnail failed. The caller
// therefore learns of the failure from the error, not from a gap in the list.
TEST_F(TemplateManagerTest, AMetadataUpdateRecordsEveryTemplateAndReportsTheFailedThumbnails)
{
    auto good = serveTemplate("A", {}, {});
    auto broken = serveTemplate("B", {}, {});
    shelf->setFile("thumbnails/B.png", "", std::nullopt, 500);
    auto outcome = receive(manager->updateLocalTemplateMetadataWithRemoteTemplates({ good, broken }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVTemplateManagerErrorDomain, QVTemplateManagerErrorResources));
    const auto* failures = QVTemplateManager::failuresOfError(*outcome.error);
    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->size(), 1u);
    EXPECT_EQ(failures->begin()->templateKey(), "B");
    EXPECT_EQ(keysAndVersions(cache->templateList()), "A1 B1") << "recorded even without its thumbnail";

    // The double can serve the file now, but the failed attempt already marked its URL as handled.
    // The download is skipped and the fetch count stays at 1.
    shelf->setFile("thumbnails/B.png", "thumb B");
    auto later = receive(receive(downloader->downloadThumbnailsForTemplates({ broken })).values.at(0).resources);
    EXPECT_EQ(later.values.at(0).downloadStatus(), QVResourceDownloadStatusSkipped) << "a thumbnail-only run keeps the handled URLs";
    EXPECT_EQ(shelf->fetches("thumbnails/B.png"), 1);

    // The cache holds A1 and B1. Of the two entries for A just the first, A1, is looked at, so A2
    // goes unnoticed; B2 differs from the cached B1 and is returned.
    auto changed = receive(manager->getChangedAndNewTemplatesInRemoteTemplateList({ templateEntry("A", 1), templateEntry("A", 2), templateEntry("B", 2) }));
    EXPECT_EQ(keysAndVersions(changed.values.at(0)), "B2") << "A1 is the first of its key, and cached";
}

TEST_F(TemplateManagerTest, ReordersAndDeletesTheCache)
{
    ASSERT_TRUE(cache->saveTemplates({ templateEntry("A", 1), templateEntry("B", 1) }));
    // The cached A1 B1 takes on the order of the remote list and becomes B1 A1.
    EXPECT_EQ(receive(manager->updateOrderingOfLocalTemplatesWithRemoteTemplateList({ templateEntry("B", 1), templateEntry("A", 1) })).values,
        std::vector<bool> { true });
    EXPECT_EQ(keysAndVersions(cache->templateList()), "B1 A1");
    EXPECT_EQ(receive(manager->deleteCachedTemplates()).values, std::vector<bool> { true });
    EXPECT_TRUE(cache->templateList().empty());
}

} // namespace
