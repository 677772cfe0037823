#include <app/dashboard/list/list_item_configurator.h>
#include <app/dashboard/list/ui/card_geometry.h>

#include <app/foundation/values/data_encoding.h>
#include <app/library/descriptor_utils.h>
#include <app/library/preview_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/memory.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/ui/graphics_context.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr long kThumbnailPreviewType = 3;

std::string localized(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key); }

void installRelativeTimeFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QVRelativeTimeFormatter::setLocalizedFormats({
            { "justNow", localized("relativeTimeFormat.justNow") },
            { "minutesAgo",
                std::vector<std::string> { localized("relativeTimeFormat.minutesAgo(MINUTES:d)#singular"),
                    localized("relativeTimeFormat.minutesAgo(MINUTES:d)#plural") } },
            { "hoursAgo",
                std::vector<std::string> { localized("relativeTimeFormat.hoursAgo(HOURS:d)#singular"),
                    localized("relativeTimeFormat.hoursAgo(HOURS:d)#plural") } },
            { "yesterday", localized("relativeTimeFormat.yesterday") },
            { "onThisYearDate", localized("relativeTimeFormat.onDate[thisYear](DATE:@)") },
            { "onPastYearDate", localized("relativeTimeFormat.onDate[pastYear](DATE:@)") },
        });
    });
}

// From two days on the relative time is a date, no longer "yesterday" or a count of hours.
constexpr double kDatedAfterSeconds = 172800;
constexpr std::size_t kMostKeptSubtitles = 100000;
// The kevras noted as listed without a thumbnail URL, at most: a bound, never reached by a library.
constexpr std::size_t kMostNotedKevras = 100000;

int utcYearAt(double secondsSince1970)
{
    using namespace std::chrono;
    auto day = floor<days>(sys_seconds(seconds(static_cast<long long>(std::floor(secondsSince1970)))));
    return static_cast<int>(year_month_day(day).year());
}

// Every time zone is within 14 hours of UTC: when a day on either side of the instant falls in
// one UTC year, that is the year in every zone; none near a turn of the year.
std::optional<int> yearInEveryZoneAt(double secondsSince1970)
{
    constexpr double kMargin = 15 * 3600;
    int before = utcYearAt(secondsSince1970 - kMargin);
    return before == utcYearAt(secondsSince1970 + kMargin) ? std::optional(before) : std::nullopt;
}

std::shared_ptr<platform::ui::Image> decoded(const platform::foundation::Data& bytes)
{
    auto image = platform::ui::Image::fromPNGData(bytes);
    return image ? *image : nullptr;
}

// The thumbnails the memo holds beside those the cards on screen hold (it finds those too): a
// margin of a few rows for scrolling back, never the library (a 300-kevra library's thumbnails
// at their full 712 by 404 would be 345 MB). One further back is decoded again from its bytes.
constexpr std::size_t kKeptThumbnails = 24;
constexpr std::uint64_t kKeptThumbnailBytes = 16ull << 20;

// A card draws its thumbnail into the thumbnail rectangle at the screen's scale: kept at those
// pixels only, with the point size it came with, so that drawing (and its blur's radius in
// points) reads as it did from the whole image.
std::shared_ptr<platform::ui::Image> fittedThumbnail(const std::shared_ptr<platform::ui::Image>& image)
{
    namespace ui = platform::ui;
    const ui::Size drawn = QVKevraCardRenderer::thumbnailRect().size;
    const ui::Size size = image->size();
    if (size.width <= 0 || size.height <= 0)
        return image;
    const double screen = ui::Image::defaultScale();
    const double scale = std::max(drawn.width * screen / size.width, drawn.height * screen / size.height);
    if (scale >= image->scale())
        return image;
    return ui::Image::drawn(size, false, [&](ui::GraphicsContext& context, const ui::Rect& bounds) {
        image->draw(context, bounds, {}, ui::CompositingOperation::Copy, 1.0, true);
    }, scale);
}

// A scroll's cards have settled once none has been given an image for this long; the wheel's
// turns come far closer together.
constexpr platform::dispatch::Duration kSettledAfter = std::chrono::milliseconds(800);

// The deferred thumbnails downloaded at once: as many as the sync's transfers, so that a kevra
// opened meanwhile waits behind few of them.
constexpr int kDeferredFetchesAtOnce = 3;
// The waiting cards whose thumbnails the cache already knows, passed over in one main-queue turn.
constexpr int kKnownThumbnailsPerTurn = 64;

