/*
 * Checks the on-disk cache of templates: staging and committing XML, the recorded template list,
 * and the map from asset URLs to local files. Everything lies below the folder the locator gives,
 * which changes with the signed-in user, so paths are worked out when a helper is called. Writes
 * go through the provider or straight to disk, and the results are read back from both sides. The
 * list is kept in templates_bundle.json and the map in ResourceMap.json.
 */
#include "support/template_fixtures.h"

#include <app/offline/templates/user_template_provider.h>

#include <platform/foundation/files.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace pf = platform::foundation;
using testing::support::TempDir;

namespace {

class UserTemplateProviderTest : public ::testing::Test {
protected:
    // Each call makes a new provider on the same locator. Two of them share what is on disk, which
    // the test of the stored map relies on.
    std::shared_ptr<QVUserTemplateProvider> makeCache()
    {
        auto files = QVFileManager::defaultManager();
        return std::make_shared<QVUserTemplateProvider>(locator, std::make_shared<QVFSTemplateResourceReader>(files),
            std::make_shared<QVFSTemplateResourceWriter>(files));
    }
    // The path is fixed at the time of the call, in the folder of the user then signed in. The
    // status is set to available because the map takes in no other resources.
    QVResourceInfo resource(const std::string& relative, const std::string& url = "https://storage.kevra.com/media/a.png")
    {
        return QVResourceInfo({ .remoteURL = *URL::parse(url), .localPath = (locator->folder() / relative).string(),
            .resourceType = QVResourceTypeAsset, .downloadStatus = QVResourceDownloadStatusAvailable });
    }
    void writeFile(const std::string& relative, const std::string& contents)
    {
        auto path = locator->folder() / relative;
        // A failing ASSERT leaves this helper but not the test that called it, which goes on with
        // the file missing and is reported as failed.
        ASSERT_TRUE(pf::createDirectory(path.parent_path()));
        ASSERT_TRUE(pf::writeFile(path, contents));
    }
    // The cache's list, with categories and colours of a fetched list.
    void storeList(QVUserTemplateProvider& cache, const std::vector<QVTemplateInfo>& templates)
    {
        auto category = *QVTemplateCategoryInfo::modelFromJSONDictionary(parseJSON(R"({"name":"basic"})"));
        // The fetched bundle has to be stored before the templates are saved, since saving takes
        // the categories from it. Without this step the file would hold templates alone.
        ASSERT_TRUE(cache.storeTemporaryJSONForTemplateBundle(QVTemplateBundle::initWithTemplates(std::nullopt, std::vector { category }, std::nullopt)));
        ASSERT_TRUE(cache.saveTemplates(templates));
    }

