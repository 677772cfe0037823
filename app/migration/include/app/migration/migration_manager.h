#pragma once

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/migration/migration_error.h>
#include <app/migration/migration_manager_protocol.h>
#include <app/migration/migration_path_provider.h>
#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_utils.h>

#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Told when a migrator's turn starts and ends and when a converted folder cannot be packed.
class QVMigrationEventsProtocol {
public:
    virtual ~QVMigrationEventsProtocol() = default;
    virtual void didStartMigrationFromPreviousVersion(const std::string& migrationType) = 0;
    virtual void didEndMigrationOfVersion(const std::string& migrationType, std::int64_t numberOfLocalKevrasMigrated,
        std::int64_t numberOfSyncedKevrasMigrated) = 0;
    virtual void didEncounterErrorDuringMigration(const std::string& message) = 0;
};

// Does nothing itself: each method is a hook point analytics observe (arguments as the
// method's, in order).
class QVMigrationEventsProxy final : public QVMigrationEventsProtocol {
public:
    static constexpr const char* kDidStartHook = "QVMigrationEventsProxy.didStartMigrationFromPreviousVersion";
    static constexpr const char* kDidEndHook = "QVMigrationEventsProxy.didEndMigrationOfVersion";
    static constexpr const char* kDidEncounterErrorHook = "QVMigrationEventsProxy.didEncounterErrorDuringMigration";

    void didStartMigrationFromPreviousVersion(const std::string& migrationType) override;
    void didEndMigrationOfVersion(const std::string& migrationType, std::int64_t numberOfLocalKevrasMigrated,
        std::int64_t numberOfSyncedKevrasMigrated) override;
    void didEncounterErrorDuringMigration(const std::string& message) override;
};

// One former-version migrator, as the manager drives it.
class QVKevraMigratorProtocol {
public:
    // A converted kevra folder, or a failed one.
    using Result = std::variant<platform::foundation::URL, platform::base::Error>;
    virtual ~QVKevraMigratorProtocol() = default;

    // Lower runs earlier.
    virtual std::int64_t order() const = 0;
    virtual std::string migrationType() const = 0;
    // Former folders waiting for this user, neither migrated nor corrupted; no side effects.
    virtual std::int64_t numberOfKevrasToMigrateForUserID(const std::string& userID) = 0;
    // One value per pending folder, converted one by one on `scheduler`.
    virtual platform::reactive::Signal<Result> migrateKevrasOneByOneForUserID(const std::string& userID, const std::string& username,
        std::shared_ptr<platform::reactive::Scheduler> scheduler) = 0;
    virtual void markMigratedForUserID(const std::string& userID, const std::string& dir) = 0;
    virtual void markCorruptedForUserID(const std::string& userID, const std::string& dir) = 0;
};

// Takes over, for the signed-in user, the kevras the previous edition left: runs the
// migrators in order, packs every converted folder into a kvb file and imports it (missing
// media and conflicts ignored), and has each former folder marked migrated or corrupted.
//
// All bookkeeping of a run (counters, awaited results, progress, the start of the next turn)
// happens on the manager's own serial scheduler, never on an import job's thread; each run
// has its own state, so a later run replays nothing of an earlier one. A turn also ends when
// its migrator's signal completes and its imports are done, whatever the migrator counted.
class QVQD5MigrationManager final : public QVMigrationManagerProtocol, public std::enable_shared_from_this<QVQD5MigrationManager> {
public:
    static std::shared_ptr<QVQD5MigrationManager> create(std::vector<std::shared_ptr<QVKevraMigratorProtocol>> migrators,
        std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider, std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy,
        std::shared_ptr<QVKevraIOManager> kevraIOManager, std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVFileManager> fileManager);

    bool isMigrationNeeded() override;
    const platform::reactive::Property<float>& migrationProgress() const override { return m_migrationProgress; }
    platform::reactive::Signal<bool> migrateUserContent() override;

    // The signed-in user's id in decimal; a broken precondition when nobody is signed in.
    std::string userID() const;
    std::int64_t numberOfLocalKevrasMigrated() const;
    std::int64_t numberOfSyncedKevrasMigrated() const;
    std::int64_t totalNumberForKevrasToMigrate() const;
    const std::shared_ptr<platform::reactive::Scheduler>& backgroundScheduler() const { return m_backgroundScheduler; }

private:
    struct Run;
    struct Turn;

    QVQD5MigrationManager() = default;
    void performMigration(const std::shared_ptr<Run>& run, std::size_t index);
    void subscribeMigrationNext(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn, const QVKevraMigratorProtocol::Result& value);
    // Packs the converted folder into "kevra.kvb" beside its "kevra" folder (`kvb` gets its URL).
    std::optional<QVMigrationError> archiveKevra(const platform::foundation::URL& kevraFolderURL, platform::foundation::URL* kvb);
    std::optional<QVMigrationError> renameKvbIfContentIsADuplicate(const std::filesystem::path& bundleFolder);
    void checkTermination(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn, bool failed,
        const std::optional<platform::foundation::URL>& folder);
    void endTurnIfDone(const std::shared_ptr<Run>& run, const std::shared_ptr<Turn>& turn);
    void finishRun(const std::shared_ptr<Run>& run);

    std::vector<std::shared_ptr<QVKevraMigratorProtocol>> m_migrators;
    std::shared_ptr<QVMigrationPathProviderProtocol> m_migrationPathProvider;
    std::shared_ptr<QVMigrationEventsProtocol> m_migrationEventsProxy;
    std::shared_ptr<QVKevraIOManager> m_kevraIOManager;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVKvbUtils> m_kvbUtils;
    std::shared_ptr<QVFileManager> m_fileManager;
    std::shared_ptr<platform::reactive::Scheduler> m_backgroundScheduler;

    // Written on the background scheduler only, read from anywhere.
    std::atomic<std::int64_t> m_numberOfLocalKevrasMigrated { 0 };
    std::atomic<std::int64_t> m_numberOfSyncedKevrasMigrated { 0 };
    std::atomic<std::int64_t> m_totalNumberForKevrasToMigrate { 0 };
    platform::reactive::Property<float> m_migrationProgress { 0.0f };
};