std::uint64_t pixelBytes(const platform::ui::Image& image)
{
    return static_cast<std::uint64_t>(image.pixelWidth()) * static_cast<std::uint64_t>(image.pixelHeight()) * 4;
}

} // namespace

std::shared_ptr<QVListItemConfigurator> QVListItemConfigurator::create(std::shared_ptr<QVRelativeTimeFormatter> timeFormatter,
    std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVListThumbnailCache> thumbnailCache,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
{
    KEVRA_ASSERT(timeFormatter != nullptr, "aTimeFormatter");
    KEVRA_ASSERT(localizer != nullptr, "aLocalizer");
    KEVRA_ASSERT(thumbnailCache != nullptr, "aThumbnailCache");
    KEVRA_ASSERT(thumbnailManager != nullptr, "aThumbnailManager");
    KEVRA_ASSERT(kevraStorageUtils != nullptr, "aStorageUtils");
    installRelativeTimeFormats();
    std::shared_ptr<QVListItemConfigurator> configurator(new QVListItemConfigurator());
    configurator->m_timeFormatter = std::move(timeFormatter);
    configurator->m_localizer = std::move(localizer);
    configurator->m_thumbnailCache = std::move(thumbnailCache);
    configurator->m_thumbnailManager = std::move(thumbnailManager);
    configurator->m_kevraStorageUtils = std::move(kevraStorageUtils);
    configurator->m_queue = platform::dispatch::OperationQueue::create("QVListItemConfigurator.queue");
    configurator->m_queue->setMaxConcurrentOperationCount(1);
    configurator->m_thumbnailCache->setDisplayForm(fittedThumbnail, pixelBytes, kKeptThumbnails, kKeptThumbnailBytes);
    return configurator;
}

std::string QVListItemConfigurator::listItemTitleForKevra(const QVKevra& kevra)
{
    const auto descriptor = kevra.sharedDescriptor();
    auto title = descriptor ? descriptor->title() : std::nullopt;
    return title && !title->empty() ? *title : localized("listView.listItem.titleLabel.placeholder");
}

std::string QVListItemConfigurator::blurredURL(const std::string& urlString)
{
    KEVRA_ASSERT(!urlString.empty(), "aUrlString");
    return "kQVBlurred" + urlString;
}

void QVListItemConfigurator::updateItemWithKevra(const ItemPtr& item, const KevraPtr& kevra)
{
    KEVRA_ASSERT(item != nullptr, "aListItem");
    KEVRA_ASSERT(kevra != nullptr, "aKevra");
    // The library never changes a kevra it has handed out (it changes a copy and publishes
    // that), so the card keeps the very snapshot it is given: a copy per card made every
    // rebuild of a large library cost more than the rest of the card.
    item->setKevra(kevra);
    const auto descriptor = kevra->sharedDescriptor();
    item->setTitle(descriptor && descriptor->title() ? listItemTitleForKevra(*kevra) : std::string());
    item->setSubtitle(subtitleForDate(descriptor ? descriptor->lastModifyDate() : std::nullopt));
    setThumbnailForListItem(item);
}

std::string QVListItemConfigurator::formattedSubtitleForDate(const std::optional<platform::foundation::Date>& date) const
{
    auto when = m_timeFormatter->stringFromDate(date).value_or("");
    // In the interface language, not the system's.
    return platform::foundation::uppercased(
        qv_formatString(localized("listView.listItem.syncStateLabel.text[synced](WHEN:%@)"), when), m_localizer->locale());
}

std::string QVListItemConfigurator::subtitleForDate(const std::optional<platform::foundation::Date>& date)
{
    if (!date)
        return formattedSubtitleForDate(date);
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    const double then = date->timeIntervalSince1970();
    auto year = yearInEveryZoneAt(now);
    if (!year || !(now - then >= kDatedAfterSeconds))
        return formattedSubtitleForDate(date);
    if (*year != m_keptSubtitlesYear || m_localizer->locale() != m_keptSubtitlesLocale || m_keptSubtitles.size() >= kMostKeptSubtitles) {
        m_keptSubtitles.clear();
        m_keptSubtitlesYear = *year;
        m_keptSubtitlesLocale = m_localizer->locale();
    }
    // A large library's dates are mostly apart, its days shared: the card of each day's first
    // kevra formats, the others read what it kept.
    if (auto kept = m_keptSubtitles.upper_bound(then); kept != m_keptSubtitles.begin())
        if (--kept; then < kept->second.first)
            return kept->second.second;
    auto span = m_timeFormatter->daySharingTextWith(*date);
    double start = span ? span->first.timeIntervalSince1970() : then;
    double end = span ? span->second.timeIntervalSince1970() : std::nextafter(then, std::numeric_limits<double>::infinity());
    return m_keptSubtitles.insert_or_assign(start, std::pair(end, formattedSubtitleForDate(date))).first->second.second;
}

void QVListItemConfigurator::setThumbnailForListItem(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    const auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
    // The library gives every kevra a thumbnail URL, but one the service listed without a
    // preview URL has none (a kevra just moved to the synced ones, whose previews the service
    // has not made yet): its card shows the preview stored in its folder until the service
    // gives one, and one without either stays without an image.
    if (!descriptor || !descriptor->thumbnailURL()) {
        noteKevraWithoutThumbnailURL(descriptor ? descriptor->localID().value_or("?") : std::string("?"));
        auto local = descriptor && descriptor->storageID() ? QVDescriptorUtils::thumbnailURLForStorageID(*descriptor->storageID()) : std::nullopt;
        if (local)
            setStoredPreviewForListItem(item, kevra, local->absoluteString());
        return;
    }
    auto key = descriptor->thumbnailURL()->absoluteString();
    // Only the memo here: the levels (a file read) and decoding wait on the queue.
    if (auto image = m_thumbnailCache->keptDisplayImageForKey(key)) {
        setImageToListItem(image, item);
        return;
    }
    if (waitsUntilShown(item))
        return;
    std::weak_ptr<QVListItemConfigurator> weakSelf = weak_from_this();
    std::weak_ptr<QVListItem> weakItem = item;
    m_queue->addOperationWithBlock([weakSelf, weakItem, kevra, key] {
        auto self = weakSelf.lock();
        auto item = weakItem.lock();
        // A card no longer listed needs no image.
        if (!self || !item)
            return;
        if (auto image = self->m_thumbnailCache->displayImageForKey(key)) {
            self->setImageToListItem(image, item);
            return;
        }
        if (auto preview = self->storedPreviewDataForKevra(*kevra); preview && qv_isValidPNG(*preview)) {
            // Its own bytes, not a decoded image encoded again.
            self->m_thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(*preview), key);
            if (auto image = self->m_thumbnailCache->displayImageForData(*preview, key))
                self->setImageToListItem(image, item);
            return;
        }
        platform::dispatch::mainQueue()->async([weakSelf, weakItem] {
            auto self = weakSelf.lock();
            auto item = weakItem.lock();
            if (self && item)
                self->updateThumbnailForListItem(item);
        });
    });
}

