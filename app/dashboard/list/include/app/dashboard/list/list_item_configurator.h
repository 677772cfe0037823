#pragma once

#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/list/list_item.h>

#include <app/foundation/environment/localizer.h>

#include <platform/dispatch/operation.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Fills the list's cards: the kevra snapshot, the title, the upper-cased relative time and the
// thumbnail (from the cache, else the preview stored with the kevra, else a forced download),
// and the live participants with the presenter's avatar. Called on the main thread, which only
// looks in the cache's memo of display images: reading the cache's levels or the stored
// preview and decoding happen on a queue of its own, one at a time, and images reach the card
// through the main queue. Thumbnails are kept decoded at the size a card draws them.
class QVListItemConfigurator final : public std::enable_shared_from_this<QVListItemConfigurator> {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using ItemPtr = std::shared_ptr<QVListItem>;

    // Every collaborator is required ("aTimeFormatter", "aLocalizer", "aThumbnailCache",
    // "aThumbnailManager", "aStorageUtils").
    static std::shared_ptr<QVListItemConfigurator> create(std::shared_ptr<QVRelativeTimeFormatter> timeFormatter,
        std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVListThumbnailCache> thumbnailCache,
        std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

    ItemPtr createItem() const { return QVListItem::create(QVListItemKindKevra); }
    ItemPtr createPlaceholderItem() const { return QVListItem::create(QVListItemKindSearchPlaceholder); }

    void updateItemWithKevra(const ItemPtr& item, const KevraPtr& kevra);
    void updateItemWithParticipants(const ItemPtr& item, const std::optional<QVParticipants>& participants);
    void setThumbnailForListItem(const ItemPtr& item);
    void updateThumbnailForListItem(const ItemPtr& item);
    void setImageToListItem(const std::shared_ptr<platform::ui::Image>& image, const ItemPtr& item);

    // With `defers`, a card the grid has not shown yet waits for its thumbnail: `setThumbnail…`
    // sets it only from the memo, and the levels, the stored preview and the network wait
    // until `listItemIsShown`. A library of thousands listed at once otherwise read, downloaded
    // and decoded every card's thumbnail ahead of the kevras the sync downloads, while a
    // dozen cards show. Off by default: every card's thumbnail is set up at once.
    void setDefersThumbnailsOfCardsNotShown(bool defers) { m_defersUnshown = defers; }
    // The grid shows the card: its thumbnail is set up now if it waited, and at once from then on.
    void listItemIsShown(const ItemPtr& item);
    // The thumbnails of the cards still waiting, in the order they were set up, are brought
    // into the thumbnail cache a few at a time, without decoding: each is decoded when its
    // card is shown. Those in the cache or the kevra's stored preview already cost one look.
    void fetchDeferredThumbnails();
    // Cards whose thumbnail waits for the grid.
    std::size_t deferredThumbnailCount() const;
    // The slots of the order the waiting cards are fetched in, fetched or not, those of cards
    // released or shown since included until they are dropped: never more than twice the cards
    // waiting (and 64).
    std::size_t deferredThumbnailSlots() const;
    std::optional<platform::foundation::Data> storedPreviewDataForKevra(const QVKevra& kevra) const;
    // The title, or the placeholder text for an empty one.
    static std::string listItemTitleForKevra(const QVKevra& kevra);
    static std::string blurredURL(const std::string& urlString);

    const std::shared_ptr<platform::dispatch::OperationQueue>& queue() const { return m_queue; }
    // The card's subtitle for a modification date, as of now. A date two days old or more reads
    // the same until the year turns, so its text is kept: a library's rebuilds format each date once.
    std::string subtitleForDate(const std::optional<platform::foundation::Date>& date);

private:
    QVListItemConfigurator() = default;
    std::string formattedSubtitleForDate(const std::optional<platform::foundation::Date>& date) const;

    std::shared_ptr<QVRelativeTimeFormatter> m_timeFormatter;
    std::shared_ptr<QVLocalizer> m_localizer;
    std::shared_ptr<QVListThumbnailCache> m_thumbnailCache;
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
    // Logs once per kevra that the service listed it without a thumbnail URL.
    void noteKevraWithoutThumbnailURL(const std::string& localID);
    // The card of a kevra without a thumbnail URL: the preview stored in its folder, kept under `key`.
    void setStoredPreviewForListItem(const ItemPtr& item, const KevraPtr& kevra, const std::string& key);
    // One waiting card's thumbnail into the cache; the next when it ends.
    void fetchNextDeferredThumbnail();
    void deferredThumbnailFetched();
    bool waitsUntilShown(const ItemPtr& item);
    void keepInWaitingOrder(const ItemPtr& item);

    // By the start of the span of moments that read alike (a day), with its end; a date
    // without a span is kept alone.
    std::map<double, std::pair<double, std::string>> m_keptSubtitles;
    // Main thread only. Whether a card was shown or waits is marked on the card itself; the
    // waiting cards are held here in the order they are fetched in, those before
    // `m_nextToFetch` fetched already.
    bool m_defersUnshown = false;
    std::deque<std::weak_ptr<QVListItem>> m_waitingOrder;
    std::size_t m_nextToFetch = 0;
    std::size_t m_waitingOrderPruneAt = 64;
    bool m_fetchingDeferred = false;
    int m_deferredFetchesRunning = 0;
    // The local ids of the kevras logged as listed without a thumbnail URL. Main thread only.
    std::unordered_set<std::string> m_loggedWithoutThumbnailURL;
    int m_keptSubtitlesYear = 0;
    std::string m_keptSubtitlesLocale;
};
