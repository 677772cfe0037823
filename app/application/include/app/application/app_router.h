#pragma once

#include <app/accounts/ui/login_router.h>
#include <app/accounts/ui/update_alerts.h>
#include <app/application/open_present_link_controller.h>
#include <app/container/service_key.h>
#include <app/dashboard/shell/create_kevra_router.h>
#include <app/dashboard/shell/split_router.h>
#include <app/editor/host/document_controller.h>
#include <app/editor/host/kevra_document.h>
#include <app/transfer/kvb_import_ui_flow_controller.h>

#include <platform/foundation/url.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/document.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>
#include <vector>

class QVConnectionManagerProtocol;
class QVKevra;
class QVLoginManager;
class QVStyleManagerProtocol;
class QVUpdateManagerProtocol;
class QVURLOpenerProtocol;

// The error a kevra document opens with when the kevra's last sync was aborted; its user
// information holds the kevra under "kevra".
inline constexpr long kQVKevraDocumentErrorSyncAborted = QVKevraDocumentErrorLastSyncAborted;
inline constexpr const char* kQVKevraDocumentErrorKevraKey = kQVKevraDocumentErrorKeyKevra;

// What the router asks of an opened kevra document other than the editor's own.
class QVZUIKevraDocumentProtocol {
public:
    virtual ~QVZUIKevraDocumentProtocol() = default;
    virtual void setZUIDelegate(const std::shared_ptr<QVZUIKevraDocumentDelegate>& delegate) = 0;
    // Switches an open document to the mode a later request asked for.
    virtual void triggerOpenMode(unsigned openMode) = 0;
};

// The main window's content and every open of a kevra, as the application delegate sees them.
class QVAppRouterProtocol {
public:
    virtual ~QVAppRouterProtocol() = default;
    virtual std::shared_ptr<platform::ui::Window> window() const = 0;
    virtual void setWindow(const std::shared_ptr<platform::ui::Window>& window) = 0;
    // Chooses the login screen or the home screen; the completion runs once, on the main queue,
    // once the screen is the one the stored account calls for (or the user signed in).
    virtual void showMainWindowWithCompletion(std::function<void()> completion) = 0;
    virtual void createKevra() = 0;
    virtual void openPresentLink() = 0;
    virtual void showKvbImportDialog() = 0;
    virtual bool importKvbFilesAtURLs(const std::vector<platform::foundation::URL>& urls) = 0;
    // Opens the kevra a link of the service's web site names when the library holds it;
    // false when the link names none it holds.
    virtual bool openKevraNamedByLink(const platform::foundation::URL& link) = 0;
};

// The server id of the kevra a link of the service's web site names: its first path segment
// ("<web host>/<oid>/…", as a kevra's landing and present links have it). None for a link of
// another scheme, host or port, with a user, or whose first segment is not made of letters,
// digits, "-" and "_".
std::optional<std::string> qv_kevraOIDNamedByLink(const platform::foundation::URL& link, const platform::foundation::URL& webHost);

