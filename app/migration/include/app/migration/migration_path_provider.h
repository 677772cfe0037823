#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/base/expected.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a converted kevra folder, and a 5.2.8 former folder, keep their descriptor.
inline constexpr const char* kQVDescriptorContainerFolderName = "kevra";
inline constexpr const char* kQVDescriptorFileName = "descriptor.json";

// Where the previous edition kept its workspace, and how its kevra folders are marked.
class QVMigrationPathProviderProtocol {
public:
    using Filter = std::function<bool(const platform::foundation::URL& folder)>;
    virtual ~QVMigrationPathProviderProtocol() = default;

    virtual const std::string& profileDirectory() const = 0;
    virtual const std::string& kevraStorageRoot() const = 0;
    virtual const std::string& kevraWorkspaceRoot() const = 0;
    virtual const std::string& migrationPrefix() const = 0;
    virtual const std::string& corruptionPrefix() const = 0;
    // A new, distinct folder name below the temporary folder; not created here.
    virtual Expected<platform::foundation::URL> tempDirectoryURL() = 0;
    // Removes every folder `tempDirectoryURL` named so far: their run has ended.
    virtual void removeTemporaryDirectories() = 0;
    // Whether the converted folder's "kevra/descriptor.json" holds a non-blank text "oid".
    virtual bool getIfSyncedWithPath(const std::string& path) = 0;
    // Folders directly in the folder, unmarked, that the filter keeps; 0 when it cannot be listed.
    virtual std::int64_t numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(const std::string& path, const Filter& filter) = 0;
    // The same folders, in listing order.
    virtual Expected<std::vector<platform::foundation::URL>> nonMigratedOrNotCorruptedDirectories(const platform::foundation::URL& userDirectory,
        const Filter& filter) = 0;
};

// The former workspace is "Kevra/workspace" in the home folder, read once per process. Marked
// folders begin with "Migrated-" or "Corrupted-" (exact case). A run's temporary folders are
// named "kevra-migration-<pid>-<unique>"; the ones this provider named go when their run
// ends, and those of processes that are gone when a provider is made.
class QVMigrationPathProvider final : public QVMigrationPathProviderProtocol {
public:
    explicit QVMigrationPathProvider(std::shared_ptr<QVFileManager> fileManager);

    const std::string& profileDirectory() const override { return m_profileDirectory; }
    const std::string& kevraStorageRoot() const override { return m_kevraStorageRoot; }
    const std::string& kevraWorkspaceRoot() const override { return m_kevraWorkspaceRoot; }
    const std::string& migrationPrefix() const override { return m_migrationPrefix; }
    const std::string& corruptionPrefix() const override { return m_corruptionPrefix; }
    Expected<platform::foundation::URL> tempDirectoryURL() override;
    void removeTemporaryDirectories() override;
    static constexpr const char* kTemporaryDirectoryPrefix = "kevra-migration-";
    bool getIfSyncedWithPath(const std::string& path) override;
    std::int64_t numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(const std::string& path, const Filter& filter) override;
    Expected<std::vector<platform::foundation::URL>> nonMigratedOrNotCorruptedDirectories(const platform::foundation::URL& userDirectory,
        const Filter& filter) override;

private:
    std::shared_ptr<QVFileManager> m_fileManager;
    std::string m_profileDirectory;
    std::string m_kevraStorageRoot;
    std::string m_kevraWorkspaceRoot;
    std::string m_migrationPrefix = "Migrated-";
    std::string m_corruptionPrefix = "Corrupted-";
    std::mutex m_lock;
    std::vector<std::filesystem::path> m_temporaryDirectories; // under m_lock
};
