#pragma once

#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/list/list_item.h>

#include <app/foundation/environment/localizer.h>

#include <platform/dispatch/operation.h>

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
    std::optional<platform::foundation::Data> storedPreviewDataForKevra(const QVKevra& kevra) const;
    // The title, or the placeholder text for an empty one.
    static std::string listItemTitleForKevra(const QVKevra& kevra);
    static std::string blurredURL(const std::string& urlString);

    const std::shared_ptr<platform::dispatch::OperationQueue>& queue() const { return m_queue; }

private:
    QVListItemConfigurator() = default;
    // The card's subtitle for a modification date. A date two days old or more reads the same
    // until the year turns, so its text is kept: a library's rebuilds format each date once.
    std::string subtitleForDate(const std::optional<platform::foundation::Date>& date);
    std::string formattedSubtitleForDate(const std::optional<platform::foundation::Date>& date) const;

    std::shared_ptr<QVRelativeTimeFormatter> m_timeFormatter;
    std::shared_ptr<QVLocalizer> m_localizer;
    std::shared_ptr<QVListThumbnailCache> m_thumbnailCache;
    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
    std::unordered_map<double, std::string> m_keptSubtitles;
    int m_keptSubtitlesYear = 0;
    std::string m_keptSubtitlesLocale;
};
