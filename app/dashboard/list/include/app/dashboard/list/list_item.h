#pragma once

#include <app/library/kevra.h>
#include <app/sharing/participants.h>
#include <app/shell/features.h>

#include <platform/reactive/property.h>
#include <platform/ui/image.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

enum QVListItemKind : unsigned { QVListItemKindKevra = 0, QVListItemKindSearchPlaceholder = 1 };

// The model of one card of the dashboard's grid: a snapshot of the kevra it shows (replaced
// whole, never changed in place), the card's texts and images, the user's rights, the
// transfer progress and a few interface flags. The derived states recompute whenever one
// of the values they read is set. Main thread only.
class QVListItem final {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using ImagePtr = std::shared_ptr<platform::ui::Image>;

    static std::shared_ptr<QVListItem> create(unsigned kind = QVListItemKindKevra);
    QVListItem(const QVListItem&) = delete;
    QVListItem& operator=(const QVListItem&) = delete;

    // Texts, kevra, participants and avatar copied; the same thumbnail image; the flags taken over.
    std::shared_ptr<QVListItem> copy() const;

    const platform::reactive::Property<std::string>& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title.setValue(title); }
    const platform::reactive::Property<std::string>& subtitle() const { return m_subtitle; }
    void setSubtitle(const std::string& subtitle) { m_subtitle.setValue(subtitle); }
    const platform::reactive::Property<ImagePtr>& image() const { return m_image; }
    void setImage(const ImagePtr& image) { m_image.setValue(image); }
    const platform::reactive::Property<KevraPtr>& kevra() const { return m_kevra; }
    void setKevra(const KevraPtr& kevra) { m_kevra.setValue(kevra); }
    const platform::reactive::Property<std::optional<QVParticipants>>& participants() const { return m_participants; }
    void setParticipants(const std::optional<QVParticipants>& participants) { m_participants.setValue(participants); }
    const platform::reactive::Property<ImagePtr>& presenterAvatar() const { return m_presenterAvatar; }
    void setPresenterAvatar(const ImagePtr& avatar) { m_presenterAvatar.setValue(avatar); }
    const platform::reactive::Property<bool>& isHovered() const { return m_isHovered; }
    void setIsHovered(bool hovered) { m_isHovered.setValue(hovered); }
    const platform::reactive::Property<bool>& isInEditing() const { return m_isInEditing; }
    void setIsInEditing(bool editing) { m_isInEditing.setValue(editing); }
    const platform::reactive::Property<bool>& canBeSynced() const { return m_canBeSynced; }
    void setCanBeSynced(bool canBeSynced) { m_canBeSynced.setValue(canBeSynced); }
    // Follows the signal until the binding is disposed or the item goes.
    platform::reactive::Disposable bindCanBeSynced(const platform::reactive::Signal<bool>& reachable) { return m_canBeSynced.bind(reachable); }
    const platform::reactive::Property<FeatureStatus>& hasEditRights() const { return m_hasEditRights; }
    void setHasEditRights(FeatureStatus status) { m_hasEditRights.setValue(status); }
    const platform::reactive::Property<FeatureStatus>& hasRenameRights() const { return m_hasRenameRights; }
    void setHasRenameRights(FeatureStatus status) { m_hasRenameRights.setValue(status); }
    const platform::reactive::Property<double>& progress() const { return m_progress; }
    void setProgress(double progress) { m_progress.setValue(progress); }
    const platform::reactive::Property<bool>& firstDownloadCompleted() const { return m_firstDownloadCompleted; }
    void setFirstDownloadCompleted(bool completed) { m_firstDownloadCompleted.setValue(completed); }
    const platform::reactive::Property<bool>& firstDownloadConsumed() const { return m_firstDownloadConsumed; }
    void setFirstDownloadConsumed(bool consumed) { m_firstDownloadConsumed.setValue(consumed); }
    unsigned kind() const { return m_kind; }

    // Downloading for the first time, or interaction-enabled and not offline-unavailable.
    const platform::reactive::DerivedProperty<bool>& isEnabled() const { return m_isEnabled; }
    const platform::reactive::DerivedProperty<bool>& isDropdownEnabled() const { return m_isDropdownEnabled; }
    // A kevra stored on this machine and not being exported.
    const platform::reactive::DerivedProperty<bool>& isInteractionEnabled() const { return m_isInteractionEnabled; }
    const platform::reactive::DerivedProperty<bool>& isOfflineAndNotAvailable() const { return m_isOfflineAndNotAvailable; }
    const platform::reactive::DerivedProperty<bool>& isDownloadingFirstTime() const { return m_isDownloadingFirstTime; }
    // Export states 2, 3 and 4; 0 and 1 are not exports.
    const platform::reactive::DerivedProperty<bool>& isExporting() const { return m_isExporting; }
    const platform::reactive::DerivedProperty<bool>& isContextMenuEnabled() const { return m_isContextMenuEnabled; }

    // The stored kevra's local id; none without a kevra or descriptor.
    std::optional<std::string> localID() const;

    explicit QVListItem(unsigned kind);

