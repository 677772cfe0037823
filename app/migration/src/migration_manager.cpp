/*
 * Runs the migrators one after another and imports each folder they deliver. `migrateUserContent`
 * counts the work and returns a signal whose first subscriber starts the run; each migrator then
 * gets a turn in which its results are packed into an archive, imported, and counted as synced,
 * local or failed. Callbacks from migrators and imports hop to one serial background queue, which
 * is what protects the plain fields of the run and turn state. A turn ends when its awaited
 * results are used up or its source completes early, and the next index follows. After the last
 * turn, or when a migrator's signal fails, the run cleans up and completes its subject.
 */
#include <app/migration/migration_manager.h>

#include <app/transfer/kvb_descriptor.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/reactive/subject.h>

#include <json/json.h>

#include <algorithm>

namespace pf = platform::foundation;
using platform::base::Error;
using platform::foundation::URL;
using platform::reactive::Signal;

void QVMigrationEventsProxy::didStartMigrationFromPreviousVersion(const std::string& migrationType)
{
    platform::base::HookScope hook(kDidStartHook, { migrationType });
}

// Both numbers are running totals since the counters were last reset, not the share of this one
// migrator.
void QVMigrationEventsProxy::didEndMigrationOfVersion(const std::string& migrationType, std::int64_t numberOfLocalKevrasMigrated,
    std::int64_t numberOfSyncedKevrasMigrated)
{
    platform::base::HookScope hook(kDidEndHook, { migrationType, numberOfLocalKevrasMigrated, numberOfSyncedKevrasMigrated });
}

void QVMigrationEventsProxy::didEncounterErrorDuringMigration(const std::string& message)
{
    platform::base::HookScope hook(kDidEncounterErrorHook, { message });
}

// State of one `migrateUserContent` call, shared by all subscribers of the signal it returned. The
// callbacks hold it by shared pointer, so it outlives the call that created it.
struct QVQD5MigrationManager::Run {
    std::vector<std::shared_ptr<QVKevraMigratorProtocol>> kept;
    std::shared_ptr<platform::reactive::Subject<bool>> subject = platform::reactive::Subject<bool>::create();
    // Atomic because subscribing may happen on any thread, before the work moves to the background
    // queue.
    std::atomic<bool> started { false };
    // The rest is touched on the background scheduler only.
    bool finished = false;
    std::vector<platform::reactive::Disposable> subscriptions;
};

// State of one migrator's turn within a run. It is touched on the background scheduler after the
// callbacks have hopped there.
struct QVQD5MigrationManager::Turn {
    std::size_t index = 0;
    std::shared_ptr<QVKevraMigratorProtocol> migrator;
    // Results still expected: starts at the migrator's own count and drops by one in
    // `checkTermination` for each success or failure.
    std::int64_t awaited = 0;
    // Imports begun but not yet reported back; while above zero, a completed source does not end
    // the turn.
    int pendingImports = 0;
    bool sourceEnded = false;
    // Set once, by whichever path ends the turn first, so that the next migrator is not started
    // twice.
    bool ended = false;
};

// The manager must be owned by a shared pointer, since the run's callbacks keep it alive through
// `shared_from_this()`. The migrator list may be empty, but its entries are dereferenced unchecked
// and must not be null.
std::shared_ptr<QVQD5MigrationManager> QVQD5MigrationManager::create(std::vector<std::shared_ptr<QVKevraMigratorProtocol>> migrators,
    std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider, std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy,
    std::shared_ptr<QVKevraIOManager> kevraIOManager, std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(migrationPathProvider && migrationEventsProxy && kevraIOManager && kevraManager && loginManager && kvbUtils && fileManager,
        "every collaborator of the migration manager");
    std::shared_ptr<QVQD5MigrationManager> manager(new QVQD5MigrationManager());
    manager->m_migrators = std::move(migrators);
    manager->m_migrationPathProvider = std::move(migrationPathProvider);
    manager->m_migrationEventsProxy = std::move(migrationEventsProxy);
    manager->m_kevraIOManager = std::move(kevraIOManager);
    manager->m_kevraManager = std::move(kevraManager);
    manager->m_loginManager = std::move(loginManager);
    manager->m_kvbUtils = std::move(kvbUtils);
    manager->m_fileManager = std::move(fileManager);
    // The queue is serial, so the steps of a run never overlap and need no lock.
    manager->m_backgroundScheduler = platform::reactive::QueueScheduler::create("QVQD5MigrationManager",
        platform::dispatch::SerialQueue::create("QVQD5MigrationManager"));
    return manager;
}

// Needs a signed-in account. This also holds during a run, because the id is read again whenever a
// folder is marked.
std::string QVQD5MigrationManager::userID() const
{
    auto account = m_loginManager->userAccount().value();
    KEVRA_ASSERT(account, "a signed-in account");
    return std::to_string(account->userID());
}

