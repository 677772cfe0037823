#pragma once

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/services/connection_manager.h>
#include <app/library/folder.h>
#include <app/library/kevra.h>
#include <app/library/permission_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <memory>
#include <optional>

class QVFolderManager;

// How a capability shows: available (shown and enabled), disabled (shown, not enabled) or
// hidden (not shown). Combined, the more restrictive wins, in that order.
enum class FeatureStatus : int { available = 0, disabled = 1, hidden = 2 };

// 0, 1 and 2; none for any other number.
std::optional<FeatureStatus> featureStatusFromNumber(long number);
// Rule of the yes/no condition and the current status: hidden stays hidden; otherwise
// disabled when either says so.
FeatureStatus combineFeatureStatus(bool condition, FeatureStatus current);

// Whether each capability shows enabled, greyed out or hidden: process-wide statuses that
// follow the signed-in account and the edition, and per-kevra and per-folder signals the
// controls bind to. The signals hold the object weakly; one that outlives it gives disabled.
class QVFeaturesProtocol {
public:
    using StatusSignal = platform::reactive::Signal<FeatureStatus>;
    virtual ~QVFeaturesProtocol() = default;

    virtual bool isReachable() const = 0;
    virtual FeatureStatus canComment() const = 0;
    virtual FeatureStatus canCreateKevra() const = 0;
    virtual FeatureStatus canDoLiveKevra() const = 0;
    virtual FeatureStatus canImportKevra() const = 0;
    virtual FeatureStatus canImportPPT() const = 0;
    virtual FeatureStatus canMoveKevraBetweenSyncedAndLocal() const = 0;
    virtual FeatureStatus canUseAnalytics() const = 0;
    virtual bool isPublicKevrasDisabled() const = 0;

    virtual StatusSignal canDeleteSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canCopySignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canAddToFolderSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canSetPrivacySignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canMoveToSyncedSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canMoveToLocalSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canRenameSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canEditSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canSaveSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canExportSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canExportToPDFSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canEditFolderSignalForFolder(const QVFolder& folder) = 0;
    virtual StatusSignal canShareSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
    virtual StatusSignal canStartLiveKevraSignalForKevra(const std::shared_ptr<QVKevra>& kevra) = 0;
};

// One for the process. Takes no locks and changes no threads: reachability arrives on the
// connection manager's scheduler, account changes on the login manager's; each status is
// one word written whole.
class QVFeatures final : public QVFeaturesProtocol, public std::enable_shared_from_this<QVFeatures> {
public:
    // The login, permission and connection managers are required; the folder manager is
    // kept for the object's life. The edition is the running one unless given.
    static std::shared_ptr<QVFeatures> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPermissionManager> kevraPermissionManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVFolderManager> folderManager);
    static std::shared_ptr<QVFeatures> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPermissionManager> kevraPermissionManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVFolderManager> folderManager, bool isBrio);

    bool isReachable() const override { return m_isReachable; }
    FeatureStatus canComment() const override { return m_canComment; }
    FeatureStatus canCreateKevra() const override { return m_canCreateKevra; }
    FeatureStatus canDoLiveKevra() const override { return m_canDoLiveKevra; }
    FeatureStatus canImportKevra() const override { return m_canImportKevra; }
    FeatureStatus canImportPPT() const override { return m_canImportPPT; }
    FeatureStatus canMoveKevraBetweenSyncedAndLocal() const override { return m_canMoveKevraBetweenSyncedAndLocal; }
    FeatureStatus canUseAnalytics() const override { return m_canUseAnalytics; }
    bool isPublicKevrasDisabled() const override { return m_isPublicKevrasDisabled; }

    void setIsReachable(bool value) { m_isReachable = value; }
    void setCanComment(FeatureStatus value) { m_canComment = value; }
    void setCanCreateKevra(FeatureStatus value) { m_canCreateKevra = value; }
    void setCanDoLiveKevra(FeatureStatus value) { m_canDoLiveKevra = value; }
    void setCanImportKevra(FeatureStatus value) { m_canImportKevra = value; }
    void setCanImportPPT(FeatureStatus value) { m_canImportPPT = value; }
    void setCanMoveKevraBetweenSyncedAndLocal(FeatureStatus value) { m_canMoveKevraBetweenSyncedAndLocal = value; }
    void setCanUseAnalytics(FeatureStatus value) { m_canUseAnalytics = value; }
    void setIsPublicKevrasDisabled(bool value) { m_isPublicKevrasDisabled = value; }

    const std::shared_ptr<QVFolderManager>& folderManager() const { return m_folderManager; }

    StatusSignal canDeleteSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canCopySignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canAddToFolderSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canSetPrivacySignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canMoveToSyncedSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canMoveToLocalSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canRenameSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canEditSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canSaveSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canExportSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canExportToPDFSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canEditFolderSignalForFolder(const QVFolder& folder) override;
    StatusSignal canShareSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;
    StatusSignal canStartLiveKevraSignalForKevra(const std::shared_ptr<QVKevra>& kevra) override;

private:
    QVFeatures(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVPermissionManager> kevraPermissionManager,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVFolderManager> folderManager, bool isBrio);
    void setUp();
    void applyAccountRules(const std::optional<QVUserAccount>& account);
    // A per-reachability signal: each new reachability value mapped through `rule` while
    // this object lives, disabled after.
    template <typename Rule>
    StatusSignal perReachability(Rule rule);

    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVPermissionManager> m_kevraPermissionManager;
    std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    std::shared_ptr<QVFolderManager> m_folderManager;
    const bool m_isBrio;
    std::atomic<bool> m_isReachable { true };
    std::atomic<FeatureStatus> m_canComment { FeatureStatus::disabled };
    std::atomic<FeatureStatus> m_canCreateKevra { FeatureStatus::hidden };
    std::atomic<FeatureStatus> m_canDoLiveKevra { FeatureStatus::disabled };
    std::atomic<FeatureStatus> m_canImportKevra { FeatureStatus::hidden };
    std::atomic<FeatureStatus> m_canImportPPT { FeatureStatus::disabled };
    std::atomic<FeatureStatus> m_canMoveKevraBetweenSyncedAndLocal { FeatureStatus::hidden };
    std::atomic<FeatureStatus> m_canUseAnalytics { FeatureStatus::disabled };
    std::atomic<bool> m_isPublicKevrasDisabled { false };
    platform::reactive::ScopedDisposable m_reachabilityBinding;
    platform::reactive::ScopedDisposable m_accountObservation;
};