    TempDir dir;
    // Declared after the directory, because members are initialised in order of declaration and
    // this one needs the path.
    std::shared_ptr<SwitchableTemplateLocator> locator = std::make_shared<SwitchableTemplateLocator>(dir.path());
};

TEST_F(UserTemplateProviderTest, StagesBesideTheFinalFileAndCommitsByReplacingIt)
{
    auto cache = makeCache();
    auto xml = resource("xml/a.xml");
    // An older committed file is already there, so the checks can show that staging leaves it
    // untouched and that the commit replaces it.
    writeFile("xml/a.xml", "old");

    auto staged = receive(cache->stageXML("<new/>", xml));
    ASSERT_EQ(staged.values.size(), 1u);
    EXPECT_EQ(*pf::readTextFile(locator->folder() / "xml" / "a.xml.temp"), "<new/>");
    EXPECT_EQ(*pf::readTextFile(locator->folder() / "xml" / "a.xml"), "old");

    // The commit is given just the resource; it finds the staged text by the resource's path with
    // ".temp" added.
    ASSERT_EQ(receive(cache->commitXMLResourceInfo(xml)).values.size(), 1u);
    EXPECT_EQ(text(cache->dataForTemplateXMLWithName("a.xml")), "<new/>");
    EXPECT_FALSE(pf::fileExists(locator->folder() / "xml" / "a.xml.temp"));

    // The first commit used up the staged file, so a second has nothing to move. It must report a
    // write error that carries the resource, and must not remove the committed file.
    auto again = receive(cache->commitXMLResourceInfo(xml));
    ASSERT_TRUE(again.error);
    EXPECT_TRUE(again.error->matches(kQVTemplateErrorDomain, QVTemplateErrorXMLWrite));
    EXPECT_TRUE(QVTemplateErrors::resourceInfoOfError(*again.error));
    EXPECT_EQ(text(cache->dataForTemplateXMLWithName("a.xml")), "<new/>") << "no staged file: the committed one stays";

    // A plain file takes the name that the path needs for a folder, so the write has to fail.
    // Failed data is reported under a code of its own, not the one for XML.
    writeFile("blocker", "a file where a folder should be");
    auto blocked = receive(cache->saveData(Data { 1 }, resource("blocker/b.png")));
    ASSERT_TRUE(blocked.error);
    EXPECT_TRUE(blocked.error->matches(kQVTemplateErrorDomain, QVTemplateErrorDataWrite));
}

TEST_F(UserTemplateProviderTest, AResourceIsAvailableOnlyAsAFileWithContent)
{
    auto cache = makeCache();
    writeFile("media/empty.png", "");
    writeFile("media/full.png", "x");
    // A folder exists at the resource's path, so a check for mere existence would wrongly call it
    // available.
    ASSERT_TRUE(pf::createDirectory(locator->folder() / "media" / "folder.png"));
    EXPECT_FALSE(cache->isResourceAvailable(resource("media/empty.png")));
    EXPECT_FALSE(cache->isResourceAvailable(resource("media/folder.png")));
    EXPECT_FALSE(cache->isResourceAvailable(resource("media/missing.png")));
    EXPECT_TRUE(cache->isResourceAvailable(resource("media/full.png")));
}

TEST_F(UserTemplateProviderTest, ReorderingKeepsTheCachedCopiesInTheRemoteOrder)
{
    auto cache = makeCache();
    auto cachedA = templateEntry("A", 5);
    storeList(*cache, { cachedA, templateEntry("B", 1), templateEntry("C", 1) });
    // The remote list gives just the order. From A5 B1 C1 and the remote C9 A9 D1 comes "C1 A5":
    // versions stay as cached, B is dropped as the remote lacks it, and D isn't added as it was
    // never cached.
    ASSERT_TRUE(cache->updateOrderingOfLocalTemplatesWithRemoteList({ templateEntry("C", 9), templateEntry("A", 9), templateEntry("D", 1) }));
    EXPECT_EQ(keysAndVersions(cache->templateList()), "C1 A5");
    EXPECT_EQ(cache->templateCategoryList().size(), 1u) << "the fetched list's categories stay";

    auto empty = TempDir();
    // The second user's folder has no list yet. The call still succeeds, and must not create an
    // empty file.
    locator->signIn("0000000000000002");
    ASSERT_TRUE(cache->updateOrderingOfLocalTemplatesWithRemoteList({ templateEntry("C", 1) }));
    EXPECT_FALSE(pf::fileExists(locator->folder() / "templates_bundle.json")) << "nothing cached, nothing written";
}

TEST_F(UserTemplateProviderTest, RecordsOnlyCompleteTemplatesWhenValidatingAndLogsTheOthers)
{
    auto cache = makeCache();
    writeFile("xml/A.xml", "<a/>");
    // A's preview is empty, yet A is recorded below: for a preview it is enough that the file
    // exists. B's empty template XML counts as missing, and C fails because it has no preview file
    // at all.
    writeFile("preview-xml/A.xml", "");
    writeFile("xml/B.xml", "");
    writeFile("preview-xml/B.xml", "<b/>");
    writeFile("xml/C.xml", "<c/>");
    storeList(*cache, { templateEntry("Z", 1) });

    auto& recorder = DiagnosticLogRecorder::shared();
    recorder.start();
    // The true asks for the files to be checked. Recording of the log starts just before and stops
    // just after, so the counts below cover this call.
    auto marked = cache->markTemplatesCompleted({ templateEntry("C", 1), templateEntry("B", 1), templateEntry("A", 1), templateEntry("Z", 2) }, true);
    auto messages = recorder.stop();
    // The call reports an error although A was recorded: incomplete templates are left out one by
    // one and don't undo the good ones.
    ASSERT_FALSE(marked);
    EXPECT_TRUE(marked.error().matches(kQVTemplateErrorDomain, QVTemplateErrorIncompleteTemplates));

    EXPECT_EQ(keysAndVersions(cache->templateList()), "Z1 A1") << "Z has no XML in the cache, so its new version is not recorded";
    auto logged = [&](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(), [&](const Log::Message& m) { return m.text == text; });
    };
    EXPECT_EQ(logged("template XML missing when saving template"), 2) << "B (empty) and Z (absent)";
    EXPECT_EQ(logged("preview XML missing when saving template"), 1) << "C";
    auto first = std::find_if(messages.begin(), messages.end(), [](const Log::Message& m) { return m.text == "template XML missing when saving template"; });
    // Has to be an ASSERT, as the next lines read through the iterator.
    ASSERT_NE(first, messages.end());
    EXPECT_EQ(first->level, Log::Level::error);
    EXPECT_NE(std::find(first->tags.begin(), first->tags.end(), QVKevraLogTagCrashReport), first->tags.end());