private:
    bool computeIsInteractionEnabled() const;
    bool computeIsOfflineAndNotAvailable() const;
    bool computeIsDownloadingFirstTime() const;
    bool computeIsExporting() const;

    platform::reactive::Property<std::string> m_title;
    platform::reactive::Property<std::string> m_subtitle;
    platform::reactive::Property<ImagePtr> m_image;
    platform::reactive::Property<KevraPtr> m_kevra;
    platform::reactive::Property<std::optional<QVParticipants>> m_participants;
    platform::reactive::Property<ImagePtr> m_presenterAvatar;
    platform::reactive::Property<bool> m_isHovered { false };
    platform::reactive::Property<bool> m_isInEditing { false };
    platform::reactive::Property<bool> m_canBeSynced { false };
    platform::reactive::Property<FeatureStatus> m_hasEditRights { FeatureStatus::available };
    platform::reactive::Property<FeatureStatus> m_hasRenameRights { FeatureStatus::available };
    platform::reactive::Property<double> m_progress { 0.0 };
    platform::reactive::Property<bool> m_firstDownloadCompleted { false };
    platform::reactive::Property<bool> m_firstDownloadConsumed { false };
    const unsigned m_kind;

    platform::reactive::DerivedProperty<bool> m_isExporting;
    platform::reactive::DerivedProperty<bool> m_isDownloadingFirstTime;
    platform::reactive::DerivedProperty<bool> m_isInteractionEnabled;
    platform::reactive::DerivedProperty<bool> m_isOfflineAndNotAvailable;
    platform::reactive::DerivedProperty<bool> m_isEnabled;
    platform::reactive::DerivedProperty<bool> m_isDropdownEnabled;
    platform::reactive::DerivedProperty<bool> m_isContextMenuEnabled;
};

// The filter the sidebar or the search puts on the list: which kevras it keeps, which entry
// it stands for (the list does not interpret the kind) and whether counts under it are the
// library's total rather than the number it keeps.
class QVKevraFilter final {
public:
    using Block = std::function<bool(const QVKevra&)>;

    static std::shared_ptr<QVKevraFilter> filterWithKindBlock(unsigned kind, Block block);

    const Block& filterBlock() const { return m_block; }
    unsigned kind() const { return m_kind; }
    bool assumesRemoteTotalCount() const { return m_assumesRemoteTotalCount; }
    void setAssumesRemoteTotalCount(bool assumes) { m_assumesRemoteTotalCount = assumes; }

    QVKevraFilter(unsigned kind, Block block) : m_block(std::move(block)), m_kind(kind) {}

private:
    Block m_block;
    unsigned m_kind;
    bool m_assumesRemoteTotalCount = false;
};
