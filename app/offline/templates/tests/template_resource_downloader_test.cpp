/*
 * Runs the downloader against a shelf of served files and checks the delivered statuses, the files
 * on disk and how often each was fetched. A test first puts files and hashes on the shelf, then
 * starts a download; run gives one outcome for each template, receive the outcome of a single
 * signal. The downloader remembers URLs it has handled, so a test that wants the same URL treated
 * afresh must call clearCache first. Template XML is staged under a ".temp" name and takes its
 * final name when committed.
 */
#include "support/template_download_fixture.h"

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;

namespace {

// Keeps the order of delivery, so that expected statuses can be compared by position, as raw
// numbers.
std::vector<unsigned long> statuses(const std::vector<QVResourceInfo>& resources)
{
    std::vector<unsigned long> result;
    for (const auto& r : resources)
        result.push_back(r.downloadStatus());
    return result;
}

TEST_F(TemplateDownloadTest, ATemplateIsDownloadedWholeAndItsXMLCommitted)
{
    auto entry = serveTemplate("A", { "media/one.png", "media/two.png" }, { "Font.swf" });
    auto registry = std::make_shared<QVProgressRegistry>(100);
    auto outcomes = run(downloader->downloadTemplates({ entry }, registry));
    ASSERT_EQ(outcomes.size(), 1u);
    const auto& delivered = outcomes[0].values;
    ASSERT_TRUE(outcomes[0].completed) << (outcomes[0].error ? outcomes[0].error->description() : "");
    ASSERT_EQ(delivered.size(), 4u) << "thumbnail, two images, one font; the XML files themselves are not delivered";
    EXPECT_EQ(delivered[0].resourceType(), QVResourceTypeThumbnail);
    EXPECT_EQ(statuses(delivered), (std::vector<unsigned long> { 4, 4, 4, 4 }));
    EXPECT_EQ(delivered[3].resourceType(), QVResourceTypeFont);
    EXPECT_EQ(fonts->asked, std::vector<std::string> { "Font.swf" });

    // Being readable under the final name, with no ".temp" file left, is what shows that the XML
    // was committed and not just staged.
    EXPECT_EQ(text(cache->dataForTemplateXMLWithName("A.xml")), "<A/>");
    EXPECT_EQ(text(cache->dataForPreviewXMLWithName("A.xml")), "<A/>");
    EXPECT_FALSE(pf::fileExists(locator->folder() / "xml" / "A.xml.temp"));
    EXPECT_EQ(*pf::readTextFile(*delivered[1].localPath()), "image media/one.png");
    EXPECT_EQ(shelf->fetches("media/one.png"), 1) << "the same image in the preview is fetched once";
    EXPECT_DOUBLE_EQ(registry->rootProgress()->fractionCompleted(), 1.0);

    // Unchanged on the server: read from the cache, and still committed.
    shelf->setFile("xml/A.xml", "<A/>", md5("<A/>"));
    shelf->setFile("preview-xml/A.xml", "<A/>", md5("<A/>"));
    // Forgets the handled URLs but leaves the files on disk. Without this call the second run
    // would meet the URLs of the first and skip them; with it, the hashes set above are compared
    // with the stored files.
    downloader->clearCache();
    auto again = run(downloader->downloadTemplates({ entry }, std::make_shared<QVProgressRegistry>(100)));
    ASSERT_TRUE(again.at(0).completed) << (again[0].error ? again[0].error->description() : "");
    // The count is still the 1 of the first run, so the second took its XML from disk.
    EXPECT_EQ(shelf->fetches("xml/A.xml"), 1);
    EXPECT_EQ(text(cache->dataForTemplateXMLWithName("A.xml")), "<A/>");
}

TEST_F(TemplateDownloadTest, AURLIsFetchedOnceUntilTheHandledSetIsCleared)
{
    auto first = serveTemplate("A", {}, {});
    auto json = templateJSON("B", 1);
    // Template B names A's thumbnail, which gives both templates the same URL. The first to come
    // fetches it; the second gets another status and causes no fetch.
    json["thumbnail"] = "A.png";
    auto second = *QVTemplateInfo::modelFromJSONDictionary(json);

    auto outcomes = run(downloader->downloadThumbnailsForTemplates({ first, second }));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(statuses(outcomes[0].values), std::vector<unsigned long> { 4 });
    EXPECT_EQ(statuses(outcomes[1].values), std::vector<unsigned long> { 3 });
    EXPECT_EQ(shelf->fetches("thumbnails/A.png"), 1);

    auto thumbnail = outcomes[0].values[0].withDownloadStatus(QVResourceDownloadStatusPending);
    auto failed = thumbnail.withDownloadStatus(QVResourceDownloadStatusFailed, Error("x", 1));
    // Both have the handled URL but differ in status. The failed one keeps its failure instead of
    // being turned into a skipped one, so an earlier error isn't hidden.
    auto again = receive(downloader->downloadResources({ failed, thumbnail }, nullptr));
    ASSERT_EQ(again.values.size(), 2u);
    EXPECT_EQ(again.values[0].resourceInfo.downloadStatus(), QVResourceDownloadStatusFailed) << "a failed one stays failed";
    EXPECT_EQ(again.values[1].resourceInfo.downloadStatus(), QVResourceDownloadStatusSkipped);

    downloader->clearCache();
    // With the file gone there is no local copy to read, so the resource can become available
    // again only through a second fetch.
    ASSERT_TRUE(pf::removeItem(*thumbnail.localPath()));
    auto cleared = receive(downloader->downloadResources({ thumbnail }, nullptr));
    EXPECT_EQ(cleared.values.at(0).resourceInfo.downloadStatus(), QVResourceDownloadStatusAvailable);
    EXPECT_EQ(shelf->fetches("thumbnails/A.png"), 2);
}

TEST_F(TemplateDownloadTest, ACachedCopyMatchingTheServersHashIsReadFromDisk)
{
    auto owner = std::make_shared<const QVTemplateInfo>(templateEntry("A", 1));
    // The same name is used on the shelf and in the media folder, which makes the file written
    // below the cached copy of what the server offers.
    auto resource = [&](const std::string& name) {
        return QVResourceInfo({ .remoteURL = fileURL(name), .localPath = (locator->folder() / "media" / name).string(),
            .resourceType = QVResourceTypeAsset, .templateInfo = owner });
    };
    ASSERT_TRUE(pf::createDirectory(locator->folder() / "media"));
    for (const char* name : { "same.png", "changed.png", "untagged.png" })
        ASSERT_TRUE(pf::writeFile(locator->folder() / "media" / name, "cached"));
    // The hash for same.png is that of the cached text, though the shelf would serve "served". The
    // text received thus tells where it came from: "cached" from disk, "served" from a fetch.
    shelf->setFile("same.png", "served", md5("cached"));
    shelf->setFile("changed.png", "served", md5("served"));
    shelf->setFile("untagged.png", "served");

    auto outcome = receive(downloader->downloadResources({ resource("same.png"), resource("changed.png"), resource("untagged.png") }, nullptr));
    ASSERT_EQ(outcome.values.size(), 3u);
    EXPECT_EQ(outcome.values[0].text(), "cached");
    EXPECT_EQ(outcome.values[0].resourceInfo.downloadStatus(), QVResourceDownloadStatusAvailable);
    EXPECT_EQ(shelf->fetches("same.png"), 0);
    EXPECT_EQ(outcome.values[1].text(), "served");
    EXPECT_EQ(outcome.values[2].text(), "served") << "no hash from the server: downloaded";
    // A download also replaces the stale file on disk, not just the data handed on.
    EXPECT_EQ(*pf::readTextFile(locator->folder() / "media" / "untagged.png"), "served");
}

TEST_F(TemplateDownloadTest, FailuresBecomeTheResourcesStatusAndAFailedXMLIsNotCommitted)
{
    auto entry = serveTemplate("A", { "media/gone.png" }, { "Missing.swf" });
    shelf->setFile("media/gone.png", "", std::nullopt, 500);
    fonts->missing = { "Missing.swf" };
    auto outcomes = run(downloader->downloadTemplates({ entry }, std::make_shared<QVProgressRegistry>(100)));
    // A failed image and a failed font don't end the signal with an error: it completes, and each
    // failure shows in the status of its own resource.
    ASSERT_TRUE(outcomes.at(0).completed);
    EXPECT_EQ(statuses(outcomes[0].values), (std::vector<unsigned long> { 4, 5, 5 }));
    EXPECT_TRUE(outcomes[0].values[1].error());

    auto broken = serveTemplate("B", {}, {});
    // Just the template XML fails here; the preview XML is still served, so the two files of one
    // template end up in different states.
    shelf->setFile("xml/B.xml", "", std::nullopt, 404);
    auto failed = run(downloader->downloadTemplates({ broken }, std::make_shared<QVProgressRegistry>(100)));
    ASSERT_TRUE(failed.at(0).completed);
    // The thumbnail and the failed XML. An XML that succeeds isn't delivered, as the first test
    // shows, so its appearing here is itself the sign of failure.
    ASSERT_EQ(failed[0].values.size(), 2u);
    EXPECT_EQ(failed[0].values[1].resourceType(), QVResourceTypeXML);
    EXPECT_EQ(failed[0].values[1].downloadStatus(), QVResourceDownloadStatusFailed) << "a failed XML is reported, never as skipped";
    EXPECT_FALSE(cache->dataForTemplateXMLWithName("B.xml"));
    EXPECT_TRUE(pf::fileExists(locator->folder() / "preview-xml" / "B.xml.temp")) << "its preview stays staged, uncommitted";
}

} // namespace
