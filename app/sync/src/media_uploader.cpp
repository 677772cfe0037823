/*
 * Uploads the local media named by a batch of entities, stores the resulting bytes under their new
 * remote URLs, and sends back copies of the entities that point there. Names are handled one after
 * another; a single value with all the copies comes at the end, and an error ends the batch
 * without one. Where the upload's answer carries a start token, the file goes through a conversion
 * that is started, polled and finished, each call using a token from the answer before it.
 * Callbacks hold the uploader weakly, so pending work does not keep it alive. Batch and poll each
 * guard their cancelled state with a lock of their own.
 */
#include <app/sync/media_uploader.h>

#include <app/sync/media_service.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/user_defaults.h>
#include <platform/reactive/operators/combine.h>
#include <platform/reactive/scheduler.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Disposable;
using platform::reactive::Scheduler;
using platform::reactive::Signal;
using Entities = std::vector<QVKevraDOMMediaEntity>;

// Overrides a built-in setting just where the stored number is positive. Zero and negative values
// leave the default in place, which also keeps the cast to unsigned from turning -1 into a huge
// failure limit.
QVMediaUploaderSettings QVMediaUploaderSettings::fromDefaults(const platform::foundation::UserDefaults& defaults)
{
    QVMediaUploaderSettings settings;
    if (auto deadline = defaults.doubleForKey("mediaConversionDeadline"); deadline > 0)
        settings.conversionDeadline = deadline;
    if (auto failures = defaults.integerForKey("mediaConversionMaximumFailedQueries"); failures > 0)
        settings.maximumFailedStatusQueries = static_cast<unsigned>(failures);
    return settings;
}

std::shared_ptr<QVMediaUploader> QVMediaUploader::create(std::shared_ptr<QVMediaService> mediaService,
    std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVTokenManager> tokenManager,
    std::shared_ptr<const QVVideoThumbnailURLProvider> videoThumbnailURLProvider, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVFileManager> fileManager, QVMediaUploaderSettings settings)
{
    // The object must be owned by a shared_ptr from the start, because its methods call
    // weak_from_this(); without such an owner the weak pointers would be empty and the steps would
    // end without a result.
    return std::shared_ptr<QVMediaUploader>(new QVMediaUploader(std::move(mediaService), std::move(storageUtils), std::move(tokenManager),
        std::move(videoThumbnailURLProvider), std::move(assetService), std::move(fileManager), settings));
}

QVMediaUploader::QVMediaUploader(std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<const QVVideoThumbnailURLProvider> videoThumbnailURLProvider,
    std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVFileManager> fileManager, QVMediaUploaderSettings settings)
    : m_mediaService(std::move(mediaService))
    , m_storageUtils(std::move(storageUtils))
    , m_tokenManager(std::move(tokenManager))
    , m_videoThumbnailURLProvider(std::move(videoThumbnailURLProvider))
    , m_assetService(std::move(assetService))
    , m_fileManager(std::move(fileManager))
    , m_settings(settings)
{
    KEVRA_ASSERT(m_mediaService, "aMediaService");
    KEVRA_ASSERT(m_storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_tokenManager, "aTokenManager");
    KEVRA_ASSERT(m_videoThumbnailURLProvider, "aURLProvider");
    KEVRA_ASSERT(m_assetService, "aAssetService");
    KEVRA_ASSERT(m_fileManager, "aFileManager");
}

