#pragma once

#include <app/library/kevra.h>
#include <app/sharing/participants.h>
#include <app/shell/features.h>

#include <platform/reactive/property.h>
#include <platform/ui/image.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// One value of a card. It becomes an observable property only once something observes it
// (its signal, its changes or a binding): most cards of a large library are never shown, and
// a property costs a subject of its own. Observed, it behaves as the property does.
template <typename T>
class QVListItemValue final {
public:
    explicit QVListItemValue(T initial = T()) { setPlain(std::move(initial)); }
    QVListItemValue(const QVListItemValue&) = delete;
    QVListItemValue& operator=(const QVListItemValue&) = delete;

    T value() const { return m_property ? m_property->value() : plain(); }
    void setValue(const T& value)
    {
        if (m_property)
            m_property->setValue(value);
        else
            setPlain(value);
    }
    platform::reactive::Signal<T> signal() const { return property().signal(); }
    platform::reactive::Signal<T> changes() const { return property().changes(); }
    platform::reactive::Disposable bind(const platform::reactive::Signal<T>& source) { return property().bind(source); }

    bool isObservable() const { return m_property != nullptr; }
    // Back to a plain value: whoever still observes it is told it ended.
    void release()
    {
        if (!m_property)
            return;
        T value = m_property->value();
        m_property.reset();
        setPlain(std::move(value));
    }

private:
    // A value as large as a card's participants is held behind a pointer, and not at all while
    // it is the default one, as it is for most cards of a large library.
    static constexpr bool kBoxed = sizeof(T) > 32;
    using Plain = std::conditional_t<kBoxed, std::unique_ptr<T>, T>;

    T plain() const
    {
        if constexpr (kBoxed)
            return m_value ? *m_value : T();
        else
            return m_value;
    }
    T takePlain() const
    {
        if constexpr (kBoxed)
            return m_value ? std::move(*std::exchange(m_value, nullptr)) : T();
        else
            return std::exchange(m_value, T());
    }
    void setPlain(T value) const
    {
        if constexpr (kBoxed) {
            if (value == T())
                m_value.reset();
            else if (m_value)
                *m_value = std::move(value);
            else
                m_value = std::make_unique<T>(std::move(value));
        } else {
            m_value = std::move(value);
        }
    }

    platform::reactive::Property<T>& property() const
    {
        if (!m_property)
            m_property = std::make_unique<platform::reactive::Property<T>>(takePlain());
        return *m_property;
    }

    mutable Plain m_value {};
    mutable std::unique_ptr<platform::reactive::Property<T>> m_property;
};

// A value of a few bytes (a flag, a status) shares one word with its property: the value in its
// upper bits, marked by the lowest one, until something observes it, then the property's
// address. A card has nine of them.
template <typename T>
    requires(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(std::uint32_t))
class QVListItemValue<T> final {
public:
    explicit QVListItemValue(T initial = T()) : m_word(packed(initial)) {}
    QVListItemValue(const QVListItemValue&) = delete;
    QVListItemValue& operator=(const QVListItemValue&) = delete;
    ~QVListItemValue() { delete observed(); }

    T value() const
    {
        auto* observedProperty = observed();
        return observedProperty ? observedProperty->value() : unpacked(m_word);
    }
    void setValue(const T& value)
    {
        if (auto* observedProperty = observed())
            observedProperty->setValue(value);
        else
            m_word = packed(value);
    }
    platform::reactive::Signal<T> signal() const { return property().signal(); }
    platform::reactive::Signal<T> changes() const { return property().changes(); }
    platform::reactive::Disposable bind(const platform::reactive::Signal<T>& source) { return property().bind(source); }

