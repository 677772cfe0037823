#pragma once

#include <app/sharing/participants_service.h>

#include <app/foundation/services/connection_manager.h>

#include <platform/dispatch/lock.h>
#include <platform/dispatch/timer.h>
#include <platform/reactive/command.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/subject.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Posted on the default notification centre with the latest participants as its object
// (a std::shared_ptr<const QVParticipantsByOID>) each time they change.
inline constexpr const char* kQVParticipantsUpdatedNotification = "kQVParticipantsUpdatedNotification";

class QVParticipantsUpdateDelegate {
public:
    virtual ~QVParticipantsUpdateDelegate() = default;
    virtual void didUpdateParticipants(const platform::reactive::Notification& notification) = 0;
};

// Keeps the dashboard informed about who presents or follows each listed kevra live. While
// polling is on and the service is reachable it fetches the participants of the watched
// kevras, in batches, one interval after polling was switched on and then one interval after
// the previous fetch ended, never two at once. The watched set may be changed from any thread;
// the timer, the fetches and the notification run on the main thread.
class QVParticipantsManager final : public std::enable_shared_from_this<QVParticipantsManager> {
public:
    using FetchCommand = platform::reactive::Command<platform::reactive::Unit, QVParticipantsByOID>;

    // The interval must not be 0 and the batch size lies between 1 and 99.
    static std::shared_ptr<QVParticipantsManager> create(std::shared_ptr<QVParticipantsService> participantsService,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, double pollingInterval = 10.0,
        std::size_t maxBatchSizeOfOidsForPolling = 50);
    ~QVParticipantsManager();

    // An empty list does nothing; otherwise polling is switched on.
    void pollParticipantsForKevraOids(const std::vector<std::string>& oids);
    // Polling stays on even when nothing is left to watch.
    void stopPollingParticipantsForKevraOids(const std::vector<std::string>& oids);
    std::vector<std::string> pollingOids() const;
    void pausePolling();
    // Paused and nothing watched; the latest participants stay.
    void reset();

    bool isPollingPaused() const;
    bool isFetching() const { return m_fetchCommand->isExecuting(); }
    QVParticipantsByOID participantsForKevras() const;
    double pollingInterval() const { return m_pollingInterval; }
    std::size_t maxBatchSizeOfOidsForPolling() const { return m_maxBatchSize; }
    const std::shared_ptr<FetchCommand>& fetchParticipantsCommand() const { return m_fetchCommand; }

    platform::reactive::NotificationCenter::Token addParticipantsUpdateObserver(std::shared_ptr<QVParticipantsUpdateDelegate> observer);
    void removeParticipantsUpdateObserver(platform::reactive::NotificationCenter::Token token);
    void didUpdateParticipants(const QVParticipantsByOID& participants);

    // All batches run at once; the later batch's entry wins for an id in two answers. Any failure fails the fetch.
    platform::reactive::Signal<QVParticipantsByOID> fetchParticipantsInKevrasWithOids(const std::vector<std::string>& oids) const;
    static std::vector<std::vector<std::string>> subArraysFromArray(const std::vector<std::string>& array, std::size_t maxSize);
    static QVParticipantsByOID combinedDictionaryWithArrayOfDictionaries(const std::vector<QVParticipantsByOID>& dictionaries);

private:
    QVParticipantsManager(std::shared_ptr<QVParticipantsService> participantsService,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, double pollingInterval, std::size_t maxBatchSize);
    void start();
    using Batches = std::vector<std::vector<std::string>>;
    // The watched ids in order, cut into batches of at most the batch size; kept until the
    // watched set changes.
    std::shared_ptr<const Batches> pollingOidBatches() const;
    platform::reactive::Signal<QVParticipantsByOID> fetchParticipantsInBatches(const std::vector<std::vector<std::string>>& slices) const;
    void setPaused(bool paused);
    // On the main thread: opens or closes the gate from the three conditions.
    void updateGate();
    void gateChanged();
    void tick();
    void publish(QVParticipantsByOID participants);

    const std::shared_ptr<QVParticipantsService> m_participantsService;
    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const double m_pollingInterval;
    const std::size_t m_maxBatchSize;

    mutable platform::dispatch::Lock m_lock;
    // The watched ids, sorted and each once: a large library watches every listed kevra.
    std::vector<std::string> m_pollingOidSet;
    // The batches of the set as it is; none once it changed. A large library's poll cut its
    // ten thousand ids anew at every fetch, with the main thread's allocator churning for it.
    mutable std::shared_ptr<const Batches> m_batches;
    bool m_isPollingPaused = true;
    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> m_enabled;

    std::shared_ptr<FetchCommand> m_fetchCommand;
    std::atomic<bool> m_reachable { false };
    std::atomic<bool> m_executing { false };
    // Main thread only.
    bool m_gateOpen = false;
    std::shared_ptr<platform::dispatch::Timer> m_timer;
    platform::reactive::Disposable m_fetch;
    QVParticipantsByOID m_participantsForKevras; // under m_lock
    platform::reactive::CompositeDisposable m_subscriptions;
};