namespace {

// One batch's shared state; it lives as long as the batch's subscription.
struct Batch {
    // Guards cancelled and done, since disposal and upload answers may come from different
    // threads. The total is written before any step exists and needs no lock afterwards.
    std::mutex lock;
    bool cancelled = false;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    bool isCancelled()
    {
        std::lock_guard guard(lock);
        return cancelled;
    }
};

PropertyValue orNull(const std::optional<std::string>& text)
{
    return text ? PropertyValue(*text) : PropertyValue();
}

// Gives the extension without its dot and in its original case: "clip.FLV" gives "FLV". A name
// with no extension gives nothing, and so does one ending in a bare dot, whose extension is the
// single character ".".
std::optional<std::string> extensionOf(const std::string& localName)
{
    auto extension = std::filesystem::path(localName).extension().string();
    if (extension.size() < 2)
        return std::nullopt;
    return extension.substr(1);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The offending object travels in the error under the given key, so a caller can inspect the
// entity or the service's answer that stopped the work.
Error uploaderError(const std::string& key, std::any value)
{
    return Error(kQVMediaUploaderErrorDomain, -1, { { key, std::move(value) } });
}

// The media store refused the bytes: the batch ends, since its copies would name media, or a
// video's still, that the kevra does not hold.
Error storeError(const URL& url)
{
    return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite, { { "url", url.absoluteString() } });
}

} // namespace

Signal<Entities> QVMediaUploader::uploadMediaFilesForEntities(const Entities& entities, const std::string& storageID, double pollingInterval,
    bool ignoringInvalidEntities, ProgressBlock progressBlock)
{
    return uploadMediaFilesForEntitiesTellingStores(entities, storageID, pollingInterval, ignoringInvalidEntities, std::move(progressBlock), nullptr);
}

