/*
 * Decides which top-level screen the application shows, login or home, and opens kevras on behalf
 * of the controllers that report to it. The login and home routers are made on demand, and
 * presenting one drops the other, so at most one of them is held; other methods read that state to
 * learn which screen is up. Reports from delegates mostly go through onMain and end in
 * presentDashboard, createKevra or openKevra, and the result of an opening arrives in didOpen.
 * Callbacks hold the router weakly and do nothing once it is gone. An instance has to come from
 * create, which also installs the subscriptions that last for its lifetime.
 */
#include <app/application/app_router.h>

#include <app/application/service_keys.h>

#include <app/accounts/login_manager.h>
#include <app/container/di_container.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/services/connection_manager.h>
#include <app/library/kevra.h>
#include <app/offline/style_manager_protocol.h>
#include <app/shell/update_manager.h>
#include <app/shell/url_opener.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/scheduler.h>
#include <platform/ui/alert.h>

#include <any>

using platform::base::Error;
using platform::reactive::Scheduler;
using platform::reactive::Unit;

namespace {

// Asks the container for the object registered for T and asserts that there is one, with T's
// service key as the message, so callers use the result without a null check.
template <typename T>
std::shared_ptr<T> resolve()
{
    auto resolved = DIContainer::resolveObjectForType<T>().template as<T>();
    KEVRA_ASSERT(resolved, serviceKey<T>());
    return resolved;
}

// The kevra an aborted-sync refusal names, when it names one.
std::shared_ptr<QVKevra> kevraOfSyncAbortedError(const Error& error)
{
    // Both domain and code must match, since a code has meaning only within its domain. Any other
    // error gives null, which didOpen takes as the sign to show the plain alert.
    if (error.domain() != kQVKevraDocumentErrorDomain || error.code() != kQVKevraDocumentErrorSyncAborted)
        return nullptr;
    auto entry = error.userInfo().find(kQVKevraDocumentErrorKevraKey);
    if (entry == error.userInfo().end())
        return nullptr;
    // The pointer forms of get_if and any_cast give null on a type mismatch instead of throwing,
    // so an entry of an unexpected type ends as null too.
    const auto* any = std::get_if<std::any>(&entry->second);
    if (!any)
        return nullptr;
    // The document holds the kevra it read, which it does not change.
    if (const auto* kevra = std::any_cast<std::shared_ptr<const QVKevra>>(any))
        return *kevra ? (*kevra)->copy() : nullptr;
    // any_cast matches the exact stored type, so a pointer to a const kevra and one to a mutable
    // kevra need separate attempts.
    const auto* kevra = std::any_cast<std::shared_ptr<QVKevra>>(any);
    return kevra ? *kevra : nullptr;
}

// Runs the completion once, whichever path of the first-screen choice reaches it.
class Completion final {
public:
    // An empty function is accepted; the call then does nothing.
    explicit Completion(std::function<void()> block) : m_block(std::move(block)) {}
    void operator()()
    {
        // The member is emptied before the block runs, so a call made from inside the block
        // already finds nothing to run.
        auto block = std::exchange(m_block, nullptr);
        if (block)
            block();
    }

private:
    // Empty once the completion has been taken.
    std::function<void()> m_block;
};

} // namespace

std::shared_ptr<AppRouter> AppRouter::create(std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<KvbImportUIFlowController> kvbImportController, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    std::shared_ptr<QVUpdateManagerProtocol> updateManager, std::shared_ptr<QVLoginManager> loginManager,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVStyleManagerProtocol> styleManager,
    platform::foundation::URL webHost)
{
    // Each collaborator is checked before the router is built, because the methods below
    // dereference them without testing for null.
    KEVRA_ASSERT(documentController, "documentController");
    KEVRA_ASSERT(kvbImportController, "kvbImportController");
    KEVRA_ASSERT(urlOpener, "urlOpener");
    KEVRA_ASSERT(updateManager, "updateManager");
    KEVRA_ASSERT(loginManager, "loginManager");
    KEVRA_ASSERT(connectionManager, "connectionManager");
    KEVRA_ASSERT(styleManager, "styleManager");
    std::shared_ptr<AppRouter> router(new AppRouter(std::move(documentController), std::move(kvbImportController), std::move(urlOpener),
        std::move(updateManager), std::move(loginManager), std::move(connectionManager), std::move(styleManager), std::move(webHost)));
    // This cannot move into the constructor: weak_from_this gives an empty pointer until a
    // shared_ptr owns the object, and the subscriptions would then never find the router.
    router->setUpStandingReactions();
    return router;
}

