#pragma once

#include <app/library/kevra.h>
#include <app/library/refused_change.h>

#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVSyncManager;
class QVLoginManager;
class QVFolderManager;
class QVKevraIOManager;

// The few operations of the sync manager that the list's commands run. The real manager
// answers through QVListSyncManagerAdapter; tests put their own transfers in its place.
class QVListSyncManagerProtocol {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using KevraHandler = std::function<void(const KevraPtr&)>;
    using FailureHandler = std::function<void(const platform::base::Error&)>;

    virtual ~QVListSyncManagerProtocol() = default;
    virtual platform::reactive::Signal<float> uploadKevra(const KevraPtr& kevra) = 0;
    // Whether the kevra's create may have reached the service unanswered, so its upload is to
    // be finished whatever else holds it back.
    virtual bool hasUnfinishedCreateForKevra(const KevraPtr&) const { return false; }
    // Queues the download (ahead of the others when expedited); its progress, or empty when none starts.
    virtual platform::reactive::Signal<float> downloadKevra(const KevraPtr& kevra) = 0;
    virtual platform::reactive::Signal<float> downloadKevraExpedited(const KevraPtr& kevra) = 0;
    virtual void cancelUploadForLocalID(const std::string& localID) = 0;
    virtual void cancelDownloadForLocalID(const std::string& localID) = 0;
    virtual void cancelAllDownloads() = 0;
    virtual void cancelAllUploads() = 0;
    // The queued and running operations, current value first.
    virtual platform::reactive::Signal<long> pendingOperationCount() const = 0;
    // The running transfer's progress; empty when none runs.
    virtual platform::reactive::Signal<float> downloadProgressSignalForLocalID(const std::string& localID) = 0;
    virtual platform::reactive::Signal<float> uploadProgressSignalForLocalID(const std::string& localID) = 0;
    // Strategies: 0 keep both, 1 take the server's copy, 2 keep the local copy. Exactly one of
    // the handlers is called: with the resolved kevra, or with why the resolution cannot end.
    virtual void resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
        const std::optional<std::string>& newTitle, KevraHandler newKevraHandler, FailureHandler failureHandler)
        = 0;
};

class QVListSyncManagerAdapter final : public QVListSyncManagerProtocol {
public:
    explicit QVListSyncManagerAdapter(std::shared_ptr<QVSyncManager> syncManager);
    platform::reactive::Signal<float> uploadKevra(const KevraPtr& kevra) override;
    bool hasUnfinishedCreateForKevra(const KevraPtr& kevra) const override;
    platform::reactive::Signal<float> downloadKevra(const KevraPtr& kevra) override;
    platform::reactive::Signal<float> downloadKevraExpedited(const KevraPtr& kevra) override;
    void cancelUploadForLocalID(const std::string& localID) override;
    void cancelDownloadForLocalID(const std::string& localID) override;
    void cancelAllDownloads() override;
    void cancelAllUploads() override;
    platform::reactive::Signal<long> pendingOperationCount() const override;
    platform::reactive::Signal<float> downloadProgressSignalForLocalID(const std::string& localID) override;
    platform::reactive::Signal<float> uploadProgressSignalForLocalID(const std::string& localID) override;
    void resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
        const std::optional<std::string>& newTitle, KevraHandler newKevraHandler, FailureHandler failureHandler) override;

private:
    std::shared_ptr<QVSyncManager> m_syncManager;
};

// The login manager's published state and its sign-out.
class QVListLoginManagerProtocol : public QVLoginManagerProtocol {
public:
    // Removes the keychain items, clears the account and empties the cookie jar.
    virtual platform::reactive::Signal<platform::reactive::Unit> deauthenticate() = 0;
};

class QVListLoginManagerAdapter final : public QVListLoginManagerProtocol {
public:
    explicit QVListLoginManagerAdapter(std::shared_ptr<QVLoginManager> loginManager);
    const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const override;
    const platform::reactive::Property<unsigned>& loginMethod() const override;
    const platform::reactive::Property<bool>& hasValidKevraAuth() const override;
    const platform::reactive::Property<bool>& hasValidReauthSession() const override;
    const platform::reactive::Property<bool>& isAuthenticated() const override;
    platform::reactive::Signal<platform::reactive::Unit> deauthenticate() override;

private:
    std::shared_ptr<QVLoginManager> m_loginManager;
};

// The team folders' reload, whose outcome the list never follows.
class QVListFolderManagerProtocol {
public:
    virtual ~QVListFolderManagerProtocol() = default;
    virtual void refreshFolders() = 0;
    // One value each time adding a kevra to a folder or removing it from one starts.
    virtual platform::reactive::Signal<platform::reactive::Unit> membershipChangeStarted() const = 0;
    // Each folder change the service refused for good, once.
    virtual platform::reactive::Signal<QVRefusedRemoteOperation> refusedChanges() const
    {
        return platform::reactive::Signal<QVRefusedRemoteOperation>::never();
    }
};

class QVListFolderManagerAdapter final : public QVListFolderManagerProtocol {
public:
    explicit QVListFolderManagerAdapter(std::shared_ptr<QVFolderManager> folderManager);
    void refreshFolders() override;
    platform::reactive::Signal<platform::reactive::Unit> membershipChangeStarted() const override;
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedChanges() const override;

private:
    std::shared_ptr<QVFolderManager> m_folderManager;
};

// The file jobs of the import and export manager: each queues one job and answers its
// progress (numbers, then completion or the job's error).
class QVListKevraIOManagerProtocol {
public:
    virtual ~QVListKevraIOManagerProtocol() = default;
    virtual platform::reactive::Signal<float> exportKevraAsKvb(const QVKevra& kevra, bool ignoringMissingResources,
        const platform::foundation::URL& url)
        = 0;
    virtual platform::reactive::Signal<float> exportKevraAsPortable(const QVKevra& kevra, long platform,
        const platform::foundation::URL& url, bool ignoreMissingResources)
        = 0;
    virtual platform::reactive::Signal<float> createStorageSnapshotForKevra(const QVKevra& kevra, const platform::foundation::URL& url) = 0;
    // The running export's progress; empty when none runs.
    virtual platform::reactive::Signal<float> exportProgressSignalForKevra(const QVKevra& kevra) const = 0;
};

class QVListKevraIOManagerAdapter final : public QVListKevraIOManagerProtocol {
public:
    explicit QVListKevraIOManagerAdapter(std::shared_ptr<QVKevraIOManager> ioManager);
    platform::reactive::Signal<float> exportKevraAsKvb(const QVKevra& kevra, bool ignoringMissingResources,
        const platform::foundation::URL& url) override;
    platform::reactive::Signal<float> exportKevraAsPortable(const QVKevra& kevra, long platform, const platform::foundation::URL& url,
        bool ignoreMissingResources) override;
    platform::reactive::Signal<float> createStorageSnapshotForKevra(const QVKevra& kevra, const platform::foundation::URL& url) override;
    platform::reactive::Signal<float> exportProgressSignalForKevra(const QVKevra& kevra) const override;

private:
    std::shared_ptr<QVKevraIOManager> m_ioManager;
};