Signal<Entities> QVMediaUploader::uploadMediaFilesForEntitiesTellingStores(const Entities& entities, const std::string& storageID,
    double pollingInterval, bool ignoringInvalidEntities, ProgressBlock progressBlock, StoreBlock willStore)
{
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    auto mediaStore = m_storageUtils->mediaStorageUtilsWithStorageID(storageID);
    // Entities that share a local name need one upload, so the first of each name is kept.
    // Entities without a local name compare equal and collapse into one as well. For the names a,
    // b, a the batch uploads a and b; the second a gets its copy from the first one's upload.
    Entities kept;
    for (const auto& entity : entities)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.localName() == entity.localName(); }))
            kept.push_back(entity);
    // The signal may outlive the uploader, so it holds a weak pointer to it and strong ones to the
    // helpers it needs after the upload.
    std::weak_ptr<QVMediaUploader> weak = weak_from_this();
    auto thumbnails = m_videoThumbnailURLProvider;
    auto fileManager = m_fileManager;

    return Signal<Entities>::create([=](platform::reactive::SubscriberPtr<Entities> subscriber) -> Disposable {
        auto batch = std::make_shared<Batch>();
        // Progress is measured in distinct names, not in entities. With no entities there are no
        // steps, so the division by this total is not reached.
        batch->total = kept.size();
        if (progressBlock)
            progressBlock(0.0f);
        std::vector<Signal<Entities>> steps;
        for (const auto& entity : kept) {
            // Deferring keeps a step from starting its upload before concat gets to it, so files
            // go up one at a time. If the uploader has gone by then, the step ends empty instead
            // of failing.
            steps.push_back(Signal<Entities>::defer([=]() -> Signal<Entities> {
                auto self = weak.lock();
                if (!self)
                    return Signal<Entities>::empty();
                auto localName = entity.localName().value_or("");
                auto url = qv_url(localName);
                if (!url)
                    url = qv_url(qv_encoded(localName));
                if (!url) {
                    logError("Local media url of entity is nil while uploading media.", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
                        { { KevraLogUserInfoKey::additionalInfo,
                            PropertyValue(PropertyDictionary { { "StorageID", PropertyValue(storageID) },
                                { "Entity", PropertyValue(entity.debugDescription()) }, { "ID", orNull(entity.objectID()) },
                                { "Type", PropertyValue(static_cast<std::int64_t>(entity.type())) }, { "Local name", orNull(entity.localName()) },
                                { "Encoded local name", entity.localName() ? PropertyValue(qv_encoded(localName)) : PropertyValue() } }) } });
                    // A skipped entity is absent from the result and adds nothing to the finished
                    // count, though the total still includes it. With four names and one of them
                    // skipped, the last progress value is 0.75.
                    if (ignoringInvalidEntities)
                        return Signal<Entities>::empty();
                    return Signal<Entities>::error(uploaderError("entity", entity));
                }
                // The flag for ignoring invalid entities covers names that yield no URL. A valid
                // URL without a file in the store ends the batch whatever the flag says.
                auto file = mediaStore->fileURLForMediaWithURL(*url);
                if (!file)
                    return Signal<Entities>::error(
                        Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorNoSuchFile, { { "url", url->absoluteString() } }));
                // The name the media had before the upload is needed again at the end, to find the
                // still of a video that is stored under the old URL.
                auto oldURL = *url;
                return self->uploadAndConvertMediaFileAtURL(*file, extensionOf(localName), pollingInterval)
                    .flattenMap([=](const QVUploadedMedia& media) -> Signal<Entities> {
                        // The temporary file is removed before the result of the read is examined,
                        // so a failed read leaves no download behind. A failure to remove it is
                        // ignored, as the bytes are what counts.
                        auto bytes = fileManager->qv_dataWithContentsOfURLOptions(media.fileURL, 1);
                        if (media.fileIsTemporary)
                            if (auto path = media.fileURL.filePath())
                                (void)fileManager->removeItemAtPath(*path);
                        if (!bytes)
                            return Signal<Entities>::error(Error(QVContinuationErrorDomain, -1,
                                { { "input", media.fileURL.absoluteString() }, { "nestedError", std::make_shared<const Error>(bytes.error()) } }));
                        // The callback hears the new URL before the store is touched, so it is
                        // also told of a URL whose write then fails.
                        if (willStore)
                            willStore(media.mediaURL);
                        if (!mediaStore->persistMediaContentsForURL(*bytes, media.mediaURL))
                            return Signal<Entities>::error(storeError(media.mediaURL));
                        // The count is taken under the lock, but the progress callback runs after
                        // its release, so a callback that does slow work or disposes the batch
                        // does not block on it. The third of four files reports 0.75.
                        std::uint64_t done = 0;
                        {
                            std::lock_guard guard(batch->lock);
                            done = ++batch->done;
                        }
                        if (progressBlock)
                            progressBlock(static_cast<float>(done) / static_cast<float>(batch->total));

                        // Here the duplicates dropped at the start come back: each original with
                        // this local name gets its own copy. The result is therefore grouped by
                        // name, so inputs named a, b, a come back as a, a, b.
                        Entities copies;
                        for (const auto& original : entities) {
                            if (original.localName() != entity.localName())
                                continue;
                            auto copy = original;
                            copy.setResourceID(std::to_string(media.mediaID));
                            copy.setResourceURLString(media.mediaURL.absoluteString());
                            // The local name becomes the URL under which the bytes were just
                            // stored, so a lookup by local name finds them there.
                            copy.setLocalName(media.mediaURL.absoluteString());
                            copies.push_back(std::move(copy));
                        }
                        // A cancelled batch does no further work on stills, and media other than
                        // video has none to move.
                        if (batch->isCancelled() || entity.kind() != QVKevraDOMMediaEntityTypeVideo)
                            return Signal<Entities>::just(copies);
                        // Only a still that exists and then fails to store ends the batch.
                        auto unstored = std::make_shared<std::optional<URL>>();
                        // The zip pairs the still's URL under the old video URL with the one under
                        // the new URL, and the still is copied from the first to the second. A
                        // failed write cannot raise an error inside doNext, so it is noted in the
                        // shared optional and turned into an error once the stream has ended.
                        // Errors in working out the URLs are swallowed by catchTo, and the copies
                        // are then delivered without a still.
                        return platform::reactive::zip(thumbnails->thumbnailURLForContainedVideoWithURL(oldURL),
                            thumbnails->thumbnailURLForContainedVideoWithURL(media.mediaURL))
                            .doNext([mediaStore, unstored, willStore](const std::tuple<URL, URL>& pair) {
                                if (auto still = mediaStore->mediaContentsForURL(std::get<0>(pair))) {
                                    if (willStore)
                                        willStore(std::get<1>(pair));
                                    if (!mediaStore->persistMediaContentsForURL(*still, std::get<1>(pair)))
                                        *unstored = std::get<1>(pair);
                                }
                            })
                            .ignoreValues()
                            .catchTo(Signal<std::tuple<URL, URL>>::empty())
                            .then([copies, unstored]() -> Signal<Entities> {
                                if (*unstored)
                                    return Signal<Entities>::error(storeError(**unstored));
                                return Signal<Entities>::just(copies);
                            });
                    });
            }));
        }
        // Folding turns the steps' separate lists into one value that appears after the last step
        // completes. If a step fails, the copies gathered so far are dropped.
        auto all = Signal<Entities>::concat(std::move(steps)).fold(Entities {}, [](Entities gathered, const Entities& copies) {
            gathered.insert(gathered.end(), copies.begin(), copies.end());
            return gathered;
        });
        auto inner = all.subscribe([subscriber](const Entities& copies) { subscriber->sendNext(copies); },
            [subscriber](const Error& error) { subscriber->sendError(error); }, [subscriber] { subscriber->sendCompleted(); });
        return Disposable::create([batch, inner] {
            {
                // The flag is set before the inner subscription is disposed, so a step already
                // running on another thread can see it and skip its still. The lock is released
                // first, because disposal may run code that takes it.
                std::lock_guard guard(batch->lock);
                batch->cancelled = true;
            }
            inner.dispose();
        });
    });
}