void QVListItemConfigurator::noteKevraWithoutThumbnailURL(const std::string& localID)
{
    // Each rebuild sets the cards up again: the fact is logged once per kevra, not per rebuild.
    if (m_loggedWithoutThumbnailURL.size() >= kMostNotedKevras)
        m_loggedWithoutThumbnailURL.clear();
    if (m_loggedWithoutThumbnailURL.insert(localID).second)
        platform::base::logMessage(platform::base::LogLevel::Warning, "listed kevra " + localID + " has no thumbnail URL");
}

void QVListItemConfigurator::setStoredPreviewForListItem(const ItemPtr& item, const KevraPtr& kevra, const std::string& key)
{
    // Kept under the address the kevra had while it was kept on this computer only, so the card
    // has its image at once; the file is read all the same, since an edit may have changed it
    // and no address tells the cache of that.
    if (auto image = m_thumbnailCache->keptDisplayImageForKey(key))
        setImageToListItem(image, item);
    if (waitsUntilShown(item))
        return;
    std::weak_ptr<QVListItemConfigurator> weakSelf = weak_from_this();
    std::weak_ptr<QVListItem> weakItem = item;
    m_queue->addOperationWithBlock([weakSelf, weakItem, kevra, key] {
        auto self = weakSelf.lock();
        auto item = weakItem.lock();
        if (!self || !item)
            return;
        auto preview = self->storedPreviewDataForKevra(*kevra);
        if (!preview || !qv_isValidPNG(*preview))
            return;
        // The same bytes as before keep their image.
        if (auto image = self->m_thumbnailCache->displayImageForData(*preview, key))
            self->setImageToListItem(image, item);
    });
}

