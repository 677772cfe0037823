#pragma once

#include <app/editor/host/canvas_resource_context.h>
#include <app/editor/host/cef_window.h>
#include <app/editor/host/cef_window_controller.h>
#include <app/editor/host/conflict_manager_protocol.h>
#include <app/editor/host/document_controller.h>
#include <app/editor/host/flash_editor_api.h>
#include <app/editor/host/rest_service.h>
#include <app/editor/host/save_workflow.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_request_utils.h>
#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/presentation_service.h>
#include <app/sharing/ui/present_link_window.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>
#include <platform/ui/document.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVDezavUradezWindowController;

// Which kevras are in a co-edit session, by server id.
class QVCoeditSessionManagerProtocol {
public:
    virtual ~QVCoeditSessionManagerProtocol() = default;
    virtual bool containsID(const std::string& oid) const = 0;
};

// Opens a URL in the user's default web browser; the application hands in its URL opener.
class QVExternalURLOpening {
public:
    virtual ~QVExternalURLOpening() = default;
    virtual bool openURL(const platform::foundation::URL& url) const = 0;
};

// The editor's loading, for analytics.
class QVZUIKevraWindowControllerEventDelegate {
public:
    virtual ~QVZUIKevraWindowControllerEventDelegate() = default;
    virtual void zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) = 0;
    virtual void zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) = 0;
    virtual void zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController& editor, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The document of the window, as its controller needs it: its session, its change count and