    bool isObservable() const { return observed() != nullptr; }
    // Back to a plain value: whoever still observes it is told it ended, meanwhile reading the
    // default value.
    void release()
    {
        auto* observedProperty = observed();
        if (!observedProperty)
            return;
        T value = observedProperty->value();
        m_word = packed(T());
        delete observedProperty;
        m_word = packed(value);
    }

private:
    static std::uintptr_t packed(T value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        return (static_cast<std::uintptr_t>(bits) << 1) | 1u;
    }
    static T unpacked(std::uintptr_t word)
    {
        const auto bits = static_cast<std::uint32_t>(word >> 1);
        T value;
        std::memcpy(&value, &bits, sizeof(T));
        return value;
    }
    platform::reactive::Property<T>* observed() const
    {
        return (m_word & 1u) ? nullptr : reinterpret_cast<platform::reactive::Property<T>*>(m_word);
    }
    platform::reactive::Property<T>& property() const
    {
        if (auto* observedProperty = observed())
            return *observedProperty;
        auto* made = new platform::reactive::Property<T>(unpacked(m_word));
        m_word = reinterpret_cast<std::uintptr_t>(made);
        return *made;
    }

    mutable std::uintptr_t m_word;
};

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

    const QVListItemValue<std::string>& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title.setValue(title); }
    const QVListItemValue<std::string>& subtitle() const { return m_subtitle; }
    void setSubtitle(const std::string& subtitle) { m_subtitle.setValue(subtitle); }
    const QVListItemValue<ImagePtr>& image() const { return m_image; }
    // An item whose cards have all left it holds its thumbnail only weakly (see `cardDidLeave`).
    void setImage(const ImagePtr& image);
    const QVListItemValue<KevraPtr>& kevra() const { return m_kevra; }
    void setKevra(const KevraPtr& kevra) { m_kevra.setValue(kevra); }
    const QVListItemValue<std::optional<QVParticipants>>& participants() const { return m_participants; }
    void setParticipants(const std::optional<QVParticipants>& participants) { m_participants.setValue(participants); }
    const QVListItemValue<ImagePtr>& presenterAvatar() const { return m_presenterAvatar; }
    void setPresenterAvatar(const ImagePtr& avatar) { m_presenterAvatar.setValue(avatar); }
    const QVListItemValue<bool>& isHovered() const { return m_isHovered; }
    void setIsHovered(bool hovered) { m_isHovered.setValue(hovered); }
    const QVListItemValue<bool>& isInEditing() const { return m_isInEditing; }
    void setIsInEditing(bool editing) { m_isInEditing.setValue(editing); }
    const QVListItemValue<bool>& canBeSynced() const { return m_canBeSynced; }
    void setCanBeSynced(bool canBeSynced) { m_canBeSynced.setValue(canBeSynced); }
    const QVListItemValue<FeatureStatus>& hasEditRights() const { return m_hasEditRights; }
    void setHasEditRights(FeatureStatus status) { m_hasEditRights.setValue(status); }
    const QVListItemValue<FeatureStatus>& hasRenameRights() const { return m_hasRenameRights; }
    void setHasRenameRights(FeatureStatus status) { m_hasRenameRights.setValue(status); }
    const QVListItemValue<double>& progress() const { return m_progress; }
    void setProgress(double progress) { m_progress.setValue(progress); }
    const QVListItemValue<bool>& firstDownloadCompleted() const { return m_firstDownloadCompleted; }
    void setFirstDownloadCompleted(bool completed) { m_firstDownloadCompleted.setValue(completed); }
    const QVListItemValue<bool>& firstDownloadConsumed() const { return m_firstDownloadConsumed; }
    void setFirstDownloadConsumed(bool consumed) { m_firstDownloadConsumed.setValue(consumed); }
    unsigned kind() const { return m_kind; }

    // Downloading for the first time, or interaction-enabled and not offline-unavailable.
    const platform::reactive::DerivedProperty<bool>& isEnabled() const;
    const platform::reactive::DerivedProperty<bool>& isDropdownEnabled() const;
    // A kevra stored on this machine and not being exported.
    const platform::reactive::DerivedProperty<bool>& isInteractionEnabled() const;
    const platform::reactive::DerivedProperty<bool>& isOfflineAndNotAvailable() const;
    const platform::reactive::DerivedProperty<bool>& isDownloadingFirstTime() const;
    // Export states 2, 3 and 4; 0 and 1 are not exports.
    const platform::reactive::DerivedProperty<bool>& isExporting() const;
    const platform::reactive::DerivedProperty<bool>& isContextMenuEnabled() const;
    // A kevra not being synced: a rename needs no content, so one not stored here is renamed too.
    const platform::reactive::DerivedProperty<bool>& isRenameEnabled() const;

    // The stored kevra's local id; none without a kevra or descriptor.
    std::optional<std::string> localID() const;

    // The cards showing the item: while one does, its values and states stay observable; when
    // the last one leaves, an item neither hovered nor edited is plain values again (a library
    // scrolled through would otherwise keep every card's observers). Observers it still had
    // are told the values ended. It also lets its thumbnail go, by far the largest part of a
    // card: the image comes back at once when a card shows the item again while the
    // configurator's memo still keeps it, else `needsThumbnailAgain` says to look it up.
    void cardDidShow();
    void cardDidLeave();
    bool isShownByACard() const { return m_shownByCards > 0; }
    bool needsThumbnailAgain() const { return m_thumbnailLetGo && !m_image.value(); }
    // Whether any value or state is observable now.
    bool isObservable() const;

    // Kept by the configurator while it defers the thumbnails of cards the grid has not shown:
    // the grid has shown the item, or its thumbnail waits until it does. On the item, not in
    // tables of the configurator's own: a library's every card waits. A copy is a new card.
    bool isShownByTheGrid() const { return m_shownByTheGrid; }
    void setShownByTheGrid() { m_shownByTheGrid = true; }
    bool waitsForTheGrid() const { return m_waitsForTheGrid; }
    void setWaitsForTheGrid(bool waits) { m_waitsForTheGrid = waits; }

    explicit QVListItem(unsigned kind);

