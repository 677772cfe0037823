/*
 * Polls a service for the participants of a watched set of ids and posts a notification when the
 * combined answer differs from the last one. Callers add and remove ids, and adding also resumes
 * polling. A repeating main-queue timer exists only while the gate is open: not paused, reachable
 * and no fetch executing. Each tick runs the fetch command, which requests the ids in batches, and
 * hands the merged answer on for comparison and posting. The ids, their cached batches, the pause
 * flag and the last answer are guarded by m_lock, while the gate is updated on the main thread.
 */
#include <app/dashboard/list/participants_manager.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>

#include <algorithm>
#include <iterator>

using platform::reactive::Signal;
using platform::reactive::Unit;

std::shared_ptr<QVParticipantsManager> QVParticipantsManager::create(std::shared_ptr<QVParticipantsService> participantsService,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, double pollingInterval, std::size_t maxBatchSizeOfOidsForPolling)
{
    KEVRA_ASSERT(participantsService, "participantsService");
    KEVRA_ASSERT(connectionManager, "connectionManager");
    KEVRA_ASSERT(pollingInterval != 0, "pollingInterval");
    // Admits 1 to 99. Zero would divide by zero in pollingOidBatches and keep subArraysFromArray
    // from ever advancing.
    KEVRA_ASSERT(maxBatchSizeOfOidsForPolling < 100 && maxBatchSizeOfOidsForPolling > 0, "Batch size must be between 0 and 100!");
    auto manager = std::shared_ptr<QVParticipantsManager>(
        new QVParticipantsManager(std::move(participantsService), std::move(connectionManager), pollingInterval, maxBatchSizeOfOidsForPolling));
    // Has to follow construction: start() calls weak_from_this(), which yields an empty pointer
    // until a shared_ptr owns the object.
    manager->start();
    return manager;
}

// m_enabled begins false, so the fetch command stays disabled until setPaused(false) sends true.
QVParticipantsManager::QVParticipantsManager(std::shared_ptr<QVParticipantsService> participantsService,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, double pollingInterval, std::size_t maxBatchSize)
    : m_participantsService(std::move(participantsService))
    , m_connectionManager(std::move(connectionManager))
    , m_pollingInterval(pollingInterval)
    , m_maxBatchSize(maxBatchSize)
    , m_enabled(platform::reactive::BehaviorSubject<bool>::create(false))
{
}

// The callbacks hold weak pointers only, so none of them keeps the manager alive, and this can run
// while a timer or fetch is still pending.
QVParticipantsManager::~QVParticipantsManager()
{
    m_subscriptions.dispose();
    m_fetch.dispose();
    if (m_timer)
        m_timer->invalidate();
}

void QVParticipantsManager::start()
{
    std::weak_ptr<QVParticipantsManager> weak = weak_from_this();
    m_fetchCommand = FetchCommand::create(m_enabled->signal(), [weak](const Unit&) {
        auto self = weak.lock();
        if (!self)
            return Signal<QVParticipantsByOID>::empty();
        auto batches = self->pollingOidBatches();
        // With nothing watched, an empty answer is delivered instead of none, so that publish()
        // can replace the previous answer and tell listeners the participants are gone.
        if (batches->empty())
            return Signal<QVParticipantsByOID>::just({});
        return self->fetchParticipantsInBatches(*batches);
    });
    // Closing the gate during a fetch removes the timer, and reopening it makes a new one, so the
    // interval counts from the end of the fetch. With an interval of 5 and a fetch of 2 seconds,
    // ticks come about 7 seconds apart.
    m_subscriptions.add(m_fetchCommand->executing().subscribe([weak](const bool& executing) {
        if (auto self = weak.lock()) {
            self->m_executing = executing;
            self->gateChanged();
        }
    }));
    m_subscriptions.add(m_connectionManager->isReachableSignal().subscribe([weak](const bool& reachable) {
        // Every probe's result arrives, about once a second, on the connection manager's
        // queue; one equal to the last cannot move the gate, and its hop would wake the main
        // thread for nothing.
        if (auto self = weak.lock(); self && self->m_reachable.exchange(reachable) != reachable)
            self->gateChanged();
    }));
    // The first, empty value is announced too, before anyone can listen.
    didUpdateParticipants({});
}

// May be called on any thread. The queued block carries no state: updateGate reads the current
// values when it runs, so several queued blocks settle on the latest.
void QVParticipantsManager::gateChanged()
{
    if (platform::dispatch::isMainThread()) {
        updateGate();
        return;
    }
    std::weak_ptr<QVParticipantsManager> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->updateGate();
    });
}