// These counters are atomics, so they can be read from another thread while a run changes them.
// The total is not fixed: it drops by one for each failed item.
std::int64_t QVQD5MigrationManager::numberOfLocalKevrasMigrated() const { return m_numberOfLocalKevrasMigrated.load(); }
std::int64_t QVQD5MigrationManager::numberOfSyncedKevrasMigrated() const { return m_numberOfSyncedKevrasMigrated.load(); }
std::int64_t QVQD5MigrationManager::totalNumberForKevrasToMigrate() const { return m_totalNumberForKevrasToMigrate.load(); }

bool QVQD5MigrationManager::isMigrationNeeded()
{
    auto user = userID();
    bool needed = false;
    // The call stands left of `||` so that short-circuiting can't skip it: every migrator is
    // asked, even after one has reported work.
    for (const auto& migrator : m_migrators)
        needed = migrator->numberOfKevrasToMigrateForUserID(user) > 0 || needed;
    return needed;
}

// Counting and resetting happen at the call, while the migration itself waits for a subscription.
// Migrators with nothing to do are left out of the run, so they get neither a start nor an end
// event.
Signal<bool> QVQD5MigrationManager::migrateUserContent()
{
    m_numberOfLocalKevrasMigrated = 0;
    m_numberOfSyncedKevrasMigrated = 0;
    auto user = userID();
    std::int64_t total = 0;
    for (const auto& migrator : m_migrators)
        total += migrator->numberOfKevrasToMigrateForUserID(user);
    m_totalNumberForKevrasToMigrate = total;
    auto run = std::make_shared<Run>();
    for (const auto& migrator : m_migrators)
        if (migrator->numberOfKevrasToMigrateForUserID(user) > 0)
            run->kept.push_back(migrator);
    // Lower `order()` runs first. `std::sort` is not stable, so migrators with equal orders have
    // no guaranteed sequence.
    std::sort(run->kept.begin(), run->kept.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });

    auto self = shared_from_this();
    return Signal<bool>::create([self, run](platform::reactive::SubscriberPtr<bool> subscriber) {
        // With nothing to migrate the subscriber is answered at once; no run starts and
        // `finishRun` is not reached.
        if (run->kept.empty()) {
            subscriber->sendNext(true);
            subscriber->sendCompleted();
            return platform::reactive::Disposable();
        }
        // Joining the subject comes before starting the run, so the first subscriber is already
        // listening when the result is sent.
        auto joined = run->subject->signal().subscribe([subscriber](const bool& value) { subscriber->sendNext(value); }, nullptr,
            [subscriber] { subscriber->sendCompleted(); });
        // The first subscriber starts the run; later ones join it.
        if (!run->started.exchange(true))
            self->m_backgroundScheduler->perform([self, run] { self->performMigration(run, 0); });
        return joined;
    });
}

// Starts the turn of the migrator at `index`, or finishes the run once the index is past the end.
// It returns while the turn is still in progress; the turn's end calls it again with the next
// index.
void QVQD5MigrationManager::performMigration(const std::shared_ptr<Run>& run, std::size_t index)
{
    if (run->finished)
        return;
    if (index >= run->kept.size()) {
        finishRun(run);
        return;
    }
    auto turn = std::make_shared<Turn>();
    turn->index = index;
    turn->migrator = run->kept[index];
    auto account = m_loginManager->userAccount().value();
    KEVRA_ASSERT(account, "a signed-in account");
    auto user = std::to_string(account->userID());
    // Every migrator is given a user name; an account without one gives an empty text.
    auto username = account->username().value_or("");
    turn->awaited = turn->migrator->numberOfKevrasToMigrateForUserID(user);
    m_migrationEventsProxy->didStartMigrationFromPreviousVersion(turn->migrator->migrationType());
    auto self = shared_from_this();
    auto scheduler = m_backgroundScheduler;
    // The three callbacks only hand over to the scheduler. Since the queue keeps its order, a
    // completion is handled after the results that were queued before it.
    run->subscriptions.push_back(turn->migrator->migrateKevrasOneByOneForUserID(user, username, m_backgroundScheduler)
                                     .subscribe(
                                         [self, run, turn, scheduler](const QVKevraMigratorProtocol::Result& value) {
                                             scheduler->perform([self, run, turn, value] { self->subscribeMigrationNext(run, turn, value); });
                                         },
                                         [self, run, turn, scheduler](const Error&) {
                                             // The run ends; the turn gets no end event.
                                             scheduler->perform([self, run, turn] {
                                                 // An error from a turn that is already over is
                                                 // ignored, as the next migrator may be running by
                                                 // then. Otherwise the whole run stops and the
                                                 // remaining migrators are not started.
                                                 if (turn->ended)
                                                     return;
                                                 turn->ended = true;
                                                 self->finishRun(run);
                                             });
                                         },
                                         [self, run, turn, scheduler] {
                                             scheduler->perform([self, run, turn] {
                                                 turn->sourceEnded = true;
                                                 self->endTurnIfDone(run, turn);
                                             });
                                         }));
}