// its pending close.
class QVZUIKevraWindowControllerDelegate {
public:
    virtual ~QVZUIKevraWindowControllerDelegate() = default;
    virtual std::shared_ptr<QVNetworkSession> networkSession() const = 0;
    virtual void updateChangeCount(platform::ui::DocumentChange change) = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual void setShutdownAction(unsigned action) = 0;
    virtual void setIsSafeToClose(bool safe) = 0;
    virtual void resumeShutdown() = 0;
    virtual void abortShutdown() = 0;
    virtual void zuiKevraWindowControllerDidResolveConflictByOpeningKevra(QVDezavUradezWindowController& controller,
        const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The hosts and the package an editor page is built from: settings of the system.
struct QVEditorPageSettings {
    QVCanvasHosts hosts;
    std::filesystem::path editorPackage;

    // "https://" and the web host's authority (its port kept).
    std::string webBaseURL() const;
    // From the settings, and the bundle resource "dezavuradez-flash" of type "bundle".
    static QVEditorPageSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// One entry of the browser's cross-origin allow-list.
struct QVCrossOriginEntry {
    std::string sourceOrigin;
    std::string targetProtocol;
    std::string targetDomain;
    bool allowTargetSubdomains = false;
    bool operator==(const QVCrossOriginEntry&) const = default;
};

// The window controller of one open kevra: it loads the service's editor page in its browser
// with the page's request router and environment, is the context of the document's editor
// services, reacts to the page's events and checks the browser's plug-ins. Main thread, but
// for the service context's getters, which the services call on the browser's IO sequence.
class QVDezavUradezWindowController final : public QVCEFWindowController,
                                            public QVCEFClientLifeSpanDelegate,
                                            public QVCEFClientDisplayDelegate,
                                            public QVRESTServiceContextDelegate,
                                            public QVSaveWorkflowDelegate,
                                            public QVConflictManagerDelegate,
                                            public QVPresentLinkWindowEventHandler {
public:
    struct Collaborators {
        std::shared_ptr<QVCEFClient> cefClient;
        std::shared_ptr<QVFontSourceProtocol> fontManager;
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils;
        std::shared_ptr<QVLocalizer> localizer;
        std::vector<std::shared_ptr<QVRESTService>> restServices;
        std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils;
        std::shared_ptr<QVCSRFTokenManager> csrfTokenManager;
        std::shared_ptr<QVCoeditSessionManagerProtocol> coeditSessionManager;
        std::shared_ptr<QVConflictManagerProtocol> conflictManager;
        std::shared_ptr<QVPresentationService> presentationService;
        std::shared_ptr<QVExternalURLOpening> urlOpener;
        std::shared_ptr<QVLoginManagerProtocol> loginManager;
        std::shared_ptr<QVSharingDialogFactory> sharingDialogs;
        QVEditorPageSettings settings;
    };

    // Every collaborator is required.
    static std::shared_ptr<QVDezavUradezWindowController> create(Collaborators collaborators);
    ~QVDezavUradezWindowController() override;

    // 1024 by 700, centred on the main screen's visible size, waiting, its loading view shown.
    static std::shared_ptr<QVZUIKevraWindow> createWindow();
    std::shared_ptr<QVZUIKevraWindow> zuiWindow() const;

    // Opens the editor once the document's content is ready; the kevra must have a local id.
    void openKevraInModeWithAuthKey(const std::shared_ptr<QVKevra>& kevra, unsigned openMode, std::optional<std::string> authKey);
    void showLoadingViewWithProgressSignal(const platform::reactive::Signal<double>& progress);
    platform::foundation::PropertyDictionary currentEnvironment() const;
    void loadDezavUradez();
    void handleJSEvent(const platform::foundation::PropertyDictionary& event);
    void togglePresentMode();

    // The editor's save-needed report: the document's change count, and the save's result.
    void setIsDocumentDirty(bool isDirty);
    // Without a browser view nothing starts and the handler is never called; while the
    // failure alert is up the handler runs at once. Handlers of saves asked for before the
    // end of one save run in order when it ends.
    void forceSaveChangesWithCompletionHandler(std::function<void()> completion);
    void forceSaveChanges();
    void forceSaveChangesWithClosingWindowAfterCompletionHandler(std::function<void()> completion) override;
    void conflictManagerWillProceedWithOpeningKevra(const std::shared_ptr<const QVKevra>& kevra) override;

    // Service events: each handler of the table runs on a later turn of the main queue.
    using ServiceEventHandler = std::function<void(QVDezavUradezWindowController& controller, const QVRESTServiceEvent& event)>;
    using ServiceEventDispatcher = std::map<std::string, std::map<std::string, ServiceEventHandler>>;
    const ServiceEventDispatcher& serviceEventDispatcher() const { return m_serviceEventDispatcher; }
    void updateMediaEntity(const QVKevraDOMMediaEntity& entity);
    void updateOldMediaEntityWithNewEntity(const QVKevraDOMMediaEntity& oldEntity, const QVKevraDOMMediaEntity& newEntity);
    void showPresentLinkDialog();
    void showShareDialog();
    void presentLinkWindowDidStartPresentingKevra(platform::ui::WindowController& window, const std::shared_ptr<const QVKevra>& kevra) override;

    // The entries an editor page adds, in order: https targets only, since a page reading
    // plain-http answers could be fed by anyone on the network.
    std::vector<QVCrossOriginEntry> crossOriginAllowList() const;
    platform::foundation::URL editorPageURL() const;

    // Replaces the kevra shown as a whole value: readers on the IO sequence see the old one or
    // the new one.
    void setKevra(const std::shared_ptr<QVKevra>& kevra);
    std::optional<std::string> authKey() const;
    unsigned openMode() const { return m_openMode; }
    bool hasConnection() const { return m_hasConnection.value(); }
    void setHasConnection(bool hasConnection) { m_hasConnection.setValue(hasConnection); }
    bool isLocalOnlyKevra() const { return m_isLocalOnlyKevra.value(); }

    const std::shared_ptr<QVCanvasResourceContext>& resourceContext() const { return m_resourceContext; }
    const std::shared_ptr<QVFlashEditorAPI>& flashEditorAPI() const { return m_flashEditorAPI; }
    const std::shared_ptr<QVSaveWorkflow>& saveWorkflow() const { return m_saveWorkflow; }
    const std::map<std::string, std::shared_ptr<QVRESTService>>& restServices() const { return m_restServices; }

    std::shared_ptr<QVZUIKevraWindowControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVZUIKevraWindowControllerDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<QVZUIKevraWindowControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVZUIKevraWindowControllerEventDelegate>& delegate) { m_eventDelegate = delegate; }
    std::shared_ptr<QVSaveWorkflowLogger> saveWorkflowLogger() const { return m_saveWorkflowLogger.lock(); }
    void setSaveWorkflowLogger(const std::shared_ptr<QVSaveWorkflowLogger>& logger) { m_saveWorkflowLogger = logger; }

    // The browser's life span.
    void cefClientDidCreateBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    bool cefClientShouldCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientWillCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientWillDestroyBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientDidFindPluginsForBrowserView(QVCEFClient& client, const std::vector<QVPluginRecord>& plugins,
        const QVBrowserView& view) override;
    std::optional<bool> cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient& client,
        const std::optional<platform::foundation::URL>& url, const QVBrowserView& view) override;
    // The browser keeps its own context menu.
    std::optional<bool> cefClientShouldOverrideContextMenu(QVCEFClient& client) override;

    // The first plug-in named "Shockwave Flash" (among other words) of major version above 13.
    static bool hasUsablePlugin(const std::vector<QVPluginRecord>& plugins);

    // The editor services' context.
    std::shared_ptr<QVRESTService> restServiceForName(const std::string& serviceName) override;
    std::optional<std::string> authKeyForServiceTokens() override { return authKey(); }
    bool isGuestKevra() override;
    bool isInCoeditModeForCurrentKevra() override;
    void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent> event) override;
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() override { return m_collaborators.httpRequestUtils; }
    std::shared_ptr<QVKevra> kevra() override { return m_kevra.load(); }