AppRouter::AppRouter(std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<KvbImportUIFlowController> kvbImportController,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener, std::shared_ptr<QVUpdateManagerProtocol> updateManager,
    std::shared_ptr<QVLoginManager> loginManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVStyleManagerProtocol> styleManager, platform::foundation::URL webHost)
    : m_documentController(std::move(documentController))
    , m_kvbImportController(std::move(kvbImportController))
    , m_urlOpener(std::move(urlOpener))
    , m_updateManager(std::move(updateManager))
    , m_loginManager(std::move(loginManager))
    , m_connectionManager(std::move(connectionManager))
    , m_styleManager(std::move(styleManager))
    , m_webHost(std::move(webHost))
{
}

AppRouter::~AppRouter()
{
    // Ends the standing subscriptions and those added by the launch methods, which are collected
    // in the same place.
    m_subscriptions.dispose();
}

void AppRouter::setUpStandingReactions()
{
    // The router owns these subscriptions, so a strong capture would form a cycle and keep it
    // alive forever.
    std::weak_ptr<AppRouter> weak = weak_from_this();
    // Only a later change to false counts: signing in reaches the router as the login
    // router's report.
    m_subscriptions.add(m_loginManager->isAuthenticated()
                            .signal()
                            .distinctUntilChanged()
                            .skip(1)
                            .filter([](bool authenticated) { return !authenticated; })
                            .deliverOnMainThread()
                            .subscribe([weak](bool) {
                                if (auto self = weak.lock())
                                    self->presentLogin();
                            }));
    // Back online: renew the session, then refresh the styles; a failed renewal shows nothing.
    m_subscriptions.add(m_connectionManager->isReachableSignal()
                            .distinctUntilChanged()
                            .filter([](bool reachable) { return reachable; })
                            .deliverOn(Scheduler::background())
                            .subscribe([weak](bool) {
                                // Reachability can return at a moment when there is nothing to
                                // renew, so the check is made on each return and not once at
                                // set-up.
                                auto self = weak.lock();
                                if (!self || !self->m_loginManager->canReauthenticate())
                                    return;
                                // The style refresh sits in the completion handler, so it starts
                                // only after a renewal that succeeded. The router is looked up
                                // again there because the renewal may outlast it.
                                self->m_loginManager->reauthenticate().subscribe(nullptr, [](const Error&) {}, [weak] {
                                    if (auto self = weak.lock())
                                        self->m_styleManager->updateStyleInformationCommand()->execute().subscribe(nullptr, [](const Error&) {});
                                });
                            }));
}

// Runs the block with the router on the main thread. The reference is valid only for the duration
// of the block, so a block that starts further asynchronous work has to capture a weak pointer for
// it.
void AppRouter::onMain(std::function<void(AppRouter&)> block)
{
    auto main = platform::dispatch::mainQueue();
    // Already on the main queue, the block runs before onMain returns, so a caller there sees its
    // effects at once and the order of events is kept.
    if (main->isCurrent()) {
        block(*this);
        return;
    }
    // From elsewhere the block runs later, and is dropped if the router has been destroyed by
    // then.
    main->async([weak = weak_from_this(), block = std::move(block)] {
        if (auto self = weak.lock())
            block(*self);
    });
}

void AppRouter::setWindow(const std::shared_ptr<platform::ui::Window>& window)
{
    // Stored as well as forwarded: a login or home router made later takes the window from here.
    m_window = window;
    if (m_loginRouter)
        m_loginRouter->setWindow(window);
    if (m_splitRouter)
        m_splitRouter->setWindow(window);
}

