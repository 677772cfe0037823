#pragma once

#include <app/foundation/values/file_manager.h>
#include <app/migration/migration_error.h>
#include <app/migration/migration_manager.h>
#include <app/migration/migration_path_provider.h>

#include <platform/reactive/subject.h>

#include <json/value.h>

#include <memory>
#include <string>
#include <variant>

// What converting one former kevra folder gives: the converted folder, or why it failed (a
// migration error, or the file manager's own error from the copy).
using QVDescriptorDirectoryResult = std::variant<platform::foundation::URL, QVMigrationError, platform::base::Error>;

// A former entry's "dir" and a folder name the manager hands back are outside input: one path
// component, neither "." nor "..", that stays under its folder. None otherwise.
std::optional<std::filesystem::path> qv_migrationFolderUnder(const std::string& folder, const std::string& name);

// Copies one former kevra folder of versions 5.0.4 to 5.0.6 into the run's user folder with a
// rewritten descriptor. The entry belongs to the user when its "owner" text equals the user
// name or the user id (canonically equivalent, case counts; an empty owner never matches).
class QVDescriptorDirectoryMigrator_504_505_506 final {
public:
    explicit QVDescriptorDirectoryMigrator_504_505_506(std::shared_ptr<QVFileManager> fileManager);
    QVDescriptorDirectoryResult migrateDescriptorDirectory(const std::string& targetUserDirectory, const std::string& sourceDirectory,
        const Json::Value& descriptor, const std::string& userID, const std::string& username) const;

private:
    std::shared_ptr<QVFileManager> m_fileManager;
};

// The same for versions 5.0.7 and 5.0.8: no ownership test.
class QVDescriptorDirectoryMigrator_507_508 final {
public:
    explicit QVDescriptorDirectoryMigrator_507_508(std::shared_ptr<QVFileManager> fileManager);
    QVDescriptorDirectoryResult migrateDescriptorDirectory(const std::string& targetUserDirectory, const std::string& sourceDirectory,
        const Json::Value& descriptor) const;

private:
    std::shared_ptr<QVFileManager> m_fileManager;
};

// Version 5.2.8: the folder holds its own descriptor, copied unchanged.
class QVDescriptorDirectoryMigrator_Latest final {
public:
    explicit QVDescriptorDirectoryMigrator_Latest(std::shared_ptr<QVFileManager> fileManager);
    QVDescriptorDirectoryResult migrateDescriptorDirectory(const std::string& targetUserDirectory, const std::string& sourceDirectory,
        const std::string& descriptorPath) const;

private:
    std::shared_ptr<QVFileManager> m_fileManager;
};

// What the three former-version migrators share: the locator, the events sink, the file
// manager, and one subject per run that completes after the last kevra (so the manager's turn
// ends with it whatever was counted).
class QVKevraMigratorBase : public QVKevraMigratorProtocol {
public:
    QVKevraMigratorBase(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider,
        std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy);

protected:
    using Subject = platform::reactive::ReplaySubject<Result>;
    void sendResult(Subject& subject, const QVDescriptorDirectoryResult& result) const;
    // Moves `folder/name` to `folder/prefix + name`; false (with the message) when it fails.
    bool mark(const std::string& folder, const std::string& name, const std::string& prefix, const char* message,
        const std::shared_ptr<Subject>& subject) const;
    std::string kevrasFolderOfUser(const std::string& userID) const;
    // The run's user folder below a new temporary folder (not made yet); none, with the subject
    // ended, when the locator gives no temporary folder.
    std::optional<std::filesystem::path> runUserFolder(const std::string& userID, Subject& subject) const;
    // In the user's kevras folder; without a folder name the whole user folder is marked.
    void markMigratedInUserFolder(const std::string& userID, const std::string& dir);

    std::shared_ptr<QVFileManager> m_fileManager;
    std::shared_ptr<QVMigrationPathProviderProtocol> m_migrationPathProvider;
    std::shared_ptr<QVMigrationEventsProtocol> m_migrationEventsProxy;
    // The current run's subject: a failed marking ends it.
    std::shared_ptr<Subject> m_progressSubject = Subject::create();
};

// Versions 5.0.4 to 5.0.6: one "kevras.json" for the whole machine in "workspace/kevras".
class QVKevraMigrator_504_505_506 final : public QVKevraMigratorBase {
public:
    QVKevraMigrator_504_505_506(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider,
        std::shared_ptr<QVDescriptorDirectoryMigrator_504_505_506> descriptorDirectoryMigrator,
        std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy);

    std::int64_t order() const override { return 1; }
    std::string migrationType() const override { return "5.0.4"; }
    std::int64_t numberOfKevrasToMigrateForUserID(const std::string& userID) override;
    platform::reactive::Signal<Result> migrateKevrasOneByOneForUserID(const std::string& userID, const std::string& username,
        std::shared_ptr<platform::reactive::Scheduler> scheduler) override;
    void markMigratedForUserID(const std::string& userID, const std::string& dir) override;
    void markCorruptedForUserID(const std::string& userID, const std::string& dir) override;

private:
    std::string kevrasFolder() const;
    std::shared_ptr<QVDescriptorDirectoryMigrator_504_505_506> m_descriptorDirectoryMigrator;
};

// Versions 5.0.7 and 5.0.8: "workspace/<user id>/kevras" with its "kevras.json"; folders that
// hold "kevra/descriptor.json" belong to 5.2.8.
class QVKevraMigrator_507_508 final : public QVKevraMigratorBase {
public:
    QVKevraMigrator_507_508(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider,
        std::shared_ptr<QVDescriptorDirectoryMigrator_507_508> descriptorDirectoryMigrator,
        std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy);

    std::int64_t order() const override { return 0; }
    std::string migrationType() const override { return "5.0.7"; }
    std::int64_t numberOfKevrasToMigrateForUserID(const std::string& userID) override;
    platform::reactive::Signal<Result> migrateKevrasOneByOneForUserID(const std::string& userID, const std::string& username,
        std::shared_ptr<platform::reactive::Scheduler> scheduler) override;
    // Without a folder name the whole user folder is marked.
    void markMigratedForUserID(const std::string& userID, const std::string& dir) override;
    void markCorruptedForUserID(const std::string& userID, const std::string& dir) override;

private:
    std::shared_ptr<QVDescriptorDirectoryMigrator_507_508> m_descriptorDirectoryMigrator;
};

// Version 5.2.8: every folder of "workspace/<user id>/kevras" holding "kevra/descriptor.json".
class QVKevraMigrator_Latest final : public QVKevraMigratorBase {
public:
    QVKevraMigrator_Latest(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVMigrationPathProviderProtocol> migrationPathProvider,
        std::shared_ptr<QVDescriptorDirectoryMigrator_Latest> descriptorDirectoryMigrator,
        std::shared_ptr<QVMigrationEventsProtocol> migrationEventsProxy);

    std::int64_t order() const override { return 2; }
    std::string migrationType() const override { return "5.2.8"; }
    std::int64_t numberOfKevrasToMigrateForUserID(const std::string& userID) override;
    platform::reactive::Signal<Result> migrateKevrasOneByOneForUserID(const std::string& userID, const std::string& username,
        std::shared_ptr<platform::reactive::Scheduler> scheduler) override;
    void markMigratedForUserID(const std::string& userID, const std::string& dir) override;
    void markCorruptedForUserID(const std::string& userID, const std::string& dir) override;

private:
    std::shared_ptr<QVDescriptorDirectoryMigrator_Latest> m_descriptorDirectoryMigrator;
};