// A card not shown while fetches for unshown cards are deferred waits for its turn, once.
bool QVListItemConfigurator::waitsUntilShown(const ItemPtr& item)
{
    if (!m_defersUnshown || item->isShownByTheGrid())
        return false;
    if (!item->waitsForTheGrid()) {
        item->setWaitsForTheGrid(true);
        keepInWaitingOrder(item);
    }
    return true;
}

// The order keeps the waiting cards only: each time it has doubled, the slots of the cards
// released or shown since are dropped, so that a list rebuilt again and again before the
// deferred fetches run holds no more than twice its waiting cards. Those already fetched stay
// before the next to fetch, in their order.
void QVListItemConfigurator::keepInWaitingOrder(const ItemPtr& item)
{
    if (m_waitingOrder.size() >= m_waitingOrderPruneAt) {
        std::size_t kept = 0;
        std::size_t keptFetched = 0;
        for (std::size_t at = 0; at < m_waitingOrder.size(); ++at) {
            auto card = m_waitingOrder[at].lock();
            if (!card || !card->waitsForTheGrid())
                continue;
            if (at < m_nextToFetch)
                ++keptFetched;
            if (kept != at)
                m_waitingOrder[kept] = std::move(m_waitingOrder[at]);
            ++kept;
        }
        m_waitingOrder.resize(kept);
        m_nextToFetch = keptFetched;
        m_waitingOrderPruneAt = std::max<std::size_t>(64, 2 * m_waitingOrder.size());
    }
    m_waitingOrder.push_back(item);
}

void QVListItemConfigurator::listItemIsShown(const ItemPtr& item)
{
    if (!item)
        return;
    if (m_defersUnshown && !item->isShownByTheGrid()) {
        item->setShownByTheGrid();
        if (item->waitsForTheGrid()) {
            item->setWaitsForTheGrid(false);
            setThumbnailForListItem(item);
            return;
        }
    }
    // Its thumbnail went while no card showed it, and the memo no longer had it to give back.
    if (item->needsThumbnailAgain())
        setThumbnailForListItem(item);
}

std::size_t QVListItemConfigurator::deferredThumbnailSlots() const { return m_waitingOrder.size(); }

std::size_t QVListItemConfigurator::deferredThumbnailCount() const
{
    return static_cast<std::size_t>(std::count_if(m_waitingOrder.begin(), m_waitingOrder.end(), [](const std::weak_ptr<QVListItem>& slot) {
        auto card = slot.lock();
        return card && card->waitsForTheGrid();
    }));
}

void QVListItemConfigurator::fetchDeferredThumbnails()
{
    m_fetchingDeferred = true;
    while (m_fetchingDeferred && m_deferredFetchesRunning < kDeferredFetchesAtOnce)
        fetchNextDeferredThumbnail();
}

void QVListItemConfigurator::fetchNextDeferredThumbnail()
{
    ItemPtr item;
    KevraPtr kevra;
    // At a returning start the cache knows nearly every thumbnail: those cards are passed over
    // here, a turn's worth at a time, rather than each sent through the queue and back.
    int known = 0;
    while (!kevra && m_nextToFetch < m_waitingOrder.size()) {
        if (known == kKnownThumbnailsPerTurn) {
            ++m_deferredFetchesRunning;
            platform::dispatch::mainQueue()->async([weakSelf = weak_from_this()] {
                if (auto self = weakSelf.lock())
                    self->deferredThumbnailFetched();
            });
            return;
        }
        item = m_waitingOrder[m_nextToFetch++].lock();
        kevra = item && item->waitsForTheGrid() ? item->kevra().value() : nullptr;
        const auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
        if (kevra && !(descriptor && descriptor->thumbnailURL()))
            kevra.reset();
        else if (kevra && m_thumbnailCache->hasKnownObjectForKey(descriptor->thumbnailURL()->absoluteString())) {
            kevra.reset();
            ++known;
        }
    }
    if (!kevra) {
        // Cards set up from now on wait for the next call.
        m_fetchingDeferred = false;
        return;
    }
    const auto descriptor = kevra->sharedDescriptor();
    ++m_deferredFetchesRunning;
    const URL url = *descriptor->thumbnailURL();
    std::weak_ptr<QVListItemConfigurator> weakSelf = weak_from_this();
    std::weak_ptr<QVListItem> weakItem = item;
    auto fetched = [weakSelf] {
        platform::dispatch::mainQueue()->async([weakSelf] {
            if (auto self = weakSelf.lock())
                self->deferredThumbnailFetched();
        });
    };
    auto look = platform::dispatch::BlockOperation::create([weakSelf, weakItem, kevra, url, fetched] {
        auto self = weakSelf.lock();
        const auto key = url.absoluteString();
        if (!self || weakItem.expired() || self->m_thumbnailCache->hasObjectForKey(key)) {
            fetched();
            return;
        }
        if (auto preview = self->storedPreviewDataForKevra(*kevra); preview && qv_isValidPNG(*preview)) {
            fetched();
            return;
        }
        // The manager keeps the bytes in the cache; they are decoded once the card shows.
        self->m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(url, key, true)
            .subscribe([](const QVCacheObject&) {}, [fetched](const auto&) { fetched(); }, fetched);
    });
    // The cards on screen look theirs up first.
    look->setQueuePriority(platform::dispatch::QueuePriority::VeryLow);
    m_queue->addOperation(look);
}