void AppRouter::showMainWindowWithCompletion(std::function<void()> completion)
{
    // The account is already known, so the first screen can be chosen directly. No login screen
    // has been shown yet, hence true.
    if (m_loginManager->hasRestoredAccount().value()) {
        showFirstScreen(std::move(completion), true);
        return;
    }
    // The keychain has not answered yet (a keyring may wait for the user to unlock it, for
    // minutes): the login window shows meanwhile, so that the window is never empty and the
    // user may sign in. The first screen is not chosen yet, so the completion waits for the
    // account, or for a sign-in.
    m_pendingLaunchCompletion = std::move(completion);
    // The completion is stored before the login screen appears, so that a sign-in reported from
    // here on finds it in loginRouterDidLogIn.
    presentLogin();
    std::weak_ptr<AppRouter> weak = weak_from_this();
    m_subscriptions.add(m_loginManager->hasRestoredAccount()
                            .signal()
                            .filter([](bool restored) { return restored; })
                            .take(1)
                            .deliverOnMainThread()
                            .subscribe([weak](bool) {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                // Taking the completion out of the member leaves it to one taker.
                                // If the user signed in first, loginRouterDidLogIn has emptied it
                                // and null arrives here; presentDashboard has then also dropped
                                // the login router, which is what the next test looks at.
                                auto completion = std::exchange(self->m_pendingLaunchCompletion, nullptr);
                                // Unless the user signed in meanwhile, which ran the completion.
                                if (self->m_loginRouter)
                                    self->showFirstScreen(std::move(completion), false);
                                else if (completion)
                                    completion();
                            }));
}

// Chooses between three cases: a signed-in user gets the home screen at once, a session that
// cannot be renewed leads to login, and otherwise the choice waits for a reachability check and a
// renewal. The completion runs after the screen is settled, but not at all if the router is
// destroyed while waiting.
void AppRouter::showFirstScreen(std::function<void()> completion, bool loginNotShown)
{
    // Shared, because several callbacks capture it and they must empty the same object. Separate
    // copies would each hold a block of their own and could run it again.
    auto finish = std::make_shared<Completion>(std::move(completion));
    std::weak_ptr<AppRouter> weak = weak_from_this();
    if (m_loginManager->isAuthenticated().value()) {
        presentDashboard();
        (*finish)();
        // The session is renewed the first time the service is reachable; the outcome shows nothing.
        m_subscriptions.add(m_connectionManager->isReachableSignal()
                                .distinctUntilChanged()
                                .filter([](bool reachable) { return reachable; })
                                .take(1)
                                .subscribe([weak](bool) {
                                    // The subscription was made earlier, so the router may be gone
                                    // and the ability to renew may have changed; both are looked
                                    // at now.
                                    auto self = weak.lock();
                                    if (self && self->m_loginManager->canReauthenticate())
                                        self->m_loginManager->reauthenticate().subscribe(nullptr, [](const Error&) {});
                                }));
        return;
    }
    // The login screen already shown stays as it is (what the user typed into it included).
    auto showLogin = [loginNotShown](AppRouter& router) {
        // With false the login screen is already up from showMainWindowWithCompletion, and
        // presenting it again is skipped.
        if (loginNotShown)
            router.presentLogin();
    };
    // Without a session to renew there is no reason to wait for the network.
    if (!m_loginManager->canReauthenticate()) {
        showLogin(*this);
        (*finish)();
        return;
    }
    // The answer comes on the connection manager's own scheduler.
    m_connectionManager->checkReachability([weak, finish, showLogin](bool reachable) {
        auto self = weak.lock();
        if (!self)
            return;
        // The screens and the router's members are touched on the main thread only, so the answer
        // is carried there first.
        self->onMain([reachable, finish, weak, showLogin](AppRouter& router) {
            // Offline no renewal is attempted, and the user sees the login screen without waiting
            // for one to fail.
            if (!reachable) {
                showLogin(router);
                (*finish)();
                return;
            }
            // Exactly one outcome decides the screen: an error leads to login, completion to the
            // home screen. Each handler goes through onMain again, as nothing here fixes the
            // thread on which the renewal reports.
            router.m_loginManager->reauthenticate().subscribe(nullptr,
                [weak, finish, showLogin](const Error&) {
                    if (auto self = weak.lock())
                        self->onMain([finish, showLogin](AppRouter& router) {
                            showLogin(router);
                            (*finish)();
                        });
                },
                [weak, finish] {
                    if (auto self = weak.lock())
                        self->onMain([finish](AppRouter& router) {
                            router.presentDashboard();
                            (*finish)();
                        });
                });
        });
    });
}

// Can be called while the login screen is already up: the existing router is then kept and asked
// to present again. Reached at launch and whenever the user stops being authenticated.
void AppRouter::presentLogin()
{
    if (m_splitRouter) {
        // The home screen is hidden before its router is released, and the empty member afterwards
        // tells createKevra that there is no home screen.
        m_splitRouter->hideHomeScreen();
        m_splitRouter.reset();
    }
    if (!m_loginRouter) {
        m_loginRouter = resolve<QDLoginRouter>();
        // Window and delegate are set before presenting, so the screen has its window and a
        // sign-in can be reported from the start.
        m_loginRouter->setWindow(m_window);
        m_loginRouter->setDelegate(shared_from_this());
    }
    m_loginRouter->presentLoginScreen();
}