    // The save workflow's events.
    void saveWorkflowDidStartSaving(QVSaveWorkflow& workflow) override;
    void saveWorkflowDidFail(QVSaveWorkflow& workflow) override;
    void saveWorkflowDidComplete(QVSaveWorkflow& workflow) override;
    void saveWorkflowDidResolveFailure(QVSaveWorkflow& workflow, std::uint64_t resolution) override;
    void saveWorkflowDidDiscardChangesAfterTimeout(QVSaveWorkflow& workflow) override;

    explicit QVDezavUradezWindowController(Collaborators collaborators, const std::shared_ptr<QVZUIKevraWindow>& window);

private:
    void setUp();
    void kevraDidChange(const std::shared_ptr<QVKevra>& kevra);
    void didLoadViewer();
    void checkForNewerServerVersion();
    void runAfterSaveBlock();
    static ServiceEventDispatcher makeServiceEventDispatcher();
    void showSharingDialog(QVSharingDialogController::Kind kind);
    void resumeShutdownOnNextTurn();
    // The editor cannot run in this window: an alert on the window, then the window closes.
    void cannotRunEditor(const std::string& reason);

    Collaborators m_collaborators;
    std::map<std::string, std::shared_ptr<QVRESTService>> m_restServices;
    std::atomic<std::shared_ptr<QVKevra>> m_kevra;
    std::atomic<std::shared_ptr<const std::string>> m_authKey;
    std::atomic<unsigned> m_openMode { QVCanvasOpenModeOpen };
    platform::reactive::Property<bool> m_hasConnection { false };
    platform::reactive::Property<bool> m_isLocalOnlyKevra { false };
    std::shared_ptr<QVCanvasResourceContext> m_resourceContext;
    std::shared_ptr<QVFlashEditorAPI> m_flashEditorAPI;
    std::shared_ptr<QVSaveWorkflow> m_saveWorkflow;
    std::weak_ptr<QVZUIKevraWindowControllerDelegate> m_delegate;
    std::weak_ptr<QVZUIKevraWindowControllerEventDelegate> m_eventDelegate;
    std::weak_ptr<QVSaveWorkflowLogger> m_saveWorkflowLogger;
    platform::reactive::CompositeDisposable m_kevraObservation;
    platform::reactive::CompositeDisposable m_editorObservations;
    platform::reactive::Disposable m_progressBinding;
    std::function<void()> m_afterSaveBlock;
    ServiceEventDispatcher m_serviceEventDispatcher;
    // The sharing dialog shown as a sheet, kept until its sheet ends.
    std::shared_ptr<QVSharingDialogController> m_sharingDialog;
    bool m_cannotRun = false;
};