// Main thread only, since m_gateOpen and m_timer are used here without a lock. The caller must not
// hold m_lock, which isPollingPaused() takes.
void QVParticipantsManager::updateGate()
{
    bool open = !m_executing && m_reachable && !isPollingPaused();
    // An unchanged gate leaves the running timer alone. Otherwise each call that adds ids would
    // restart the interval, and frequent calls could put off the tick indefinitely.
    if (open == m_gateOpen)
        return;
    m_gateOpen = open;
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (!open)
        return;
    std::weak_ptr<QVParticipantsManager> weak = weak_from_this();
    m_timer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(m_pollingInterval), true,
        [weak] {
            if (auto self = weak.lock())
                self->tick();
        });
}

void QVParticipantsManager::tick()
{
    std::weak_ptr<QVParticipantsManager> weak = weak_from_this();
    // Drops the previous subscription, so that a late answer to it cannot overwrite a newer one.
    m_fetch.dispose();
    // A refused or failed fetch delivers nothing; the next one follows an interval later.
    m_fetch = m_fetchCommand->execute().take(1).subscribe(
        [weak](const QVParticipantsByOID& participants) {
            if (auto self = weak.lock())
                self->publish(participants);
        },
        [](const Error&) {});
}

void QVParticipantsManager::publish(QVParticipantsByOID participants)
{
    {
        std::lock_guard guard(m_lock);
        if (participants == m_participantsForKevras)
            return;
        m_participantsForKevras = participants;
    }
    // Posted after the lock is released, so an observer may call back into the manager, for
    // instance participantsForKevras().
    didUpdateParticipants(participants);
}

void QVParticipantsManager::didUpdateParticipants(const QVParticipantsByOID& participants)
{
    platform::reactive::NotificationCenter::defaultCenter()->post(kQVParticipantsUpdatedNotification,
        std::make_shared<const QVParticipantsByOID>(participants));
}

void QVParticipantsManager::setPaused(bool paused)
{
    {
        std::lock_guard guard(m_lock);
        m_isPollingPaused = paused;
    }
    // The command is enabled before the gate can start a timer that would execute it. m_lock is
    // already released, because on the main thread gateChanged() takes it again at once.
    m_enabled->sendNext(!paused);
    gateChanged();
}

// Keeps m_pollingOidSet sorted and free of duplicates, as the binary search and the merge require.
// With a and c watched, a call with c, b, b sorts to b, c, loses c as already watched, and merges
// to a, b, c. An empty list returns without resuming, while a list of ids already watched still
// resumes polling.
void QVParticipantsManager::pollParticipantsForKevraOids(const std::vector<std::string>& oids)
{
    if (oids.empty())
        return;
    std::vector<std::string> fresh(oids);
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    {
        std::lock_guard guard(m_lock);
        auto& watched = m_pollingOidSet;
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(),
                        [&](const std::string& oid) { return std::binary_search(watched.begin(), watched.end(), oid); }),
            fresh.end());
        if (!fresh.empty()) {
            // Exactly as many as watched: grown one call at a time, it would keep up to as much again.
            std::vector<std::string> merged;
            merged.reserve(watched.size() + fresh.size());
            std::merge(std::make_move_iterator(watched.begin()), std::make_move_iterator(watched.end()),
                std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()), std::back_inserter(merged));
            // The merge has moved the strings out of the old list, so it must be replaced before
            // the lock is released.
            watched = std::move(merged);
            m_batches.reset();
        }
    }
    setPaused(false);
}

// Ids that are not watched are ignored, and the remaining ones keep their sorted order. Polling is
// not paused even when the last id goes.
void QVParticipantsManager::stopPollingParticipantsForKevraOids(const std::vector<std::string>& oids)
{
    std::vector<std::string> gone(oids);
    std::sort(gone.begin(), gone.end());
    std::lock_guard guard(m_lock);
    auto& watched = m_pollingOidSet;
    auto kept = std::remove_if(
        watched.begin(), watched.end(), [&](const std::string& oid) { return std::binary_search(gone.begin(), gone.end(), oid); });
    if (kept != watched.end()) {
        watched.erase(kept, watched.end());
        m_batches.reset();
    }
}

std::vector<std::string> QVParticipantsManager::pollingOids() const
{
    std::lock_guard guard(m_lock);
    return { m_pollingOidSet.begin(), m_pollingOidSet.end() };
}

// Builds the batches once and reuses them until the watched ids change. A caller shares ownership,
// so resetting m_batches during a fetch does not destroy the list it is reading.
std::shared_ptr<const QVParticipantsManager::Batches> QVParticipantsManager::pollingOidBatches() const
{
    std::lock_guard guard(m_lock);
    if (m_batches)
        return m_batches;
    // Cut straight from the watched set: a list of all the ids first and then its slices
    // would copy each id twice.
    auto batches = std::make_shared<Batches>();
    // Rounds up: 25 ids in batches of 10 give (25 + 9) / 10 = 3.
    batches->reserve((m_pollingOidSet.size() + m_maxBatchSize - 1) / m_maxBatchSize);
    for (auto it = m_pollingOidSet.begin(); it != m_pollingOidSet.end();) {
        auto& batch = batches->emplace_back();
        // The new batch is already counted in size(), hence the minus one. For the third batch of
        // 25 ids by 10, this reserves min(10, 25 - 20) = 5.
        batch.reserve(std::min(m_maxBatchSize, m_pollingOidSet.size() - (batches->size() - 1) * m_maxBatchSize));
        for (; it != m_pollingOidSet.end() && batch.size() < m_maxBatchSize; ++it)
            batch.push_back(*it);
    }
    m_batches = std::move(batches);
    return m_batches;
}