// Asks for a token, uploads the file, and yields either the original file or a downloaded
// converted one, together with the media ID and remote URL. The flag in the result tells the
// caller whether the file is its own to delete.
Signal<QVUploadedMedia> QVMediaUploader::uploadAndConvertMediaFileAtURL(const URL& fileURL, const std::optional<std::string>& overridingExtension,
    double pollingInterval)
{
    auto path = fileURL.filePath();
    if (!path)
        return Signal<QVUploadedMedia>::error(
            Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorNoSuchFile, { { "url", fileURL.absoluteString() } }));
    std::optional<PropertyDictionary> extra;
    // The comparison ignores case, so "FLV" also adds the conversion request, while the extension
    // itself is passed on as it was given.
    if (overridingExtension && lowercased(*overridingExtension) == "flv")
        extra = PropertyDictionary { { "force_conversion", PropertyValue(1) } };
    std::weak_ptr<QVMediaUploader> weak = weak_from_this();
    auto file = *path;
    return m_tokenManager->desktopMediaUploadToken().flattenMap([=](const QVServiceToken& token) {
        auto self = weak.lock();
        if (!self)
            return Signal<QVUploadedMedia>::empty();
        return self->m_mediaService->uploadMediaFileAtPathWithToken(file, overridingExtension, token, extra)
            .flattenMap([=](const QVMediaUploadCompleteResult& complete) -> Signal<QVUploadedMedia> {
                // The pointer is locked afresh because the uploader may have been released while
                // the file was going up.
                auto self = weak.lock();
                if (!self)
                    return Signal<QVUploadedMedia>::empty();
                // A start token means the media is not final yet. The conversion produces
                // different bytes from those on disk, so they are downloaded and the download is
                // marked temporary; the caller then stores what the remote URL really holds.
                if (const auto& start = complete.conversionStartToken()) {
                    auto assets = self->m_assetService;
                    return self->convertUploadedMediaWithToken(*start, pollingInterval).flattenMap([assets](const QVConvertedMedia& converted) {
                        return assets->downloadBinaryForURL(converted.mediaURL).map([converted](const std::filesystem::path& download) {
                            return QVUploadedMedia { converted.mediaID, converted.mediaURL, URL::fileURL(download), true };
                        });
                    });
                }
                // With neither a start token nor a URL there is nothing to point the entity to, so
                // the whole answer goes into the error.
                if (!complete.mediaURL())
                    return Signal<QVUploadedMedia>::error(uploaderError("result", complete));
                // The file belongs to the caller's store here, and the false flag keeps it from
                // being deleted after the read.
                return Signal<QVUploadedMedia>::just(QVUploadedMedia { complete.mediaID(), *complete.mediaURL(), fileURL, false });
            });
    });
}

