#pragma once

#include <app/analytics/active_time_tracker.h>
#include <app/analytics/app_delegate_event_delegate.h>
#include <app/analytics/dashboard_event_delegates.h>
#include <app/analytics/log_fields.h>
#include <app/analytics/sync_analytics_hooks.h>

#include <app/accounts/ui/general_preferences_view_controller.h>
#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/permission_manager.h>
#include <app/shell/update_manager_event_delegate.h>
#include <app/sharing/share_view_model.h>
#include <app/transfer/kvb_export_ui_flow_controller.h>
#include <app/transfer/portable_export_ui_flow_controller.h>
#include <app/transfer/kvb_import_ui_flow_controller.h>

#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/values/date_provider.h>

#include <platform/dispatch/lock.h>
#include <platform/reactive/disposable.h>

#include <eventry/activity_info_provider.h>
#include <eventry/json_representable.h>
#include <eventry/kevra_info_provider.h>
#include <eventry/log_environment_provider.h>

#include <any>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <optional>
#include <string>

// The analytics event logger, one for the process: it turns what the areas report into
// analytics lines, serves as every line's environment, and writes each line's JSON text to
// the structured logger on the caller's thread.
class QVOSXEventLogger final : public eventry::MacLogEnvironmentProvider,
                               public eventry::ActivityInfoProvider,
                               public QVGeneralPreferencesViewControllerEventDelegate,
                               public QVUpdateManagerEventDelegate,
                               public QVShareViewModelEventDelegate,
                               public AppDelegateEventDelegate,
                               public QVSidebarViewControllerEventDelegate,
                               public ToolbarEventDelegate,
                               public QVSidebarViewModelEventDelegate,
                               public QVAddToFolderWindowControllerEventDelegate,
                               public QVListViewControllerEventDelegate,
                               public QVDeleteKevraUIFlowEventDelegate,
                               public QVZUIKevraWindowControllerEventDelegate,
                               public QVSaveWorkflowLogger,
                               public QVOnboardingKevraEventDelegate,
                               public KvbImportUIFlowControllerEventDelegate,
                               public QVKvbExportUIFlowControllerEventDelegate,
                               public QVPortableExportUIFlowControllerEventDelegate {
public:
    // Every collaborator is required.
    QVOSXEventLogger(std::shared_ptr<QVStructuredLogger> logger, std::shared_ptr<QVPermissionManager> permissionManager,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVSystemInfoProtocol> systemInfo,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<DateProviderProtocol> dateProvider);
    ~QVOSXEventLogger() override;
    QVOSXEventLogger(const QVOSXEventLogger&) = delete;
    QVOSXEventLogger& operator=(const QVOSXEventLogger&) = delete;

    // --- application delegate (extensions/app_delegate_events.cpp): only opening the
    // preferences is an analytics line.
    void appDelegateDidFinishLaunching() override;
    void appDelegateDidOpenPreferences() override;
    void appDelegateDidOpenHelp() override;
    void appDelegateDidOpenKnowledgeBase() override;
    void appDelegateDidOpenWorkshopAndTraining() override;
    void appDelegateDidOpenSupportPage() override;
    void appDelegateDidOpenArticleWithURL(const platform::foundation::URL& url) override;

    // --- sidebar folder editing (extensions/sidebar_view_controller_events.cpp)
    void sidebarViewControllerDidStartEditingNameForFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewControllerDidCommitEditingNameForFolderWithReason(const void* sender, const std::string& name, const QVFolder& folder,
        long reason) override;
    void sidebarViewControllerDidCancelEditingNameForFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewControllerDidClickCreateFolder(const void* sender) override;
    void sidebarViewControllerDidChooseToDeleteFolder(const void* sender, const QVFolder& folder) override;

    // --- toolbar (extensions/toolbar_events.cpp)
    void toolbarDidClickCreateKevraButton() override;
    void toolbarDidActivateSearchField() override;

    // --- sidebar folder commands (extensions/sidebar_view_model_events.cpp)
    void sidebarViewModelDidSelectFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewModelDidStartCreatingFolderWithName(const void* sender, const std::string& name) override;
    void sidebarViewModelDidFinishCreatingFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewModelDidFailToCreateFolderWithNameError(const void* sender, const std::string& name, const Error& error) override;
    void sidebarViewModelDidStartDeletingFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewModelDidFinishDeletingFolder(const void* sender, const QVFolder& folder) override;
    void sidebarViewModelDidFailToDeleteFolderError(const void* sender, const QVFolder& folder, const Error& error) override;
    void sidebarViewModelDidStartRenamingFolderToNewName(const void* sender, const QVFolder& folder, const std::string& newName) override;
    void sidebarViewModelDidFinishRenamingFolderToNewName(const void* sender, const QVFolder& folder, const std::string& newName) override;
    void sidebarViewModelDidFailToRenameFolderToNewNameError(const void* sender, const QVFolder& folder, const std::string& newName,
        const Error& error) override;

    // --- add-to-folder sheet (extensions/add_to_folder_events.cpp)
    void addToFolderWindowWillAddKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowWillRemoveKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowDidStartAddingKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowDidFinishAddingKevraToFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowDidFailToAddKevraToFolderError(const void* sender, const QVKevra& kevra, const QVFolder& folder,
        const Error& error) override;
    void addToFolderWindowDidStartRemovingKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowDidFinishRemovingKevraFromFolder(const void* sender, const QVKevra& kevra, const QVFolder& folder) override;
    void addToFolderWindowDidFailToRemoveKevraFromFolderError(const void* sender, const QVKevra& kevra, const QVFolder& folder,
        const Error& error) override;

    // --- list (extensions/list_view_controller_events.cpp): none of these is a line.
    void listViewControllerDidClickEditForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidClickCommentForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidClickPresentForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidClickOpenAnalytics(const void* sender) override;
    void listViewControllerDidSelectPresentForKevraFromContextMenu(const void* sender, const QVKevra& kevra, bool fromContextMenu) override;
    void listViewControllerDidInvokeContextMenuForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidOpenPrivacyWindowForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidClosePrivacyWindowForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidOpenPDFExportWindowForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidSelectShareViewLinkForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidOpenCollaboratorsDialogForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidRenameKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidSelectMakeACopyForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidOpenAddToFolderDialogForKevra(const void* sender, const QVKevra& kevra) override;
    void listViewControllerDidClickOpenOnboardingVideoURL(const void* sender, const platform::foundation::URL& url) override;

    // --- delete confirmation (extensions/delete_kevra_flow_events.cpp)
    void deleteKevraUIFlowDidShowDialogForKevra(const void* sender, const QVKevra& kevra) override;
    void deleteKevraUIFlowDidConfirmDeletionForKevra(const void* sender, const QVKevra& kevra) override;
    void deleteKevraUIFlowDidCancelDeletionForKevra(const void* sender, const QVKevra& kevra) override;

    // --- field-list entries of the editor window and the onboarding
    // (extensions/editor_loading_events.cpp, save_workflow_events.cpp, onboarding_events.cpp)
    void zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) override;
    void zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) override;
    void zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) override;
    void logSaveWorkflowDidStartForKevra(const std::shared_ptr<const QVKevra>& kevra) override;
    void logSaveWorkflowDidSucceedForKevra(const std::shared_ptr<const QVKevra>& kevra) override;
    void logSaveWorkflowDidFailForKevra(const std::shared_ptr<const QVKevra>& kevra) override;
    void onboardingKevraDidCloseForKevra(const QVKevra& kevra) override;

    // --- general preferences pane
    void preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController& pane, const std::string& languageCode,
        bool isSystemDefault) override;
    void preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController& pane) override;

    // --- update funnel (extensions/update_manager_events.cpp)
    void updateManagerDidStartManualCheckForUpdates(const void*) override;
    void updateManagerDidStartAutomaticCheckForUpdates(const void*) override;
    void updateManagerDidShowUpToDateAlert(const void*) override;
    void updateManagerDidShowUpdateAlertForVersion(const void*, const std::string&) override;
    void updateManagerDidDismissUpdateAlertForVersionWithResult(const void*, const std::string&, UpdateAlertResult) override;
    void updateManagerDidShowAutoupdateAlertForVersionIsCritical(const void*, const std::string&, bool) override;
    void updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(const void*, const std::string&, bool, UpdateAlertResult) override;
    void updateManagerDidSetAutoupdateInAlertOfKindForVersion(const void*, bool, UpdateAlertKind, const std::string&) override;
    void updateManagerDidStartUpdateProcessForVersion(const void*, const std::string&) override;
    void updateManagerDidStartDownloadingUpdateWithVersionIsDelta(const void*, const std::string&, bool) override;
    void updateManagerDidFinishDownloadingUpdateWithVersion(const void*, const std::string&) override;
    void updateManagerDidFailToDownloadUpdateWithVersionError(const void*, const std::string&, const Error&) override;
    void updateManagerDidStartExtractingUpdateWithVersion(const void*, const std::string&) override;
    void updateManagerDidFinishExtractingUpdateWithVersion(const void*, const std::string&) override;
    void updateManagerDidFailToExtractUpdateWithVersionError(const void*, const std::string&, const Error&) override;
    void updateManagerWillApplyUpdateWithVersion(const void*, const std::string&) override;
    void updateManagerDidFailToApplyUpdateWithVersionError(const void*, const std::string&, const Error&) override;
    void updateManagerDidFinishUpdateProcessForVersion(const void*, const std::string&) override;
    void updateManagerDidFailUpdateProcessForVersionWithError(const void*, const std::string&, const Error&) override;
    void updateManagerDidCancelUpdateProcessForVersion(const void*, const std::string&) override;

    // --- share dialog (extensions/share_view_model_events.cpp)
    void shareViewModelWillChangePrivacyForKevraWithDescriptor(const QVShareViewModel&, unsigned long, const QVKevraDescriptor&) override;
    void shareViewModelWillChangeCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long, const QVKevraDescriptor&) override;
    void shareViewModelDidStartChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long, unsigned long, const QVKevraDescriptor&) override;
    void shareViewModelDidFinishChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel&, unsigned long, unsigned long, const QVKevraDescriptor&) override;
    void shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(const QVShareViewModel&, unsigned long, unsigned long, const QVKevraDescriptor&, const Error&) override;
    void shareViewModelDidCopyShareLinkForKevraDescriptor(const QVShareViewModel&, const QVKevraDescriptor&) override;
    void shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::optional<std::uint64_t>, const QVKevraDescriptor&) override;
    void shareViewModelDidStartAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::optional<std::uint64_t>, const QVKevraDescriptor&) override;
    void shareViewModelDidFinishAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::optional<std::uint64_t>, const QVKevraDescriptor&) override;
    void shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(const QVShareViewModel&, long, const std::string&, std::optional<std::uint64_t>, const QVKevraDescriptor&, const Error&) override;
    void shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidStartRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidFinishRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel&, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidFailToRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptorError(const QVShareViewModel&, long, const std::string&, std::uint64_t, const QVKevraDescriptor&, const Error&) override;
    void shareViewModelWillChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidStartChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel&, long, long, const std::string&, std::uint64_t, const QVKevraDescriptor&) override;
    void shareViewModelDidFailToChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptorError(const QVShareViewModel&, long, long, const std::string&, std::uint64_t, const QVKevraDescriptor&, const Error&) override;

    // --- kvb import and export dialogs (extensions/kvb_import_events.cpp, kvb_export_events.cpp)
    void kvbImportUIFlowDidSelectKvbURL(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL) override;
    void kvbImportUIFlowDidStart(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew) override;
    void kvbImportUIFlowDidFinish(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew) override;
    void kvbImportUIFlowDidFail(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew, const Error& error) override;
    void kvbImportUIFlowDidCancel(KvbImportUIFlowController& controller, const std::optional<std::filesystem::path>& kvbURL) override;
    void kvbImportUIFlowWillShowConflictDialog(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL,
        const std::shared_ptr<QVKevra>& conflictingKevra) override;
    void kvbImportUIFlowDidResolveConflictByOpeningExisting(KvbImportUIFlowController& controller, const std::shared_ptr<QVKevra>& kevra,
        const std::filesystem::path& kvbURL) override;
    void kvbImportUIFlowDidResolveConflictByImportingAsNew(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL) override;
    void kvbExportUIFlowDidSelectDestination(const void* sender, const std::filesystem::path& destination, const QVKevra& kevra) override;
    void kvbExportUIFlowDidStart(const void* sender, const QVKevra& kevra, bool forced) override;
    void kvbExportUIFlowDidFinish(const void* sender, const QVKevra& kevra, bool forced) override;
    void kvbExportUIFlowDidFail(const void* sender, const QVKevra& kevra, bool forced, const Error& error) override;
    void kvbExportUIFlowDidSelectForceSave(const void* sender, const QVKevra& kevra) override;
    void portableExportUIFlowDidSelectPlatforms(const void* sender, const std::vector<unsigned>& platforms, const QVKevra& kevra) override;
    void portableExportUIFlowDidSelectDestination(const void* sender, const std::filesystem::path& destination, const QVKevra& kevra) override;
    void portableExportUIFlowDidStart(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) override;
    void portableExportUIFlowDidFinish(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) override;
    void portableExportUIFlowDidFail(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced,
        const Error& error) override;
    // A new dialog writes nothing.
    void portableExportUIFlowDidLoadDialog(const void* sender, const QVKevra& kevra) override;

    // --- environment of every line, read fresh on each request
    std::string appLanguage() const override;
    std::string appVersion() const override;
    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in "en" and the machine's zone, from the date provider.
    std::string clientDateTime() const override;
    // Never waits: the id is kept in the keychain, which may wait on the user (a keyring's
    // unlock prompt), and lines are built on the main thread too. While it is still read, a
    // line names a stand-in and is written once the id replaces it.
    std::string deviceID() const override;
    eventry::LogField::NetworkStatusValue networkStatus() const override;
    std::optional<std::int64_t> organizationID() const override;
    // "Linux_" and the system's version: the line says which system it truly ran on.
    std::string osVersion() const override;
    std::optional<std::int64_t> userID() const override;

    // False until the connection manager's first value.
    bool isReachable() const { return m_isReachable->load(); }

    // --- kevra info of a line about one kevra
    std::unique_ptr<eventry::KevraInfoProvider> kevraInfoProvider(const QVKevraDescriptor& descriptor) const;

    // --- field-list entries
    // The environment of every field-list entry, made on first use and kept: its account and
    // connection fields follow their sources, its system facts stay as they were then.
    QVLogEntry baseLogEntry() const;
    // Folder id, oid, then with extended info privacy, type, rights and ownership, then the
    // local id; ownership only while somebody is signed in.
    std::vector<QVLogFieldBase> logFields(const QVKevraDescriptor& descriptor, bool withExtendedInfo) const;

    // --- state table of the extensions (funnel ids)
    std::optional<std::any> stateValue(const std::string& domain, const std::string& key) const;
    // No value removes the key; the domain stays, and is made empty when it was not there.
    void setStateValue(const std::optional<std::any>& value, const std::string& domain, const std::string& key);
    // Held around a read and a write that belong together; re-entrant.
    platform::dispatch::RecursiveLock& stateMutex() const { return m_stateMutex; }

    // --- active time
    double getAndResetActiveTimeFor(const std::string& key) override;
    void resetActiveTimeFor(const std::string& key) override;
    void reportActivityFor(const std::string& key) override;
    // Stops and removes the key's tracker on the main queue, after this returns.
    void concludeActiveTimeFor(const std::string& key) override;
    // How a caller starts measuring under a key; nothing in the application does yet.
    void registerActiveTimeTracker(const std::string& key, std::shared_ptr<ActiveTimeTracker> tracker);

    const std::shared_ptr<QVStructuredLogger>& logger() const { return m_logger; }

    // The "errorcode" text of every line and entry: domain, code and a short message of the
    // redacted error. User info may hold response bodies (a sharing answer lists every
    // collaborator's address), cookies or signed URLs, none of which is shipped.
    static std::string errorCodeText(const Error& error);
    // The base entry with `fields` added, then the extended field list of the kevra's
    // descriptor when there is one, handed to the structured logger.
    void writeEntry(std::vector<QVLogFieldBase> fields, const QVKevra* kevra = nullptr) const;

    // The upload funnel's hooks: what the sync manager takes as its event delegate. Held weakly
    // there; they live as long as this logger.
    const std::shared_ptr<QVSyncAnalyticsHooks>& syncAnalyticsHooks() const { return m_syncAnalyticsHooks; }