void QVListItemConfigurator::deferredThumbnailFetched()
{
    --m_deferredFetchesRunning;
    if (m_fetchingDeferred)
        fetchNextDeferredThumbnail();
    // A library's worth of downloads has come and gone through the allocator's arenas.
    if (!m_fetchingDeferred && m_deferredFetchesRunning == 0)
        platform::dispatch::returnFreedMemorySoon();
}

void QVListItemConfigurator::updateThumbnailForListItem(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    const auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
    if (!descriptor || !descriptor->thumbnailURL())
        return;
    const URL url = *descriptor->thumbnailURL();
    std::weak_ptr<QVListItemConfigurator> weakSelf = weak_from_this();
    std::weak_ptr<QVListItem> weakItem = item;
    m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(url, url.absoluteString(), true).subscribe([weakSelf, weakItem, key = url.absoluteString()](const QVCacheObject& data) {
        KEVRA_ASSERT(data != nullptr, "thumbImageData");
        auto self = weakSelf.lock();
        if (!self || weakItem.expired())
            return;
        self->m_queue->addOperationWithBlock([weakSelf, weakItem, data, key] {
            auto self = weakSelf.lock();
            auto item = weakItem.lock();
            if (!self || !item)
                return;
            // The same bytes as before keep their image; new ones are decoded once.
            if (auto image = self->m_thumbnailCache->displayImageForData(*data, key))
                self->setImageToListItem(image, item);
        });
    });
}

void QVListItemConfigurator::setImageToListItem(const std::shared_ptr<platform::ui::Image>& image, const ItemPtr& item)
{
    // Cards given images come in bursts (a scroll, a rebuild), each card's decode and drawing
    // freeing as much as it keeps: once a burst has settled, the pages it freed go back.
    platform::dispatch::returnFreedMemorySoon(kSettledAfter);
    std::weak_ptr<QVListItem> weakItem = item;
    // Always a later main-queue turn, so a cached image never lands during the update itself.
    platform::dispatch::mainQueue()->async([weakItem, image] {
        auto item = weakItem.lock();
        // The card showing this very image already draws nothing new.
        if (item && item->image().value() != image)
            item->setImage(image);
    });
}

std::optional<platform::foundation::Data> QVListItemConfigurator::storedPreviewDataForKevra(const QVKevra& kevra) const
{
    const auto descriptor = kevra.sharedDescriptor();
    if (!descriptor || !descriptor->storageID())
        return std::nullopt;
    return m_kevraStorageUtils->previewStorageUtilsWithStorageID(*descriptor->storageID())->previewContentsForType(kThumbnailPreviewType);
}

void QVListItemConfigurator::updateItemWithParticipants(const ItemPtr& item, const std::optional<QVParticipants>& participants)
{
    KEVRA_ASSERT(item != nullptr, "aListItem");
    item->setParticipants(participants);
    auto presenter = participants ? participants->presenter() : std::nullopt;
    if (!presenter || !presenter->avatarURL() || presenter->avatarURL()->absoluteString().empty()) {
        item->setPresenterAvatar(nullptr);
        return;
    }
    const URL url = *presenter->avatarURL();
    std::weak_ptr<QVListItem> weakItem = item;
    m_thumbnailManager->thumbnailWithURLForKey(url, url.absoluteString()).subscribe([weakItem](const QVCacheObject& data) {
        auto image = data ? decoded(*data) : nullptr;
        platform::dispatch::mainQueue()->async([weakItem, image] {
            if (auto item = weakItem.lock())
                item->setPresenterAvatar(image);
        });
    });
}
