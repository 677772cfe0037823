#pragma once

#include <app/sync/download_operation.h>
#include <app/sync/sync_manager.h>
#include <app/sync/upload_operation.h>

#include <memory>
#include <optional>
#include <string>

// Builds every download with the collaborators it needs; its operations report their events
// to the event logger (the sync manager).
class QVQDDownloadOperationFactory final : public QVDownloadOperationFactory {
public:
    explicit QVQDDownloadOperationFactory(QVDownloadOperationServices services);

    std::shared_ptr<QVDownloadLogDelegate> eventLogger() const { return m_eventLogger; }
    void setEventLogger(std::shared_ptr<QVDownloadLogDelegate> logger) { m_eventLogger = std::move(logger); }

    std::shared_ptr<QVSyncOperation> downloadOperationForKevraDescriptorRemoteKevraMeta(const QVKevraDescriptor& descriptor,
        const QVRemoteKevraMeta& remoteKevraMeta) override;
    // Another user's kevra, read with its auth key into a fresh guest folder of its own.
    std::shared_ptr<QVSyncOperation> downloadOperationForGuestKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey);

private:
    std::shared_ptr<QVDownloadOperation> made(const QVKevraDescriptor& descriptor, const std::optional<QVRemoteKevraMeta>& meta,
        const std::optional<std::string>& authKey);

    QVDownloadOperationServices m_services;
    std::shared_ptr<QVDownloadLogDelegate> m_eventLogger;
};

// Builds every upload and, as it builds one, binds the operation's state, error, descriptor
// and server view to the kevra's states in the library and its stages to the upload events.
class QVQDUploadOperationFactory final : public QVUploadOperationFactory, public std::enable_shared_from_this<QVQDUploadOperationFactory> {
public:
    static std::shared_ptr<QVQDUploadOperationFactory> create(QVUploadOperationServices services, std::shared_ptr<QVSyncKevraManager> kevraManager);

    std::weak_ptr<QVUploadOperationFactoryDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<QVUploadOperationFactoryDelegate> delegate) { m_delegate = std::move(delegate); }

    std::shared_ptr<QVSyncOperation> uploadOperationForKevraDescriptorRemoteKevraMetaForced(const QVKevraDescriptor& descriptor,
        const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, bool forced) override;

private:
    QVQDUploadOperationFactory(QVUploadOperationServices services, std::shared_ptr<QVSyncKevraManager> kevraManager);
    void bindStateOfOperationToKevraWithLocalID(const std::shared_ptr<QVSyncOperation>& operation, const std::string& localID);
    void setUpEventsForOperation(const std::shared_ptr<QVSyncOperation>& operation);

    QVUploadOperationServices m_services;
    std::shared_ptr<QVSyncKevraManager> m_kevraManager;
    std::weak_ptr<QVUploadOperationFactoryDelegate> m_delegate;
};