// The watched ids are kept, unlike in reset().
void QVParticipantsManager::pausePolling()
{
    setPaused(true);
}

// Forgets the ids but leaves the last published answer readable through participantsForKevras().
void QVParticipantsManager::reset()
{
    {
        std::lock_guard guard(m_lock);
        m_pollingOidSet.clear();
        m_batches.reset();
    }
    setPaused(true);
}

bool QVParticipantsManager::isPollingPaused() const
{
    std::lock_guard guard(m_lock);
    return m_isPollingPaused;
}

QVParticipantsByOID QVParticipantsManager::participantsForKevras() const
{
    std::lock_guard guard(m_lock);
    return m_participantsForKevras;
}

platform::reactive::NotificationCenter::Token QVParticipantsManager::addParticipantsUpdateObserver(
    std::shared_ptr<QVParticipantsUpdateDelegate> observer)
{
    KEVRA_ASSERT(observer, "QVarticipantsManager observer must implement participantsManager:didUpdateParticipants: delegate!");
    std::weak_ptr<QVParticipantsUpdateDelegate> weak = observer;
    // The closure holds the observer weakly, so registering does not extend its life, and once it
    // is destroyed notifications are ignored.
    return platform::reactive::NotificationCenter::defaultCenter()->addObserver(kQVParticipantsUpdatedNotification, nullptr,
        [weak](const platform::reactive::Notification& notification) {
            if (auto delegate = weak.lock())
                delegate->didUpdateParticipants(notification);
        });
}

void QVParticipantsManager::removeParticipantsUpdateObserver(platform::reactive::NotificationCenter::Token token)
{
    platform::reactive::NotificationCenter::defaultCenter()->removeObserver(token);
}

// A one-off fetch outside the polling: it ignores the pause state and the watched ids, and its
// answer is neither stored nor announced.
Signal<QVParticipantsByOID> QVParticipantsManager::fetchParticipantsInKevrasWithOids(const std::vector<std::string>& oids) const
{
    return fetchParticipantsInBatches(subArraysFromArray(oids, m_maxBatchSize));
}

// Answers are merged as they arrive, so each carries its batch number. Arrivals 2, 0, 1 are sorted
// back to 0, 1, 2, which makes the combined result independent of network timing.
Signal<QVParticipantsByOID> QVParticipantsManager::fetchParticipantsInBatches(const std::vector<std::vector<std::string>>& slices) const
{
    using Numbered = std::pair<std::size_t, QVParticipantsByOID>;
    std::vector<Signal<Numbered>> requests;
    requests.reserve(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
        requests.push_back(m_participantsService->getParticipantsInKevrasWithOIDs(slices[i]).map([i](const QVParticipantsByOID& answer) {
            return Numbered(i, answer);
        }));
    }
    return Signal<Numbered>::merge(std::move(requests)).collect().map([](const std::vector<Numbered>& answers) {
        auto ordered = answers;
        std::sort(ordered.begin(), ordered.end(), [](const Numbered& a, const Numbered& b) { return a.first < b.first; });
        std::vector<QVParticipantsByOID> dictionaries;
        for (auto& answer : ordered)
            dictionaries.push_back(std::move(answer.second));
        return combinedDictionaryWithArrayOfDictionaries(dictionaries);
    });
}

// Cuts in order, with a shorter last slice: 25 items by 10 give 0 to 9, 10 to 19 and 20 to 24. An
// empty array gives no slices.
std::vector<std::vector<std::string>> QVParticipantsManager::subArraysFromArray(const std::vector<std::string>& array, std::size_t maxSize)
{
    std::vector<std::vector<std::string>> slices;
    for (std::size_t at = 0; at < array.size(); at += maxSize)
        slices.emplace_back(array.begin() + static_cast<std::ptrdiff_t>(at),
            array.begin() + static_cast<std::ptrdiff_t>(std::min(array.size(), at + maxSize)));
    return slices;
}

// If an id occurs in several dictionaries, the last one's participants replace the earlier ones
// and are not joined to them.
QVParticipantsByOID QVParticipantsManager::combinedDictionaryWithArrayOfDictionaries(const std::vector<QVParticipantsByOID>& dictionaries)
{
    QVParticipantsByOID combined;
    for (const auto& dictionary : dictionaries) {
        for (const auto& [oid, participants] : dictionary)
            combined.insert_or_assign(oid, participants);
    }
    return combined;
}