// The counterpart of presentLogin. Besides changing the screen it clears the login router, which
// the restored-account callback reads as proof that the user has signed in.
void AppRouter::presentDashboard()
{
    if (m_loginRouter) {
        m_loginRouter->dismissLoginScreen();
        m_loginRouter.reset();
    }
    // Made with the home screen, so the invitations an earlier run left are finished at the
    // sign-in rather than only when a share dialog opens.
    (void)resolve<QVInvitationOutbox>();
    // An existing home router is reused, so a repeated call only presents the screen again.
    if (!m_splitRouter) {
        m_splitRouter = resolve<SplitRouter>();
        m_splitRouter->setWindow(m_window);
        m_splitRouter->setDelegate(shared_from_this());
    }
    m_splitRouter->presentHomeScreen();
}

// Opens by local id and returns before the document is there; the outcome comes to didOpen. A null
// kevra, one without a descriptor and one without a local id are logged and otherwise ignored.
void AppRouter::openKevra(const std::shared_ptr<const QVKevra>& kevra, const QVShowCanvasParams& parameters)
{
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    if (!descriptor || !descriptor->localID()) {
        KevraLog::shared().log("A kevra without a local id cannot be opened", Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__);
        return;
    }
    auto url = QVDocumentController::urlForOpeningKevraWithLocalID(*descriptor->localID(), parameters);
    std::weak_ptr<AppRouter> weak = weak_from_this();
    // The open mode is copied into the callback, because the parameters are a reference that may
    // no longer be valid when it runs.
    m_documentController->openDocumentWithContentsOfURL(url, true,
        [weak, mode = parameters.openMode()](const std::shared_ptr<platform::ui::Document>& document, bool alreadyOpen,
            const std::optional<Error>& error) {
            if (auto self = weak.lock())
                self->didOpen(document, alreadyOpen, error, mode);
        });
}

// Handles the outcome of an opening: reports an error if there is one, then connects the document
// to the router as its delegate.
void AppRouter::didOpen(const std::shared_ptr<platform::ui::Document>& document, bool alreadyOpen, const std::optional<Error>& error,
    unsigned openMode)
{
    if (error) {
        // A refusal that names its kevra gets the dialog offering an update check or viewing, in
        // place of the plain alert. If the error names none, the alert is shown.
        if (auto kevra = kevraOfSyncAbortedError(*error)) {
            showCheckForUpdatesNeededAlertWith(kevra);
            return;
        }
        // Anything else the user is told, rather than seeing nothing happen.
        KevraLog::shared().log("A kevra could not be opened: " + error->description(), Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__);
        auto alert = platform::ui::Alert::create();
        alert->setMessageText(error->description());
        alert->runModal();
    }
    // The error branch falls through to here, so a document delivered along with an error is still
    // connected.
    if (!document)
        return;
    // The concrete class is tried first, and only a document that is not one is tried against the
    // protocol, which has a different delegate setter.
    if (auto editorDocument = std::dynamic_pointer_cast<QVZUIKevraDocument>(document)) {
        editorDocument->setDelegate(shared_from_this());
        // The mode is triggered only on a document that was open before. For a newly opened one
        // the parameters were already part of the URL.
        if (alreadyOpen)
            editorDocument->triggerOpenMode(openMode);
    } else if (auto kevraDocument = dynamic_cast<QVZUIKevraDocumentProtocol*>(document.get())) {
        kevraDocument->setZUIDelegate(shared_from_this());
        if (alreadyOpen)
            kevraDocument->triggerOpenMode(openMode);
    }
}

void AppRouter::showCheckForUpdatesNeededAlertWith(const std::shared_ptr<QVKevra>& kevra)
{
    // The local pointer holds the dialog until runModal returns. The user's choice comes back
    // through the event handler methods below.
    auto dialog = std::make_shared<AppUpdateNeededDialogController>(kevra);
    dialog->setEventHandler(shared_from_this());
    dialog->runModal();
}

