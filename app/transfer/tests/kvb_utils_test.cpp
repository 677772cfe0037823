#include <app/transfer/kvb_utils.h>

#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

using platform::foundation::URL;
using testing::support::TempDir;
namespace pf = platform::foundation;

namespace {

class KvbUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        utils = QVKvbUtils::create(QVFileManager::defaultManager(), std::make_shared<QVArchiverFactory>());
        ASSERT_TRUE(utils);
        ASSERT_TRUE(utils->createKvbBundleAtURL(bundle, nullptr));
    }

    // A staging folder with what `files` names ("descriptor", "xml", "preview").
    void stage(std::initializer_list<const char*> files)
    {
        for (std::string which : files) {
            if (which == "descriptor") {
                Json::Value json;
                json["lid"] = "L";
                json["owner"] = "1";
                auto d = QVKvbDescriptor::modelFromJSONDictionary(json);
                ASSERT_TRUE(d);
                ASSERT_TRUE(utils->writeDescriptorToKvbBundleAtURL(*d, bundle, nullptr));
            } else if (which == "xml") {
                ASSERT_TRUE(utils->writeXMLToKvbBundleAtURL("<zui/>", bundle, nullptr));
            } else {
                ASSERT_TRUE(pf::writeFile(dir / "p.png", std::string(4096, 'P')));
                ASSERT_TRUE(utils->writePreviewAtURLToKvbBundleAtURL(URL::fileURL(dir / "p.png"), bundle, nullptr));
            }
        }
    }

    std::vector<std::string> entryNames(const URL& kvb)
    {
        auto archive = qv_zipArchiver()->archiveWithURL(kvb, false);
        EXPECT_TRUE(archive);
        std::vector<std::string> names;
        if (archive)
            for (const auto& e : (*archive)->entries())
                names.push_back(e->name());
        return names;
    }

    TempDir dir;
    URL bundle = URL::fileURL(dir / "staging.kevra", true);
    URL kvb = URL::fileURL(dir / "out.kvb");
    std::shared_ptr<QVKvbUtils> utils;
};

TEST_F(KvbUtilsTest, PacksTheFixedEntriesThenTheMediaAllStored)
{
    stage({ "descriptor", "xml", "preview" });
    ASSERT_TRUE(pf::writeFile(dir / "staging.kevra/repo/b.jpg", std::string(4096, 'B')));
    ASSERT_TRUE(pf::writeFile(dir / "staging.kevra/repo/Ärger ü.mp3", "m"));
    ASSERT_TRUE(pf::createDirectory(dir / "staging.kevra/repo/folder"));
    std::filesystem::create_symlink(dir / "p.png", dir / "staging.kevra/repo/link.png");
    Error error;
    ASSERT_TRUE(utils->serializeKvbBundleAtURLToURL(bundle, kvb, &error)) << error.description();
    EXPECT_EQ(entryNames(kvb), (std::vector<std::string> { "kevra/descriptor.json", "kevra/content.xml", "kevra/preview.png",
                                   "kevra/repo/b.jpg", "kevra/repo/Ärger ü.mp3" }));
    auto bytes = pf::readFile(dir / "out.kvb");
    ASSERT_TRUE(bytes);
    std::string packed(bytes->begin(), bytes->end());
    EXPECT_NE(packed.find(std::string(4096, 'B')), std::string::npos) << "stored, not compressed";
    EXPECT_NE(packed.find(R"("lid":"L")"), std::string::npos) << "compact JSON";
    EXPECT_TRUE(pf::fileExists(dir / "staging.kevra/repo/b.jpg")) << "the staging folder stays";
}

TEST_F(KvbUtilsTest, WithoutRepoExactlyThreeEntriesAndAnOldBundleLosesItsOwn)
{
    stage({ "descriptor", "xml", "preview" });
    ASSERT_TRUE(pf::writeFile(dir / "staging.kevra/repo/old.jpg", "o"));
    ASSERT_TRUE(utils->serializeKvbBundleAtURLToURL(bundle, kvb, nullptr));
    ASSERT_TRUE(pf::removeItem(dir / "staging.kevra/repo"));
    ASSERT_TRUE(utils->serializeKvbBundleAtURLToURL(bundle, kvb, nullptr));
    EXPECT_EQ(entryNames(kvb), (std::vector<std::string> { "kevra/descriptor.json", "kevra/content.xml", "kevra/preview.png" }));
}

TEST_F(KvbUtilsTest, MissingFilesAreNamedInTheError)
{
    stage({ "descriptor" });
    Error error;
    ASSERT_FALSE(utils->serializeKvbBundleAtURLToURL(bundle, kvb, &error));
    EXPECT_TRUE(error.matches(kQVKvbUtilsErrorDomain, -1));
    ASSERT_TRUE(error.stringValue(kQVKvbUtilsMissingEntriesKey));
    EXPECT_EQ(*error.stringValue(kQVKvbUtilsMissingEntriesKey), "xml preview");
    EXPECT_FALSE(utils->serializeKvbBundleAtURLToURL(bundle, kvb, nullptr)) << "no error out-pointer is fine";
}

TEST_F(KvbUtilsTest, WritingIntoAMissingFolderFailsWithoutAnErrorAndAPreviewIsNotReplaced)
{
    auto d = QVKvbUtils::kvbDescriptorFromKevraDescriptor(*QVKevraDescriptor::modelWithDictionary(
        { { "localID", "L" }, { "ownerUserID", 1 }, { "currentVersion", 1 }, { "xmlSchemaVersion", "0" } }));
    ASSERT_TRUE(d);
    Error error;
    EXPECT_FALSE(utils->writeDescriptorToKvbBundleAtURL(*d, URL::fileURL(dir / "nowhere", true), &error));
    EXPECT_TRUE(error.isEmpty());
    stage({ "preview" });
    EXPECT_FALSE(utils->writePreviewAtURLToKvbBundleAtURL(URL::fileURL(dir / "p.png"), bundle, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KvbLayout, URLsAndArchiverTypes)
{
    auto staging = URL::fileURL("/tmp/s.kevra", true);
    EXPECT_EQ(QVKvbUtils::descriptorURLForKvbBundleAtURL(staging).path(), "/tmp/s.kevra/descriptor.json");
    EXPECT_EQ(QVKvbUtils::xmlURLForKvbBundleAtURL(staging).path(), "/tmp/s.kevra/content.xml");
    EXPECT_EQ(QVKvbUtils::previewURLForKvbBundleAtURL(staging).path(), "/tmp/s.kevra/preview.png");
    EXPECT_TRUE(QVKvbUtils::mediaRepoURLForKvbBundleAtURL(staging).hasDirectoryPath());
    EXPECT_TRUE(QVArchiverFactory::archiverClassForType(std::string("zip")));
    EXPECT_TRUE(QVArchiverFactory::archiverClassForType(std::string("7zip")));
    EXPECT_FALSE(QVArchiverFactory::archiverClassForType(std::string("tar")));
    EXPECT_FALSE(QVArchiverFactory::archiverClassForType(std::nullopt));
}

} // namespace