private:
    void write(const eventry::JSONRepresentable& line) const;
    void stopTrackingActiveTimeFor(const std::string& key);

    const std::shared_ptr<QVStructuredLogger> m_logger;
    const std::shared_ptr<QVPermissionManager> m_permissionManager;
    const std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    const std::shared_ptr<QVSystemInfoProtocol> m_systemInfo;
    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVLocalizer> m_localizer;
    const std::shared_ptr<DateProviderProtocol> m_dateProvider;

    // Written on the connection manager's scheduler, read by lines on any thread.
    const std::shared_ptr<std::atomic<bool>> m_isReachable = std::make_shared<std::atomic<bool>>(false);
    mutable platform::dispatch::RecursiveLock m_stateMutex;
    platform::dispatch::RecursiveLock m_activeTimeTrackersMutex;
    std::map<std::string, std::map<std::string, std::any>> m_state;
    std::map<std::string, std::shared_ptr<ActiveTimeTracker>> m_activeTimeTrackers;
    platform::reactive::Disposable m_reachabilityBinding;
    mutable std::once_flag m_baseLogEntryOnce;
    mutable std::optional<QVLogEntry> m_baseLogEntry;
    mutable platform::reactive::CompositeDisposable m_baseLogEntryBindings;
    // The lines built while the device id was read, in the order written, and the stand-in
    // they name it by (a random UUID of this logger, as a JSON string).
    struct LinesAwaitingDeviceID {
        std::mutex lock;
        std::vector<std::string> texts;
        bool awaiting = false;
        std::string standIn;
    };
    const std::shared_ptr<LinesAwaitingDeviceID> m_awaitingDeviceID;
    const std::shared_ptr<QVSyncAnalyticsHooks> m_syncAnalyticsHooks = std::make_shared<QVSyncAnalyticsHooks>(*this);
};