// Chains three service calls: start gives the status token, polling gives the results and the
// finish token, and finish gives the media descriptor.
Signal<QVConvertedMedia> QVMediaUploader::convertUploadedMediaWithToken(const QVServiceToken& token, double pollingInterval)
{
    std::weak_ptr<QVMediaUploader> weak = weak_from_this();
    auto service = m_mediaService;
    return m_mediaService->startMediaConversionWithToken(token)
        .flattenMap([weak, pollingInterval](const QVMediaConversionStartResult& start) {
            auto self = weak.lock();
            if (!self)
                return Signal<QVMediaConversionStatusResult>::empty();
            if (!start.conversionStatusToken())
                return Signal<QVMediaConversionStatusResult>::error(uploaderError("result", start));
            return self->pollStatusWithToken(*start.conversionStatusToken(), pollingInterval);
        })
        .flattenMap([service](const QVMediaConversionStatusResult& status) {
            // Polling delivers a failed conversion as an ordinary value, so failure is turned into
            // an error here. A finished status without a finish token is treated the same way,
            // since the last call could not be made.
            if (status.status() != kQVMediaConversionStatusFinished || !status.conversionFinishToken())
                return Signal<QVMediaConversionFinishResult>::error(uploaderError("statusResult", status));
            return service->finishMediaConversionWithResults(status.results(), *status.conversionFinishToken());
        })
        .flattenMap([](const QVMediaConversionFinishResult& finish) {
            const auto& descriptors = finish.mediaDescriptors();
            // The caller stores one file per name, so exactly one descriptor with a URL is
            // accepted. An empty list, two descriptors, or one without a URL are all logged and
            // end in an error.
            if (descriptors.size() != 1 || !descriptors[0].mediaURL()) {
                PropertyArray listed;
                std::string text = "(";
                for (const auto& d : descriptors) {
                    listed.push_back(PropertyValue(d.dictionaryValue()));
                    // The text starts as "(" with size 1, so the first description gets no comma
                    // and two of them read "(a, b".
                    text += (text.size() > 1 ? ", " : "") + d.description();
                }
                logError("conversion resulted in more than 1 artifacts! " + text + ")", {},
                    { { KevraLogUserInfoKey::additionalInfo, PropertyValue(PropertyDictionary { { "descriptors", PropertyValue(listed) } }) } });
                return Signal<QVConvertedMedia>::error(Error(QVContinuationErrorDomain, -1, { { "input", std::any(finish) } }));
            }
            return Signal<QVConvertedMedia>::just(QVConvertedMedia { descriptors[0].mediaID(), *descriptors[0].mediaURL() });
        });
}