void AppRouter::createKevra()
{
    // A held creation router means a creation is under way, so a second request is ignored until
    // didCreateNewKevra or didFailToCreateNewKevra clears it.
    if (m_createKevraRouter)
        return;
    auto createRouter = resolve<QDCreateKevraRouter>();
    createRouter->setDelegate(shared_from_this());
    if (!m_splitRouter) {
        // Not held: a creation that never started must not block the next one.
        return;
    }
    // Held before the creation starts, so that a report arriving during the call clears the right
    // state. The local pointer keeps the router alive in that case.
    m_createKevraRouter = createRouter;
    // Synced kevras are the default. Local-only takes precedence over a folder: with local-only on
    // and a folder selected, the new kevra goes to the local group and the folder is not
    // consulted.
    auto group = QDCreateKevraGroup::syncedKevras();
    if (m_splitRouter->isCreatingAsLocalOnly())
        group = QDCreateKevraGroup::localKevras();
    else if (auto folder = m_splitRouter->selectedFolderUUID())
        group = QDCreateKevraGroup::folder(*folder);
    auto title = qv_localizedStringForKey(*platform::foundation::Bundle::main(), "general.newKevraDefaultTitle", "");
    createRouter->interactor()->createNewKevraWithTitleIn(title, group);
}

void AppRouter::openPresentLink()
{
    // A controller left from an earlier request that has neither been cancelled nor led to joining
    // is started again instead of being replaced.
    if (!m_openPresentLinkController) {
        m_openPresentLinkController = resolve<OpenPresentLinkController>();
        m_openPresentLinkController->setDelegate(shared_from_this());
    }
    // The copy keeps the controller alive through start, since a cancel or join reported during
    // the call resets the member.
    auto controller = m_openPresentLinkController;
    controller->start();
}

void AppRouter::showKvbImportDialog()
{
    // The empty list means that no files have been chosen beforehand. Without a window nothing
    // happens.
    if (m_window)
        m_kvbImportController->startForWindow(m_window, {});
}

bool AppRouter::importKvbFilesAtURLs(const std::vector<platform::foundation::URL>& urls)
{
    // The import needs a window to attach to, so before one is set the request is refused with
    // false.
    if (!m_window)
        return false;
    // Only files are imported: any other URL is dropped, never read as a path.
    std::vector<std::filesystem::path> files;
    for (const auto& url : urls) {
        if (url.isFileURL())
            files.push_back(url.path());
    }
    return m_kvbImportController->startForWindow(m_window, files);
}

// Gives the first path segment of a link that points at the web host, or nothing if the link fails
// a check. Scheme, host and port must agree with the web host, and a link carrying a user or
// password is turned down.
std::optional<std::string> qv_kevraOIDNamedByLink(const platform::foundation::URL& link, const platform::foundation::URL& webHost)
{
    auto lower = [](std::optional<std::string> text) {
        // tolower is defined only for values of unsigned char and EOF, so the characters are taken
        // as unsigned to keep bytes above 127 in range.
        if (text)
            std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const auto scheme = lower(link.scheme());
    // The link must use the same scheme as the web host, not merely one of the two: an http link
    // is rejected when the host is https.
    if (!scheme || (*scheme != "https" && *scheme != "http") || scheme != lower(webHost.scheme()))
        return std::nullopt;
    // A missing host is tested on its own, as two absent hosts would compare equal.
    if (!link.host() || lower(link.host()) != lower(webHost.host()) || link.port() != webHost.port() || link.user() || link.password())
        return std::nullopt;
    // The encoded form is used so that an escaped slash cannot act as a separator. Its percent
    // sign then fails the character check below.
    const auto& path = link.percentEncodedPath();
    if (path.size() < 2 || path.front() != '/')
        return std::nullopt;
    // For "/abc-1/edit" the next slash is at 6, so five characters from 1 give "abc-1". For
    // "/abc-1" find returns npos, and substr cuts the huge count at the end of the string. For
    // "//x" the count is 0.
    auto oid = path.substr(1, path.find('/', 1) - 1);
    const bool wellFormed = std::all_of(oid.begin(), oid.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
    // all_of is true for an empty range, so the empty segment needs its own test.
    if (oid.empty() || !wellFormed)
        return std::nullopt;
    return oid;
}

// True means that the link named a kevra in the library and an opening was requested, not that the
// opening succeeded. With false the caller can still handle the link in another way.
bool AppRouter::openKevraNamedByLink(const platform::foundation::URL& link)
{
    auto oid = qv_kevraOIDNamedByLink(link, m_webHost);
    if (!oid)
        return false;
    auto library = DIContainer::resolveObjectForType<QVKevraManagerProtocol>().as<QVKevraManagerProtocol>();
    auto kevra = library ? library->kevraForOID(*oid) : nullptr;
    if (!kevra)
        return false;
    openKevra(kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeOpen));
    return true;
}

void AppRouter::loginRouterDidLogIn(QVQDLoginRouterProtocol&)
{
    // The home screen is presented first, so the launch completion runs with it in place. If the
    // account had already been restored, the member is empty and only the screen changes.
    onMain([](AppRouter& router) {
        router.presentDashboard();
        // Signed in before the keychain answered: the home screen is the first screen.
        if (auto completion = std::exchange(router.m_pendingLaunchCompletion, nullptr))
            completion();
    });
}

void AppRouter::splitRouterDidClickCreateKevraButton(QVSplitRouterProtocol&)
{
    onMain([](AppRouter& router) { router.createKevra(); });
}

void AppRouter::splitRouterWillOpenParameters(QVSplitRouterProtocol&, const std::shared_ptr<QVKevra>& kevra, const QVShowCanvasParams& parameters)
{
    // Both arguments are captured by value, since the block may run after this method has
    // returned.
    onMain([kevra, parameters](AppRouter& router) { router.openKevra(kevra, parameters); });
}

void AppRouter::didCreateNewKevra(const std::shared_ptr<QVKevra>& kevra)
{
    onMain([kevra](AppRouter& router) {
        // Cleared before opening, so a new creation can start even if this opening fails.
        router.m_createKevraRouter.reset();
        router.openKevra(kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeJustCreated));
    });
}