// Handles one delivered result, which is either an error or the URL of a converted folder.
// Whichever way it goes, it ends in `checkTermination`, because `awaited` has to drop once per
// result.
void QVQD5MigrationManager::subscribeMigrationNext(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn,
    const QVKevraMigratorProtocol::Result& value)
{
    if (const auto* failure = std::get_if<Error>(&value)) {
        // If the error names a folder, that folder is marked as corrupted; without one the failure
        // is merely counted.
        checkTermination(run, turn, true, kevraFolderURL(*failure));
        return;
    }
    const auto& folder = std::get<URL>(value);
    // The result must be a file URL, since the path is dereferenced without a check.
    auto folderPath = *folder.filePath();
    URL kvb = folder;
    if (auto failure = archiveKevra(folder, &kvb)) {
        m_migrationEventsProxy->didEncounterErrorDuringMigration(failure->description() + " - at " + folderPath.string());
        checkTermination(run, turn, true, folder);
        return;
    }
    // Raised before subscribing, so the import is already counted when its end, or the end of the
    // source, is handled.
    ++turn->pendingImports;
    auto self = shared_from_this();
    auto scheduler = m_backgroundScheduler;
    // The job manager tells the end while it holds its lock: the work goes to our scheduler.
    run->subscriptions.push_back(m_kevraIOManager->importKvbFileAtURL(kvb, true, true)
                                     .subscribe(nullptr,
                                         [self, run, turn, scheduler](const Error& failure) {
                                             scheduler->perform([self, run, turn, reported = kevraFolderURL(failure)] {
                                                 // The converted folder stays, and its former folder unmarked, so a
                                                 // later run tries it again.
                                                 --turn->pendingImports;
                                                 self->checkTermination(run, turn, true, reported);
                                             });
                                         },
                                         [self, run, turn, scheduler, folderPath] {
                                             scheduler->perform([self, run, turn, folderPath] {
                                                 // The counters must change before
                                                 // `checkTermination`, which works out the progress
                                                 // and the end event from them.
                                                 if (self->m_migrationPathProvider->getIfSyncedWithPath(folderPath.string()))
                                                     ++self->m_numberOfSyncedKevrasMigrated;
                                                 else
                                                     ++self->m_numberOfLocalKevrasMigrated;
                                                 // The migrator is told the bare folder name, not the
                                                 // path. The folder is removed only after a completed
                                                 // import, and a failed removal does not turn the
                                                 // item into a failure.
                                                 turn->migrator->markMigratedForUserID(self->userID(), folderPath.filename().string());
                                                 (void)self->m_fileManager->removeItemAtPath(folderPath);
                                                 --turn->pendingImports;
                                                 self->checkTermination(run, turn, false, std::nullopt);
                                             });
                                         }));
}

// Packs the descriptor container inside the folder into `kevra.kvb` beside it. `*kvb` is written
// only on success; on failure the caller gets the reason and `*kvb` is unchanged.
std::optional<QVMigrationError> QVQD5MigrationManager::archiveKevra(const URL& kevraFolderURL, URL* kvb)
{
    auto folder = *kevraFolderURL.filePath();
    auto bundle = folder / kQVDescriptorContainerFolderName;
    auto file = folder / "kevra.kvb";
    // Has to come before packing, so that a changed title ends up in the archive.
    if (auto failure = renameKvbIfContentIsADuplicate(bundle))
        return failure;
    Error packing;
    if (!m_kvbUtils->serializeKvbBundleAtURLToURL(URL::fileURL(bundle, true), URL::fileURL(file), &packing))
        return QVMigrationError::kvbArchivingError(bundle.string(), packing);
    *kvb = URL::fileURL(file);
    return std::nullopt;
}