private:
    bool computeIsInteractionEnabled() const;
    bool computeIsOfflineAndNotAvailable() const;
    bool computeIsDownloadingFirstTime() const;
    bool computeIsExporting() const;
    void releaseObservers();

    QVListItemValue<std::string> m_title;
    QVListItemValue<std::string> m_subtitle;
    QVListItemValue<ImagePtr> m_image;
    QVListItemValue<KevraPtr> m_kevra;
    QVListItemValue<std::optional<QVParticipants>> m_participants;
    QVListItemValue<ImagePtr> m_presenterAvatar;
    QVListItemValue<bool> m_isHovered { false };
    QVListItemValue<bool> m_isInEditing { false };
    QVListItemValue<bool> m_canBeSynced { false };
    QVListItemValue<FeatureStatus> m_hasEditRights { FeatureStatus::available };
    QVListItemValue<FeatureStatus> m_hasRenameRights { FeatureStatus::available };
    QVListItemValue<double> m_progress { 0.0 };
    QVListItemValue<bool> m_firstDownloadCompleted { false };
    QVListItemValue<bool> m_firstDownloadConsumed { false };
    const unsigned m_kind;
    unsigned m_shownByCards = 0;
    // Once a card has shown the item, the thumbnail it let go since no card shows it.
    bool m_shownOnce = false;
    bool m_thumbnailLetGo = false;
    bool m_shownByTheGrid = false;
    bool m_waitsForTheGrid = false;
    std::weak_ptr<platform::ui::Image> m_thumbnailWhileUnshown;

    // Made on first use, like the values they read; held together, as a card that shows one
    // state shows them all, and most cards of a large library show none.
    using State = std::unique_ptr<platform::reactive::DerivedProperty<bool>>;
    struct States {
        State isExporting;
        State isDownloadingFirstTime;
        State isInteractionEnabled;
        State isOfflineAndNotAvailable;
        State isEnabled;
        State isDropdownEnabled;
        State isContextMenuEnabled;
        State isRenameEnabled;
    };
    States& states() const;
    mutable std::unique_ptr<States> m_states;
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
