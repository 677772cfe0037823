#pragma once

#include <app/foundation/environment/archiver.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/model.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/transfer/kevra_io_operation.h>

#include <platform/base/error.h>
#include <platform/foundation/date.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the storage snapshot reads of its surroundings besides its collaborators: the moment,
// the time zone its timestamp is written in, and the staging folder's parent. Tests fix them.
struct QVStorageSnapshotEnvironment {
    std::function<platform::foundation::Date()> now = [] { return platform::foundation::Date::now(); };
    // Empty: the machine's current zone.
    std::string timeZone;
    std::function<std::string()> uuid;
    std::function<std::filesystem::path()> temporaryDirectory;
};

// "snapshot.json": the application, the system, the user and the kevra that a snapshot shows.
class QVStorageSnapshotDescriptor final : public QVModel<QVStorageSnapshotDescriptor> {
    QV_MODEL(QVStorageSnapshotDescriptor);

public:
    static void describe(QVModelSchema<QVStorageSnapshotDescriptor>& s);
    // "yyyy-MM-dd'T'HH:mm:ssZ" in locale "en": a sign and four digits for the offset. The
    // descriptor keeps the moment as this text, so the zone it was written in stays with it.
    static std::string timestampText(platform::foundation::Date date, const std::string& timeZone = {});
    // None for a text the pattern does not read.
    static std::optional<platform::foundation::Date> timestampFromText(const std::string& text, const std::string& timeZone = {});

    const std::string& appVersion() const { return m_appVersion; }
    const std::string& osVersion() const { return m_osVersion; }
    const std::string& localID() const { return m_localID; }
    const std::string& oid() const { return m_oid; }
    const std::string& storageID() const { return m_storageID; }
    const std::string& timestamp() const { return m_timestamp; }
    std::uint64_t userID() const { return m_userID; }

private:
    std::string m_appVersion;
    std::string m_osVersion;
    std::string m_localID;
    std::string m_oid;
    std::string m_storageID;
    std::string m_timestamp;
    std::uint64_t m_userID = 0;
};

class QVStorageSnapshotOperation;

class QVStorageSnapshotOperationEventDelegate {
public:
    virtual ~QVStorageSnapshotOperationEventDelegate() = default;
    virtual void storageSnapshotOperationDidStartExportingKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra) = 0;
    virtual void storageSnapshotOperationDidFinishExportingKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra) = 0;
    virtual void storageSnapshotOperationDidFailToExportKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra, const Error& error) = 0;
};

struct QVStorageSnapshotCollaborators {
    std::shared_ptr<QVKevraStorageUtils> storageUtils;
    std::shared_ptr<QVArchiverFactory> archiverFactory;
    std::shared_ptr<QVFileManager> fileManager;
    std::shared_ptr<QVLoginManagerProtocol> loginManager;
    std::shared_ptr<QVKevraManagerProtocol> kevraManager;
    std::shared_ptr<QVSystemInfoProtocol> systemInfo;
    // The application's current version (the version tracker's).
    std::function<std::string()> currentVersion;
    QVStorageSnapshotEnvironment environment;
};

// A zip of "snapshot.json" and every file of one kevra's storage folder, for diagnosis. Once
// started it does not look at cancellation; the kevra's export state is 4 while it runs.
class QVStorageSnapshotOperation final : public QVKevraIOOperation {
public:
    static std::shared_ptr<QVStorageSnapshotOperation> create(const QVKevra& kevra, const platform::foundation::URL& targetURL,
        QVStorageSnapshotCollaborators collaborators);

    unsigned kind() const override { return QVKevraIOOperationKindExport; }
    platform::foundation::URL url() const override { return m_url; }
    std::shared_ptr<QVKevra> kevra() const override { return m_kevra; }
    float progress() const override { return 0; }
    std::optional<Error> error() const;
    void setEventDelegate(std::weak_ptr<QVStorageSnapshotOperationEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }
    // Set once the staging folder is named.
    std::optional<std::filesystem::path> stagingPath() const;

protected:
    void main() override;

private:
    QVStorageSnapshotOperation(const QVKevra& kevra, const platform::foundation::URL& targetURL, QVStorageSnapshotCollaborators collaborators);
    bool createStagingFolder(Error* error);
    bool writeDescriptor(Error* error);
    bool packageFiles(Error* error);

    const std::shared_ptr<QVKevra> m_kevra;
    const platform::foundation::URL m_url;
    const QVStorageSnapshotCollaborators m_collaborators;
    std::weak_ptr<QVStorageSnapshotOperationEventDelegate> m_eventDelegate;
    mutable std::mutex m_lock;
    std::optional<Error> m_error;
    std::optional<std::filesystem::path> m_stagingPath;
};

// The job manager's "storageSnapshotExport" service. The application does not register it:
// no menu offers a snapshot. The three event methods are hook points.
class QVStorageSnapshotOperationFactory final : public QVKevraIOService,
                                                public QVStorageSnapshotOperationEventDelegate,
                                                public std::enable_shared_from_this<QVStorageSnapshotOperationFactory> {
public:
    static constexpr const char* kServiceName = "storageSnapshotExport";
    static constexpr const char* kDidStartHook = "QVStorageSnapshotOperationFactory.didStartExportingKevra";
    static constexpr const char* kDidFinishHook = "QVStorageSnapshotOperationFactory.didFinishExportingKevra";
    static constexpr const char* kDidFailHook = "QVStorageSnapshotOperationFactory.didFailToExportKevra";

    static std::shared_ptr<QVStorageSnapshotOperationFactory> create(QVStorageSnapshotCollaborators collaborators);

    std::string serviceName() const override { return kServiceName; }
    std::shared_ptr<QVStorageSnapshotOperation> storageSnapshotOperationForKevra(const QVKevra& kevra, const platform::foundation::URL& targetURL);

    void storageSnapshotOperationDidStartExportingKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra) override;
    void storageSnapshotOperationDidFinishExportingKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra) override;
    void storageSnapshotOperationDidFailToExportKevra(QVStorageSnapshotOperation& operation, const QVKevra& kevra, const Error& error) override;

private:
    explicit QVStorageSnapshotOperationFactory(QVStorageSnapshotCollaborators collaborators);
    const QVStorageSnapshotCollaborators m_collaborators;
};

// The entries of every regular file at any depth below `folder`, each named by the folder's
// own name, "/" and the file's path below it; folders make none.
std::vector<std::shared_ptr<QVArchiveEntry>> QVArchiveEntriesForContentsOfDirectory(const std::filesystem::path& folder,
    const QVArchiver& archiver, unsigned compressionLevel);