void AppRouter::didFailToCreateNewKevra()
{
    // Clears the mark of a running creation; otherwise createKevra would go on ignoring requests.
    onMain([](AppRouter& router) { router.m_createKevraRouter.reset(); });
}

void AppRouter::openPresentLinkDidCancel(OpenPresentLinkController&)
{
    onMain([](AppRouter& router) { router.m_openPresentLinkController.reset(); });
}

void AppRouter::openPresentLinkDidStartJoiningPresentationFor(OpenPresentLinkController&, const std::shared_ptr<const QVKevra>& kevra)
{
    onMain([kevra](AppRouter& router) {
        // The controller has done its work, so the next openPresentLink makes a new one.
        router.m_openPresentLinkController.reset();
        router.openKevra(kevra, QVShowCanvasParams::paramsForFollowingPresentation());
    });
}

void AppRouter::appUpdateNeededDialogWillCheckForUpdates(AppUpdateNeededDialogController&)
{
    std::weak_ptr<AppRouter> weak = weak_from_this();
    m_updateManager->checkForUpdatesInBackgroundWithHandler(false, [weak](UpdateManagerCheckResult result) {
        // Only the absence of an update gets a dialog here; any other result ends without one.
        if (result != UpdateManagerCheckResultNoUpdateFound)
            return;
        if (auto self = weak.lock())
            self->onMain([](AppRouter& router) {
                // Built inside the block, so that the dialog is created and run on the main
                // thread. The router becomes its event handler for the support choice.
                auto dialog = std::make_shared<AppUpdateNotAvailableDialogController>();
                dialog->setEventHandler(router.shared_from_this());
                dialog->runModal();
            });
    });
}

void AppRouter::appUpdateNeededDialogWillOpenKevraForViewing(AppUpdateNeededDialogController&, const std::shared_ptr<QVKevra>& kevra)
{
    // Opening in view mode is the dialog's other way on, for the kevra whose opening was refused.
    onMain([kevra](AppRouter& router) { router.openKevra(kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeView)); });
}

void AppRouter::appUpdateNotAvailableDialogWillContactSupport(AppUpdateNotAvailableDialogController&)
{
    m_urlOpener->openKevraWebPage(kQVKevraWebPageKevraDesktopLearnCenter);
}

void AppRouter::kvbImportWillOpen(KvbImportUIFlowController&, const std::shared_ptr<QVKevra>& kevra)
{
    onMain([kevra](AppRouter& router) { router.openKevra(kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeOpen)); });
}

void AppRouter::zuiKevraDocumentDidResolveConflictByOpeningKevra(QVZUIKevraDocument&, const std::shared_ptr<const QVKevra>& kevra)
{
    onMain([kevra](AppRouter& router) { router.openKevra(kevra, QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeOpen)); });
}