// Marks the title when the manager already knows a kevra with the same local id or oid. The ids
// are not part of the update. Returns nothing both when no change was needed and when the change
// was saved; a returned error makes the caller give up on this folder.
std::optional<QVMigrationError> QVQD5MigrationManager::renameKvbIfContentIsADuplicate(const std::filesystem::path& bundleFolder)
{
    auto path = bundleFolder / kQVDescriptorFileName;
    auto bytes = pf::readFile(path);
    if (!bytes)
        return QVMigrationError::missingKvbDescriptor(path.string());
    Json::Value json;
    auto begin = reinterpret_cast<const char*>(bytes->data());
    std::string parseErrors;
    // Text can parse and still be refused: `[1]` is valid JSON but not an object, and then leaves
    // `parseErrors` empty, hence the fallback reason.
    if (!pf::readJSONText(std::string_view(begin, bytes->size()), json, &parseErrors) || !json.isObject())
        return QVMigrationError::unexpected(Error(pf::kPropertyListErrorDomain, pf::kPropertyListErrorUnreadable,
            { { platform::base::kLocalizedFailureReasonKey, parseErrors.empty() ? std::string("not a JSON object") : parseErrors } }));
    auto descriptor = QVKvbDescriptor::modelFromJSONDictionary(json);
    if (!descriptor)
        return QVMigrationError::unexpected(descriptor.error());
    // One match is enough. A missing or empty id is not looked up, so it cannot count as a match.
    bool duplicate = (descriptor->localID() && !descriptor->localID()->empty() && m_kevraManager->kevraForLocalID(*descriptor->localID()))
        || (descriptor->oid() && !descriptor->oid()->empty() && m_kevraManager->kevraForOID(*descriptor->oid()));
    if (!duplicate)
        return std::nullopt;
    // `Physics` becomes `Migrated - Physics`; a descriptor without a title gets just the prefix.
    auto retitled = descriptor->modelByUpdatingPropertiesWithDictionary({ { "title", "Migrated - " + descriptor->title().value_or("") } });
    if (!retitled)
        return QVMigrationError::unexpected(Error(pf::kPropertyListErrorDomain, pf::kPropertyListErrorUnsupported));
    auto dictionary = retitled->JSONDictionary();
    if (!dictionary)
        return QVMigrationError::unexpected(dictionary.error());
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    if (!pf::writeFileAtomically(path, Json::writeString(writer, *dictionary)))
        return QVMigrationError::descriptorSaveFailure(bundleFolder.string());
    return std::nullopt;
}

// Books one finished item and decides whether the turn is over. `failed` takes the item out of the
// total; `folder`, if given, is marked as corrupted and must be a file URL.
void QVQD5MigrationManager::checkTermination(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn, bool failed,
    const std::optional<URL>& folder)
{
    --turn->awaited;
    auto total = m_totalNumberForKevrasToMigrate.load();
    if (total > 0) {
        // Only successes count as done. With a total of 4 and one import finished, the progress is
        // 0.25. If the first item fails instead, the total becomes 3 and the next success gives
        // 1/3.
        float done = static_cast<float>(m_numberOfLocalKevrasMigrated.load() + m_numberOfSyncedKevrasMigrated.load());
        m_migrationProgress.setValue(std::min(1.0f, done / static_cast<float>(total)));
    }
    if (failed)
        m_totalNumberForKevrasToMigrate = total - 1;
    if (folder)
        turn->migrator->markCorruptedForUserID(userID(), folder->filePath()->filename().string());
    // Results are still expected, but the source may have completed already and this may have been
    // its last open import, so the early end is checked here.
    if (turn->awaited > 0) {
        endTurnIfDone(run, turn);
        return;
    }
    m_migrationEventsProxy->didEndMigrationOfVersion(turn->migrator->migrationType(), m_numberOfLocalKevrasMigrated.load(),
        m_numberOfSyncedKevrasMigrated.load());
    // The flag is set before moving on, so a late error or completion of this migrator cannot
    // advance the run again.
    if (!turn->ended) {
        turn->ended = true;
        performMigration(run, turn->index + 1);
    }
}

// Called when the source completes and after each item that leaves results outstanding, since
// either can come last. Example: 3 counted, 2 delivered, source completed. After the second import
// `awaited` is 1 and no import is open, so the turn ends here. With `awaited` at zero,
// `checkTermination` has already done this.
void QVQD5MigrationManager::endTurnIfDone(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn)
{
    // A migrator that delivered fewer results than it counted ends its turn by completing.
    if (turn->ended || !turn->sourceEnded || turn->pendingImports > 0 || turn->awaited <= 0)
        return;
    turn->ended = true;
    m_migrationEventsProxy->didEndMigrationOfVersion(turn->migrator->migrationType(), m_numberOfLocalKevrasMigrated.load(),
        m_numberOfSyncedKevrasMigrated.load());
    performMigration(run, turn->index + 1);
}

// Reached after the last turn or on a migrator's error; the flag makes a second call harmless and
// stops `performMigration` from starting another turn.
void QVQD5MigrationManager::finishRun(const std::shared_ptr<Run>& run)
{
    if (run->finished)
        return;
    run->finished = true;
    // What the run converted and packed is imported or left by now; its folders go with it.
    m_migrationPathProvider->removeTemporaryDirectories();
    // `true` is sent on both paths, so it says that the run is over, not that every item was
    // migrated. The counters hold the outcome.
    run->subject->sendNext(true);
    run->subject->sendCompleted();
}