// Queries at once, then again after each interval, until the conversion has finished or failed,
// too many queries fail in a row, or the deadline would pass. Each subscription has its own state
// and its own deadline.
Signal<QVMediaConversionStatusResult> QVMediaUploader::pollStatusWithToken(const QVServiceToken& token, double pollingInterval)
{
    using Status = QVMediaConversionStatusResult;
    auto service = m_mediaService;
    auto settings = m_settings;
    return Signal<Status>::create([=](platform::reactive::SubscriberPtr<Status> subscriber) -> Disposable {
        // Touched on the main thread only, where the answers and the timer arrive; the lock
        // orders disposal, which may come from anywhere.
        struct Poll {
            std::mutex lock;
            bool disposed = false;
            Disposable request;
            Disposable timer;
            // An unfinished answer resets this count. With a limit of three, two failures, an
            // answer and two more failures keep the poll going.
            unsigned failuresInARow = 0;
            // Holds the value of the query under way until that query completes, when it is taken
            // out and judged.
            std::optional<Status> answer;
            // The latest unfinished status, kept so that the timeout error can show how far the
            // conversion got.
            std::optional<Status> last;
            platform::dispatch::TimePoint deadline;
            // The function is stored in the state it works on, so it captures that state weakly; a
            // strong capture would form a cycle that is never freed. The disposable returned at
            // the end is the owner.
            std::function<void()> query;
        };
        auto poll = std::make_shared<Poll>();
        auto scheduler = Scheduler::mainThread();
        poll->deadline = scheduler->now() + platform::dispatch::seconds(settings.conversionDeadline);
        std::weak_ptr<Poll> weakPoll = poll;
        auto again = [weakPoll, scheduler, pollingInterval, settings, subscriber](std::optional<Error> failure) {
            auto poll = weakPoll.lock();
            if (!poll)
                return;
            if (failure) {
                if (++poll->failuresInARow >= settings.maximumFailedStatusQueries) {
                    subscriber->sendError(Error(kQVMediaUploaderErrorDomain, -1,
                        { { "error", std::make_shared<const Error>(*failure) }, { "reason", std::string("status queries kept failing") } }));
                    return;
                }
            } else {
                poll->failuresInARow = 0;
            }
            auto interval = platform::dispatch::seconds(pollingInterval);
            // The check asks whether the next query would fall after the deadline. With 5 seconds
            // between queries and a deadline of 60, an unfinished answer at 55 schedules one more
            // and an answer at 56 ends the poll. A query already under way is not cut off, so a
            // finished status arriving late still counts.
            if (scheduler->now() + interval > poll->deadline) {
                platform::base::ErrorUserInfo info { { "reason", std::string("the conversion did not end in time") } };
                if (poll->last)
                    info["statusResult"] = std::any(*poll->last);
                subscriber->sendError(Error(kQVMediaUploaderErrorDomain, -1, std::move(info)));
                return;
            }
            // Holding the lock while the timer is scheduled and stored means disposal either finds
            // this timer or has already set the flag. The scheduler must not run the block inside
            // the call, as the block takes the same lock.
            std::lock_guard guard(poll->lock);
            if (poll->disposed)
                return;
            poll->timer = scheduler->after(interval, [weakPoll] {
                auto poll = weakPoll.lock();
                if (!poll)
                    return;
                {
                    std::lock_guard guard(poll->lock);
                    if (poll->disposed)
                        return;
                }
                poll->query();
            });
        };
        poll->query = [weakPoll, service, token, subscriber, again] {
            auto poll = weakPoll.lock();
            if (!poll)
                return;
            // The subscription is made without the lock, because an answer that arrives during the
            // call leads to the retry function, which takes it.
            auto request = service->queryStatusForMediaConversionWithToken(token).subscribe(
                [weakPoll](const Status& status) {
                    if (auto poll = weakPoll.lock())
                        poll->answer = status;
                },
                [again](const Error& error) { again(error); },
                [weakPoll, subscriber, again] {
                    auto poll = weakPoll.lock();
                    if (!poll)
                        return;
                    // Taking the answer out keeps a later query that completes without a value
                    // from reusing it. Such an empty completion counts as a failed query.
                    auto status = std::exchange(poll->answer, std::nullopt);
                    if (!status) {
                        again(Error(kQVServiceErrorDomain, -1));
                        return;
                    }
                    if (status->status() == kQVMediaConversionStatusFinished || status->status() == kQVMediaConversionStatusFailed) {
                        subscriber->sendNext(*status);
                        subscriber->sendCompleted();
                        return;
                    }
                    poll->last = status;
                    again(std::nullopt);
                });
            // Disposal may have happened while the request was being made and could not have seen
            // it, so the request is then ended here.
            std::lock_guard guard(poll->lock);
            if (poll->disposed)
                request.dispose();
            else
                poll->request = request;
        };
        poll->query();
        // This capture is the strong reference that keeps the poll alive; the callbacks find it
        // gone once the disposable is released. Both handles are copied under the lock and
        // disposed after it, so no outside code runs while it is held.
        return Disposable::create([poll] {
            Disposable request, timer;
            {
                std::lock_guard guard(poll->lock);
                poll->disposed = true;
                request = poll->request;
                timer = poll->timer;
            }
            timer.dispose();
            request.dispose();
        });
    });
}
