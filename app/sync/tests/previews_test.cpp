/*
 * Tests how preview images travel between the service and local storage. For downloads, one URL
 * pattern is turned into a URL for each of four preview types, and the results are checked as
 * delivered values, as stored files and as progress. For uploads, the previews found in storage
 * are sent in one request. The fixture serves both directions from a local service, and one file
 * manager that records removals is shared by the storage and the downloader.
 */
#include "media_upload_fixture.h"

#include <app/sync/previews.h>
#include <app/sync/storage_service.h>

#include <app/library/preview_storage_utils.h>

#include <platform/foundation/base64.h>

#include <testing/service/storage_routes.h>

#include <set>

TEST(PreviewDownloader, DerivesEachTypesURLFromThePattern)
{
    struct Case {
        const char* pattern;
        long type;
        const char* expected; // empty: no URL
    };
    // The type replaces the first number of "_0_0.png", so type 3 turns k_0_0 into k_3_0. A single
    // query is kept as it is. With no query, or with two question marks, the result ends in
    // fallback_with_redirect=false instead. A name without "_0_0", or with something after ".png",
    // gives no URL.
    const Case cases[] {
        { "https://h.test/p/k_0_0.png?a=1", 3, "https://h.test/p/k_3_0.png?a=1" },
        { "https://h.test/p/k_0_0.png", 2, "https://h.test/p/k_2_0.png?fallback_with_redirect=false" },
        { "https://h.test/p/k_0_0.png?a=1?b=2", 1, "https://h.test/p/k_1_0.png?fallback_with_redirect=false" },
        { "https://h.test/p/k.png?a=1", 0, "" },
        { "https://h.test/p/k_0_0.png.bak", 0, "" },
    };
    for (const auto& c : cases) {
        auto url = QVPreviewDownloader::previewURLBySettingPreviewType(c.type, *URL::parse(c.pattern));
        EXPECT_EQ(url ? url->absoluteString() : "", c.expected) << c.pattern;
    }
}

class PreviewsTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The service has to run before its base URL can go into a token, and the storage folders
        // have to exist before previews are put there. The token method is POST because tokens
        // serve only the upload here; the downloads go by plain URL.
        startService({ testing::service::tokenRoutes(tokens), testing::service::storageRoutes(desk), testing::service::assetRoutes() });
        tokens->setTokenURLForPath("/api/v3/presentation/token/storage/k1/write/preview/", service->baseURL() + "/storage/k1/preview");
        tokens->setTokenMethod("POST");
        tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), files);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        previews = storage->previewStorageUtilsWithStorageID(storageID);
        downloader.emplace(QVAssetService::create(session, QVMediaAddressSettings {}), storage, files);
    }
    // The double's address in plain http: previews are fetched over https all the same.
    URL pattern(const std::string& rest) const
    {
        auto base = service->baseURL();
        return *URL::parse("http" + base.substr(base.find(':')) + rest);
    }
    Outcome<QVPreviewDownload> download(const URL& from)
    {
        // Cleared so that progress holds the reports of one download, even when a test makes
        // several.
        progress.clear();
        return receive(downloader->downloadPreviewsWithURLPattern(from, storageID, [this](float f) { progress.push_back(f); }));
    }
    // Reads the store directly instead of trusting the delivered values. No stored preview gives
    // nullopt, which differs from a preview with no bytes.
    std::optional<std::string> stored(long type)
    {
        auto bytes = previews->previewContentsForType(type);
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::StorageDesk> desk = std::make_shared<testing::service::StorageDesk>();
    // Records removals made by the storage and by the downloader alike, so a test has to tell them
    // apart by path.
    std::shared_ptr<RemovalRecorder> files = std::make_shared<RemovalRecorder>();
    std::shared_ptr<QVTokenManager> tokenManager;
    // As the library names storage folders: too long to live inside the string object.
    const std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVPreviewStorageUtils> previews;
    std::optional<QVPreviewDownloader> downloader;
    std::vector<float> progress;
};

TEST_F(PreviewsTest, DownloadsAllFourStoresThemAndRemovesTheTemporaryFiles)
{
    auto outcome = download(pattern("/previews/k_0_0.png?a=1"));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 4u);
    // Zero is reported first, then a quarter more for each preview: 1 of 4 is 0.25, 4 of 4 is 1.
    EXPECT_EQ(progress, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
    // A set, so the order of arrival does not matter. Four values and four distinct types together
    // show that none came twice.
    std::set<long> types;
    for (const auto& got : outcome.values) {
        types.insert(got.type);
        EXPECT_EQ(got.url.scheme(), "http") << "delivered under the URL asked";
        auto expected = "preview:k_" + std::to_string(got.type) + "_0.png?a=1";
        EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), expected);
        EXPECT_EQ(stored(got.type), expected);
    }
    EXPECT_EQ(types, (std::set<long> { 0, 1, 2, 3 }));
    // The preview store replaces its own files too; the downloads' temporary files lie elsewhere.
    std::vector<std::filesystem::path> downloads;
    // Keeps the paths that do not begin with the content folder; rfind with position 0 matches at
    // the start or not at all.
    for (const auto& file : files->removed)
        if (file.string().rfind((temp / "content").string(), 0) != 0)
            downloads.push_back(file);
    EXPECT_EQ(downloads.size(), 4u);
    for (const auto& file : downloads)
        EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PreviewsTest, APreviewGoneFromTheServiceIsLeftOutAndOtherFailuresFail)
{
    // The service lacks type 2 alone. The download still completes with the other three, and
    // nothing is stored for type 2.
    auto outcome = download(pattern("/previews/k_0_0.png?missing=2"));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.values.size(), 3u);
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(stored(2));
    EXPECT_TRUE(stored(3));

    // A failure other than a missing preview must end the download with its own error, not with
    // the one for an unusable pattern that the next step expects.
    outcome = download(pattern("/media/origin/k_0_0.png?fail_origin=cut"));
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->domain(), QVContinuationErrorDomain);

    outcome = download(pattern("/previews/k.png"));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(QVContinuationErrorDomain, -1));
}

TEST_F(PreviewsTest, UploadsTheStoredTypesOnly)
{
    // Types 1 and 2 are left unset on purpose. The request must then hold exactly data_0 and
    // data_3, with no empty fields for the gap.
    previews->setPreviewContentsForType(Data { 1, 2, 3 }, 0);
    previews->setPreviewContentsForType(Data { 4 }, 3);
    QVPreviewUploader uploader(tokenManager, QVStorageService::create(session), storage);
    std::vector<float> reported;
    auto outcome = receive(uploader.uploadPreviewsForKevraWithOID("k1", storageID, [&](float f) { reported.push_back(f); }));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values, (std::vector<bool> { true }));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), 0.0f);
    auto uploads = desk->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].fields.size(), 2u);
    // The bytes 1, 2, 3 split into the six-bit groups 0, 16, 8, 3, which base64 writes as A, Q, I,
    // D.
    EXPECT_EQ(uploads[0].fields.at("data_0"), "AQID");
    EXPECT_EQ(uploads[0].fields.at("data_3"), platform::foundation::base64Encode(Data { 4 }));
}