// Owns the content of the main window: the login screen or the home screen, switching on
// sign-in and sign-out, and turns every request to open a kevra into one open of the document
// controller. Its state belongs to the main queue: inputs that arrive on other threads move
// there before they touch the window, a document or the launch completion.
class AppRouter final : public QVAppRouterProtocol,
                        public QVQDLoginRouterDelegate,
                        public QVSplitRouterDelegate,
                        public QDCreateKevraRouterDelegate,
                        public OpenPresentLinkDelegate,
                        public AppUpdateNeededDialogEventHandler,
                        public AppUpdateNotAvailableDialogEventHandler,
                        public KvbImportUIFlowControllerDelegate,
                        public QVZUIKevraDocumentDelegate,
                        public std::enable_shared_from_this<AppRouter> {
public:
    // Sets up the two standing reactions: sign-out shows the login screen; regained
    // connectivity renews the session and refreshes the style catalogue.
    static std::shared_ptr<AppRouter> create(std::shared_ptr<QVDocumentController> documentController,
        std::shared_ptr<KvbImportUIFlowController> kvbImportController, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
        std::shared_ptr<QVUpdateManagerProtocol> updateManager, std::shared_ptr<QVLoginManager> loginManager,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVStyleManagerProtocol> styleManager,
        platform::foundation::URL webHost);
    ~AppRouter() override;

    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }
    void setWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    void showMainWindowWithCompletion(std::function<void()> completion) override;
    void createKevra() override;
    void openPresentLink() override;
    void showKvbImportDialog() override;
    bool importKvbFilesAtURLs(const std::vector<platform::foundation::URL>& urls) override;
    bool openKevraNamedByLink(const platform::foundation::URL& link) override;

    void loginRouterDidLogIn(QVQDLoginRouterProtocol& router) override;
    void splitRouterDidClickCreateKevraButton(QVSplitRouterProtocol& router) override;
    void splitRouterWillOpenParameters(QVSplitRouterProtocol& router, const std::shared_ptr<QVKevra>& kevra,
        const QVShowCanvasParams& parameters) override;
    void didCreateNewKevra(const std::shared_ptr<QVKevra>& kevra) override;
    void didFailToCreateNewKevra() override;
    void openPresentLinkDidCancel(OpenPresentLinkController& controller) override;
    void openPresentLinkDidStartJoiningPresentationFor(OpenPresentLinkController& controller, const std::shared_ptr<const QVKevra>& kevra) override;
    void appUpdateNeededDialogWillCheckForUpdates(AppUpdateNeededDialogController& dialog) override;
    void appUpdateNeededDialogWillOpenKevraForViewing(AppUpdateNeededDialogController& dialog, const std::shared_ptr<QVKevra>& kevra) override;
    void appUpdateNotAvailableDialogWillContactSupport(AppUpdateNotAvailableDialogController& dialog) override;
    void kvbImportWillOpen(KvbImportUIFlowController& controller, const std::shared_ptr<QVKevra>& kevra) override;
    void zuiKevraDocumentDidResolveConflictByOpeningKevra(QVZUIKevraDocument& document, const std::shared_ptr<const QVKevra>& kevra) override;

    // What the router holds now; for the application delegate's checks and for tests.
    const std::shared_ptr<QVQDLoginRouterProtocol>& loginRouter() const { return m_loginRouter; }
    const std::shared_ptr<QVSplitRouterProtocol>& splitRouter() const { return m_splitRouter; }
    const std::shared_ptr<QDCreateKevraRouter>& createKevraRouter() const { return m_createKevraRouter; }
    const std::shared_ptr<OpenPresentLinkController>& openPresentLinkController() const { return m_openPresentLinkController; }

private:
    AppRouter(std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<KvbImportUIFlowController> kvbImportController,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener, std::shared_ptr<QVUpdateManagerProtocol> updateManager,
        std::shared_ptr<QVLoginManager> loginManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVStyleManagerProtocol> styleManager, platform::foundation::URL webHost);
    void setUpStandingReactions();
    // The first screen for the account the login manager holds; `loginNotShown` unless the
    // login screen was shown while the keychain was read.
    void showFirstScreen(std::function<void()> completion, bool loginNotShown);
    // Runs `block` now on the main queue, else on its next turn, while the router lives.
    void onMain(std::function<void(AppRouter&)> block);
    void presentLogin();
    void presentDashboard();
    void openKevra(const std::shared_ptr<const QVKevra>& kevra, const QVShowCanvasParams& parameters);
    void didOpen(const std::shared_ptr<platform::ui::Document>& document, bool alreadyOpen, const std::optional<platform::base::Error>& error,
        unsigned openMode);
    void showCheckForUpdatesNeededAlertWith(const std::shared_ptr<QVKevra>& kevra);

    const std::shared_ptr<QVDocumentController> m_documentController;
    const std::shared_ptr<KvbImportUIFlowController> m_kvbImportController;
    const std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    const std::shared_ptr<QVUpdateManagerProtocol> m_updateManager;
    const std::shared_ptr<QVLoginManager> m_loginManager;
    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVStyleManagerProtocol> m_styleManager;
    const platform::foundation::URL m_webHost;
    std::shared_ptr<QVQDLoginRouterProtocol> m_loginRouter;
    std::shared_ptr<QVSplitRouterProtocol> m_splitRouter;
    std::shared_ptr<OpenPresentLinkController> m_openPresentLinkController;
    std::shared_ptr<QDCreateKevraRouter> m_createKevraRouter;
    std::shared_ptr<platform::ui::Window> m_window;
    // The launch's completion while the keychain is read: what waits for the first screen
    // (files and links opened at launch) must not meet an account that is not in yet.
    std::function<void()> m_pendingLaunchCompletion;
    platform::reactive::CompositeDisposable m_subscriptions;
};

KEVRA_SERVICE_KEY(AppRouter, "AppRouter");
KEVRA_SERVICE_KEY(QVAppRouterProtocol, "QVAppRouterProtocol");
