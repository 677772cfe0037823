/*
 * Sets up an uploader with real storage in a temporary folder and a service double behind it, for
 * the uploader tests to share. `start` builds the chain in order: routes, token manager, storage,
 * then the uploader that uses them. Tests put local files into `store`, run `upload`, and read the
 * outcome from the desk, the store, the removal record and `progress`. Time is moved by the test's
 * clock, so polling tests must wait for a timer to exist before they advance it.
 */
#pragma once

#include "nobody_authorizer.h"

#include <app/sync/media_service.h>
#include <app/sync/media_uploader.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/authorizer.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/unique_string.h>
#include <app/foundation/values/url_helpers.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/media_routes.h>

#include <platform/foundation/errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

// The media chain against the service double: the desktop upload token names its upload
// start, the kevra has a media store, converted files come from the asset routes.

using platform::foundation::Data;
using Entities = std::vector<QVKevraDOMMediaEntity>;

namespace media_fixture {

// The real file manager, remembering what it removed.
class RemovalRecorder final : public QVFileManager {
public:
    // Notes the path before the removal is tried, so a failed removal is recorded as well. The
    // lock covers the list alone and is released before the file system is touched.
    Expected<void> removeItemAtPath(const std::filesystem::path& path) override
    {
        {
            std::lock_guard guard(lock);
            removed.push_back(path);
        }
        return QVFileManager::removeItemAtPath(path);
    }
    std::mutex lock;
    std::vector<std::filesystem::path> removed;
};

inline Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

inline QVKevraDOMMediaEntity entity(const std::string& objectID, const std::string& localName, QVKevraDOMMediaEntityType type = QVKevraDOMMediaEntityTypeImage)
{
    return QVKevraDOMMediaEntity(type, objectID, std::nullopt, std::nullopt, localName);
}

// A folder with something in it where the media's file goes: no write can replace it.
inline void occupyMediaFile(QVMediaStorageUtils& store, const URL& url)
{
    auto file = store.fileURLForMediaWithURL(url);
    ASSERT_TRUE(file && file->filePath());
    std::filesystem::create_directories(*file->filePath() / "occupied");
}

} // namespace media_fixture
using namespace media_fixture;

// The test drives one uploader over one storage folder; a test that needs other limits derives
// from this class and passes its settings to `start`.
class MediaUploadTest : public ServiceStackTest {
protected:
    void SetUp() override { start({}); }
    void start(QVMediaUploaderSettings settings)
    {
        startService({ testing::service::tokenRoutes(tokens), testing::service::mediaRoutes(desk), testing::service::assetRoutes() });
        // The token path must point at the double's upload start, and the address is known once
        // the service runs, hence after `startService`.
        tokens->setTokenURLForPath("/backend/upload/token/desktop/", service->baseURL() + "/media/upload/init");
        tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        // Storage and uploader get the same file manager, so `removed` shows the removals of both.
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), files);
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        // The folders are created first, since the media store works inside them.
        store = storage->mediaStorageUtilsWithStorageID(storageID);
        uploader = QVMediaUploader::create(QVMediaService::create(session, *host), storage, tokenManager,
            std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {}), QVAssetService::create(session, QVMediaAddressSettings {}),
            files, settings);
    }
    void putLocal(const std::string& localName, const std::string& content) { ASSERT_TRUE(store->persistMediaContentsForURL(bytes(content), *URL::parse(localName))); }
    void occupy(const std::string& url) { occupyMediaFile(*store, *URL::parse(url)); }
    std::optional<std::string> stored(const std::string& url)
    {
        auto content = store->mediaContentsForURL(*URL::parse(url));
        return content ? std::optional<std::string>(std::string(content->begin(), content->end())) : std::nullopt;
    }
    // `progress` is emptied first and so describes the latest batch alone. The callback writes to
    // this object, which must outlive the upload.
    Outcome<Entities> upload(const Entities& entities, bool skipping = false)
    {
        progress.clear();
        return receive(uploader->uploadMediaFilesForEntities(entities, storageID, kQVMediaUploaderDefaultPollingInterval, skipping,
            [this](float fraction) { progress.push_back(fraction); }));
    }
    // Counts from the start of the service, so a test with several uploads has to subtract the
    // earlier count.
    std::size_t requestsTo(const std::string& path) const
    {
        auto all = service->requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }
    // Forms are kept in the order of sending; the last one belongs to the latest upload.
    std::vector<std::map<std::string, std::string>> initForms() const
    {
        std::vector<std::map<std::string, std::string>> forms;
        for (const auto& r : service->requests())
            if (r.path == "/media/upload/init")
                forms.push_back(qv_parameterDictionaryFromQuery(r.body));
        return forms;
    }
    // Waits for the status answer that leaves the next query waiting on the clock.
    void awaitStatusRound(std::size_t queries, std::size_t timersBefore)
    {
        // The count alone is reached when the query arrives, before its answer has set the next
        // timer. Advancing the clock then would pass by a timer that doesn't exist yet, so the
        // wait also asks for more timers than before the upload. The count must match exactly, so
        // an extra query fails the wait.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return requestsTo("/media/conversion/status") == queries && clock->pendingCount() > timersBefore; }))
            << requestsTo("/media/conversion/status") << " status queries";
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::MediaDesk> desk = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<RemovalRecorder> files = std::make_shared<RemovalRecorder>();
    std::shared_ptr<QVTokenManager> tokenManager;
    // As the library names storage folders: too long to live inside the string object.
    const std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVMediaStorageUtils> store;
    std::shared_ptr<QVMediaUploader> uploader;
    std::vector<float> progress;
};

