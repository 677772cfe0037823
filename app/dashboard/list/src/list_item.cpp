/*
 * Holds the observable values behind one list card and derives from them what the card allows,
 * such as opening its dropdown or renaming. Derived states are built on first request and follow
 * the changes of the values they read. Cards report through cardDidShow and cardDidLeave; when the
 * last one leaves an item that is neither hovered nor being edited, its observers and states are
 * released and its thumbnail is kept by a weak reference only. The next card to show takes the
 * thumbnail back if something else still holds it.
 */
#include <app/dashboard/list/list_item.h>

using platform::reactive::DerivedProperty;

std::shared_ptr<QVListItem> QVListItem::create(unsigned kind) { return std::make_shared<QVListItem>(kind); }

QVListItem::QVListItem(unsigned kind) : m_kind(kind) {}

QVListItem::States& QVListItem::states() const
{
    // Allocated on first use, so an item whose states nobody asks for carries only an empty
    // pointer.
    if (!m_states)
        m_states = std::make_unique<States>();
    return *m_states;
}

// Every state that reads the kevra follows the snapshot as a whole: it is replaced, never
// changed in place, so its state numbers change only with it.
const DerivedProperty<bool>& QVListItem::isExporting() const
{
    // A reference to the slot, so the property made below stays there and later calls return the
    // same one. The reference handed out is good until releaseObservers() destroys the state.
    State& state = states().isExporting;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>([this] { return computeIsExporting(); }, m_kevra.changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isDownloadingFirstTime() const
{
    State& state = states().isDownloadingFirstTime;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>([this] { return computeIsDownloadingFirstTime(); }, m_kevra.changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isInteractionEnabled() const
{
    State& state = states().isInteractionEnabled;
    // Asking for isExporting().changes() builds that state too, which is why it must outlive this
    // one. The lambda calls the compute method instead of reading the other state's value, so the
    // result does not depend on which state updates first.
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] { return computeIsInteractionEnabled(); }, m_kevra.changes(), isExporting().changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isOfflineAndNotAvailable() const
{
    State& state = states().isOfflineAndNotAvailable;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] { return computeIsOfflineAndNotAvailable(); }, m_canBeSynced.changes(), m_kevra.changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isEnabled() const
{
    State& state = states().isEnabled;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] {
                // A first download enables the card although its kevra is not stored yet: in
                // progress and not stored gives true, even with m_canBeSynced false. Idle and not
                // stored gives false; stored and not exporting gives true.
                return computeIsDownloadingFirstTime() || (computeIsInteractionEnabled() && !computeIsOfflineAndNotAvailable());
            },
            isDownloadingFirstTime().changes(), isInteractionEnabled().changes(), isOfflineAndNotAvailable().changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isDropdownEnabled() const
{
    State& state = states().isDropdownEnabled;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] { return m_isHovered.value() && computeIsInteractionEnabled(); }, m_isHovered.changes(), isInteractionEnabled().changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isContextMenuEnabled() const
{
    State& state = states().isContextMenuEnabled;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] {
                auto kevra = m_kevra.value();
                // Exporting is not looked at: an idle, stored kevra keeps its context menu during
                // an export, while isInteractionEnabled() is false.
                return kevra && kevra->syncState() == QVKevraSyncStateIdle && kevra->localState() == QVKevraLocalStateStored;
            },
            m_kevra.changes());
    return *state;
}

const DerivedProperty<bool>& QVListItem::isRenameEnabled() const
{
    State& state = states().isRenameEnabled;
    if (!state)
        state = std::make_unique<DerivedProperty<bool>>(
            [this] {
                auto kevra = m_kevra.value();
                // The local state does not matter here, so a kevra not stored on this computer
                // passes as well. m_hasRenameRights is not part of this answer.
                return kevra && kevra->syncState() == QVKevraSyncStateIdle;
            },
            m_kevra.changes());
    return *state;
}

bool QVListItem::computeIsExporting() const
{
    auto kevra = m_kevra.value();
    // Two export states count as not exporting, None and 1; a missing kevra does too.
    return kevra && kevra->exportState() != QVKevraExportStateNone && kevra->exportState() != 1;
}

bool QVListItem::computeIsDownloadingFirstTime() const
{
    auto kevra = m_kevra.value();
    return kevra && kevra->syncState() == QVKevraSyncStateInProgress && kevra->localState() == QVKevraLocalStateNotStored;
}

bool QVListItem::computeIsInteractionEnabled() const
{
    auto kevra = m_kevra.value();
    return kevra && kevra->localState() == QVKevraLocalStateStored && !computeIsExporting();
}

bool QVListItem::computeIsOfflineAndNotAvailable() const
{
    auto kevra = m_kevra.value();
    return !m_canBeSynced.value() && kevra && kevra->localState() == QVKevraLocalStateNotStored;
}

std::optional<std::string> QVListItem::localID() const
{
    auto kevra = m_kevra.value();
    if (!kevra || !kevra->descriptor())
        return std::nullopt;
    return kevra->descriptor()->localID();
}

void QVListItem::setImage(const ImagePtr& image)
{
    // Before the first showing an image is set as usual, so a card can find it ready. Once shown
    // and left, the item must not own an image again, or a late look-up would undo what
    // cardDidLeave() let go.
    if (m_shownOnce && m_shownByCards == 0 && !m_isHovered.value() && !m_isInEditing.value()) {
        // A look-up that ends after its card left: the memo keeps the image for a card shown again.
        m_thumbnailWhileUnshown = image;
        // A null image leaves nothing to get back, so it does not count as let go.
        m_thumbnailLetGo = image != nullptr;
        m_image.setValue(nullptr);
        return;
    }
    m_thumbnailLetGo = false;
    m_image.setValue(image);
}

void QVListItem::cardDidShow()
{
    // Only the step from 0 to 1 restores the thumbnail: a second card showing the same item takes
    // the count from 1 to 2 and returns here.
    if (m_shownByCards++ > 0)
        return;
    m_shownOnce = true;
    if (auto image = m_thumbnailWhileUnshown.lock(); image && !m_image.value()) {
        m_image.setValue(image);
        // Cleared only when the image came back; if the weak reference has expired, the flag stays
        // set and records that the thumbnail is still missing.
        m_thumbnailLetGo = false;
    }
    m_thumbnailWhileUnshown.reset();
}

void QVListItem::cardDidLeave()
{
    // The check keeps the count at 0 when a card leaves without having been counted as shown.
    if (m_shownByCards > 0)
        --m_shownByCards;
    if (m_shownByCards > 0 || m_isHovered.value() || m_isInEditing.value())
        return;
    // Destroys the derived states, so references obtained from their getters before this call must
    // not be used after it.
    releaseObservers();
    // With no image held, the weak reference and the flag of an earlier leave stay as they are.
    if (auto image = m_image.value()) {
        m_thumbnailWhileUnshown = image;
        m_thumbnailLetGo = true;
        m_image.setValue(nullptr);
    }
}

bool QVListItem::isObservable() const
{
    // Reads m_states directly, since states() would allocate it. An allocated but empty set does
    // not count, only a state that was built. A value or state added to the item belongs in this
    // check and in releaseObservers().
    if (m_states)
        for (const State* state : { &m_states->isExporting, &m_states->isDownloadingFirstTime, &m_states->isInteractionEnabled,
                 &m_states->isOfflineAndNotAvailable, &m_states->isEnabled, &m_states->isDropdownEnabled, &m_states->isContextMenuEnabled,
                 &m_states->isRenameEnabled })
            if (*state)
                return true;
    return m_title.isObservable() || m_subtitle.isObservable() || m_image.isObservable() || m_kevra.isObservable()
        || m_participants.isObservable() || m_presenterAvatar.isObservable() || m_isHovered.isObservable() || m_isInEditing.isObservable()
        || m_canBeSynced.isObservable() || m_hasEditRights.isObservable() || m_hasRenameRights.isObservable() || m_progress.isObservable()
        || m_firstDownloadCompleted.isObservable() || m_firstDownloadConsumed.isObservable();
}

// The states read the values' changes: they go first, those reading other states before those.
void QVListItem::releaseObservers()
{
    if (m_states) {
        for (State* state : { &m_states->isEnabled, &m_states->isDropdownEnabled, &m_states->isInteractionEnabled,
                 &m_states->isOfflineAndNotAvailable, &m_states->isDownloadingFirstTime, &m_states->isExporting,
                 &m_states->isContextMenuEnabled, &m_states->isRenameEnabled })
            state->reset();
        // The loop has already emptied the slots in dependency order, so the order in which States
        // declares its members does not matter here. The next getter call allocates a new set.
        m_states.reset();
    }
    m_title.release();
    m_subtitle.release();
    m_image.release();
    m_kevra.release();
    m_participants.release();
    m_presenterAvatar.release();
    m_isHovered.release();
    m_isInEditing.release();
    m_canBeSynced.release();
    m_hasEditRights.release();
    m_hasRenameRights.release();
    m_progress.release();
    m_firstDownloadCompleted.release();
    m_firstDownloadConsumed.release();
}

// The kevra is copied, while the image pointer is shared. The count of showing cards, the weak
// thumbnail and the derived states are not carried over, so an item whose thumbnail was let go
// gives a copy without an image.
std::shared_ptr<QVListItem> QVListItem::copy() const
{
    auto item = create(m_kind);
    item->setTitle(m_title.value());
    item->setSubtitle(m_subtitle.value());
    item->setImage(m_image.value());
    if (auto kevra = m_kevra.value())
        item->setKevra(kevra->copy());
    item->setParticipants(m_participants.value());
    item->setPresenterAvatar(m_presenterAvatar.value());
    item->setIsHovered(m_isHovered.value());
    item->setIsInEditing(m_isInEditing.value());
    item->setCanBeSynced(m_canBeSynced.value());
    item->setHasEditRights(m_hasEditRights.value());
    item->setHasRenameRights(m_hasRenameRights.value());
    item->setProgress(m_progress.value());
    item->setFirstDownloadCompleted(m_firstDownloadCompleted.value());
    item->setFirstDownloadConsumed(m_firstDownloadConsumed.value());
    return item;
}

std::shared_ptr<QVKevraFilter> QVKevraFilter::filterWithKindBlock(unsigned kind, Block block)
{
    return std::make_shared<QVKevraFilter>(kind, std::move(block));
}