    // With false nothing is checked: N and M have no files and are recorded all the same.
    ASSERT_TRUE(cache->markTemplatesCompleted({ templateEntry("N", 1), templateEntry("M", 1) }, false));
    EXPECT_EQ(keysAndVersions(cache->templateList()), "Z1 A1 N1 M1") << "new templates are appended in the order given";
}

TEST_F(UserTemplateProviderTest, SavingBeforeAnyFetchedListWritesTemplatesOnly)
{
    auto cache = makeCache();
    // No bundle was stored before, so there are no categories or colours to write. Their members
    // are left out of the file, and the colour list reads as empty.
    ASSERT_TRUE(cache->saveTemplates({ templateEntry("A", 1) }));
    auto written = parseJSON(*pf::readTextFile(locator->folder() / "templates_bundle.json"));
    EXPECT_TRUE(written.isMember("templates"));
    EXPECT_FALSE(written.isMember("categories"));
    EXPECT_FALSE(written.isMember("colors"));
    EXPECT_TRUE(cache->templateColorList().empty());
}

TEST_F(UserTemplateProviderTest, TheResourceMapFollowsTheUserAndForgetsADeletedCache)
{
    auto cache = makeCache();
    writeFile("media/a.png", "asset");
    auto asset = resource("media/a.png");
    ASSERT_TRUE(cache->addResourceToMap(asset));
    // The asset was added under https and is looked up under http, so the two schemes must lead to
    // the same entry.
    auto httpForm = *URL::parse("http://storage.kevra.com/media/a.png");
    EXPECT_EQ(cache->localURLForAssetURL(httpForm), asset.localPath());
    EXPECT_EQ(text(cache->dataForAssetURL(httpForm)), "asset");

    auto pending = resource("media/b.png", "https://storage.kevra.com/media/b.png").withDownloadStatus(QVResourceDownloadStatusPending);
    // The file is removed so that its return proves a write. Its one entry comes from the map in
    // memory, and the pending b.png isn't in it.
    ASSERT_TRUE(pf::removeItem(locator->folder() / "ResourceMap.json"));
    ASSERT_TRUE(cache->addResourceToMap(pending));
    auto map = parseJSON(*pf::readTextFile(locator->folder() / "ResourceMap.json"));
    ASSERT_EQ(map.size(), 1u) << "a resource not available rewrites the unchanged map";
    EXPECT_EQ(map[0]["remote_url"].asString(), "https://storage.kevra.com/media/a.png");

    locator->signIn("0000000000000002");
    EXPECT_FALSE(cache->localURLForAssetURL(httpForm)) << "another user's map";
    // Going back to the first user finds the entry again, so a change of user selects another map
    // and doesn't wipe the earlier one.
    locator->signIn("0000000000000000");
    EXPECT_EQ(cache->localURLForAssetURL(httpForm), asset.localPath());

    // Deleting must also clear the map in memory. If a.png were kept there, adding c.png would
    // write two entries instead of one, and the first would point to a deleted file. c.png has no
    // file on disk either; it is taken in because of its status.
    ASSERT_TRUE(cache->deleteCachedTemplates());
    EXPECT_FALSE(pf::fileExists(locator->folder()));
    EXPECT_FALSE(cache->localURLForAssetURL(httpForm));
    ASSERT_TRUE(cache->addResourceToMap(resource("media/c.png", "https://storage.kevra.com/media/c.png")));
    EXPECT_EQ(parseJSON(*pf::readTextFile(locator->folder() / "ResourceMap.json")).size(), 1u) << "no deleted path is written back";
    // The added c.png had created the folder again, so this call still deletes something and the
    // next one finds nothing.
    EXPECT_TRUE(cache->deleteCachedTemplates());
    EXPECT_TRUE(cache->deleteCachedTemplates()) << "nothing to delete is success";
}

TEST_F(UserTemplateProviderTest, ANewProviderLoadsTheStoredMap)
{
    writeFile("media/a.png", "asset");
    // The provider that adds the entry isn't the one that reads it, so the lookup depends on the
    // stored map file.
    ASSERT_TRUE(makeCache()->addResourceToMap(resource("media/a.png")));
    EXPECT_EQ(text(makeCache()->dataForAssetURL(*URL::parse("https://storage.kevra.com/media/a.png"))), "asset");
}

} // namespace
