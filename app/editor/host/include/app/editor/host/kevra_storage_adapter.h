#pragma once

#include <app/editor/host/guest_kevra_downloader.h>
#include <app/editor/host/upload_guard.h>

#include <app/sync/sync_manager.h>

#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

inline constexpr const char* kQVKevraStorageAdapterErrorDomain = "QVKevraStorageAdapterErrorDomain";
inline constexpr const char* kQVKevraStorageAdapterErrorKeyPrepareStage = "prepareStage";
enum QVKevraStorageAdapterError : long {
    QVKevraStorageAdapterErrorCancelled = -1,
    QVKevraStorageAdapterErrorFailed = -2,
    QVKevraStorageAdapterErrorRemoveFailed = -3,
};
enum QVKevraPrepareStage : unsigned { QVKevraPrepareStageDownload = 0, QVKevraPrepareStageUpload = 1 };

// Where an open kevra's document lives, as its document sees it: the user's library or the
// guest downloader. Called on the main thread; signals may deliver on other threads.
class QVKevraStorageAdapter {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;

    virtual ~QVKevraStorageAdapter() = default;
    virtual KevraPtr kevraForLocalID(const std::string& localID) = 0;
    virtual std::optional<std::string> authKeyForLocalID(const std::string& localID) = 0;
    // Progress while the content is made available; completes when the document can open,
    // fails with an adapter error. The transfer starts on the call, not on subscription.
    virtual platform::reactive::Signal<float> prepareDocumentForKevra(const KevraPtr& kevra) = 0;
    virtual platform::reactive::Signal<QVMediaEntityUpdate> getMediaEntityUpdatesForKevra(const KevraPtr& kevra) = 0;
    // The kevra's present state, then every change; null once it no longer exists.
    virtual platform::reactive::Signal<KevraPtr> getStateUpdatesForKevra(const KevraPtr& kevra) = 0;
    virtual platform::reactive::Signal<platform::reactive::Unit> removeDocumentForKevra(const KevraPtr& kevra) = 0;
};

// The user's own kevras: the library holds them, the sync manager moves them.
class QVPersistedKevraStorageAdapter final : public QVKevraStorageAdapter {
public:
    QVPersistedKevraStorageAdapter(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVSyncManager> syncManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVUploadGuard> uploadGuard);

    KevraPtr kevraForLocalID(const std::string& localID) override;
    // Own kevras need no key.
    std::optional<std::string> authKeyForLocalID(const std::string&) override { return std::nullopt; }
    platform::reactive::Signal<float> prepareDocumentForKevra(const KevraPtr& kevra) override;
    platform::reactive::Signal<QVMediaEntityUpdate> getMediaEntityUpdatesForKevra(const KevraPtr& kevra) override;
    platform::reactive::Signal<KevraPtr> getStateUpdatesForKevra(const KevraPtr& kevra) override;
    // Deletes the local copy only.
    platform::reactive::Signal<platform::reactive::Unit> removeDocumentForKevra(const KevraPtr& kevra) override;

    bool documentExistsForKevra(const KevraPtr& kevra) const;

private:
    platform::reactive::Signal<float> prepareDownloadDocumentForKevra(const KevraPtr& kevra);
    platform::reactive::Signal<float> prepareUploadDocumentForKevra(const KevraPtr& kevra);
    platform::reactive::Signal<float> progressSignalWithStateSignalForKevraStage(platform::reactive::Signal<unsigned> states,
        const KevraPtr& kevra, QVKevraPrepareStage stage);

    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVSyncManager> m_syncManager;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    std::shared_ptr<QVUploadGuard> m_uploadGuard;
};

// Guest kevras, kept by the guest downloader and never synced.
class QVGuestKevraStorageAdapter final : public QVKevraStorageAdapter, public std::enable_shared_from_this<QVGuestKevraStorageAdapter> {
public:
    QVGuestKevraStorageAdapter(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

    KevraPtr kevraForLocalID(const std::string& localID) override;
    std::optional<std::string> authKeyForLocalID(const std::string& localID) override;
    // At once for a finished download; a running one is followed; otherwise it downloads.
    platform::reactive::Signal<float> prepareDocumentForKevra(const KevraPtr& kevra) override;
    // Guest kevras report no media transfers.
    platform::reactive::Signal<QVMediaEntityUpdate> getMediaEntityUpdatesForKevra(const KevraPtr&) override
    {
        return platform::reactive::Signal<QVMediaEntityUpdate>::never();
    }
    // The kevra (or the record that replaced it by downloading again), then nothing, never ending.
    platform::reactive::Signal<KevraPtr> getStateUpdatesForKevra(const KevraPtr& kevra) override;
    // On subscription: forgets the record and deletes its storage folder.
    platform::reactive::Signal<platform::reactive::Unit> removeDocumentForKevra(const KevraPtr& kevra) override;

private:
    platform::reactive::Signal<float> followDownloadOfOID(const std::string& oid, const std::string& localID);
    std::optional<std::string> replacementOf(const std::string& localID) const;

    std::shared_ptr<QVGuestKevraDownloader> m_downloader;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    mutable std::mutex m_lock;
    // A record that downloaded again after a failure, by the local id the document holds.
    std::map<std::string, std::string> m_replacements;
};
