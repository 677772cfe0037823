/*
 * Runs the editor for a kevra in its window: loads the page, supplies its environment and
 * services, and leads saving and closing. create makes the window and wires the delegates,
 * openKevraInModeWithAuthKey stores mode, key and kevra and then loads the page, and didLoadViewer
 * starts the observers once the page reports itself. Events from the page and the services meet in
 * handleServiceEvent, which picks a handler by category and name and runs it on a later turn of
 * the main queue. Commands to the page go through m_flashEditorAPI, which is held only between the
 * browser's creation and its destruction. Saves go through m_saveWorkflow, whose callbacks run the
 * waiting completion and tell the document to resume or abort its shutdown.
 */
#include <app/editor/host/dezavuradez_window_controller.h>

#include <app/editor/host/rest_service_event.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/browser/cef_origin_whitelist.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/uuid.h>
#include <platform/ui/alert.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/screen.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pf = platform::foundation;
namespace ui = platform::ui;
using PlatformLogLevel = platform::base::LogLevel;

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*pf::Bundle::main(), key, "");
}

// Following someone else's show counts as presenting; the plain view mode does not, and
// currentEnvironment adds it where it matters.
bool isPresentingMode(unsigned mode) { return mode == QVCanvasOpenModePresent || mode == QVCanvasOpenModeFollow; }

// Runs the alert or panel an event carries as a sheet of `window`, answering through the
// event's completion handler.
template <typename Event, typename SheetOf>
void beginSheetOfEvent(const QVRESTServiceEvent& e, const std::shared_ptr<ui::Window>& window, SheetOf sheetOf)
{
    // An event of another class, or a missing window, shows nothing, and the completion handler is
    // then not called.
    auto event = dynamic_cast<const Event*>(&e);
    if (!event || !window)
        return;
    // An absent handler becomes an empty function, which is tested before the call, so a sheet may
    // be shown without anyone waiting for its answer.
    auto completion = event->completionHandler().value_or(nullptr);
    sheetOf(*event)->beginSheetModalForWindow(window, [completion](long response) {
        if (completion)
            completion(response);
    });
}

} // namespace

// --- QVEditorPageSettings

std::string QVEditorPageSettings::webBaseURL() const
{
    // A WEB token takes precedence over webHost. No slash is put at the end; editorPageURL adds
    // its own.
    auto web = hosts.tokens.find("WEB");
    return "https://" + (web != hosts.tokens.end() ? web->second : hosts.webHost);
}

QVEditorPageSettings QVEditorPageSettings::fromDefaults(const pf::UserDefaults& defaults)
{
    QVEditorPageSettings settings;
    settings.hosts = QVCanvasHosts::fromDefaults(defaults);
    // Without the main bundle or the resource, editorPackage keeps its initial value.
    if (auto bundle = pf::Bundle::main())
        if (auto package = bundle->pathForResource("dezavuradez-flash", "bundle"))
            settings.editorPackage = *package;
    return settings;
}

// --- QVDezavUradezWindowController

QVDezavUradezWindowController::QVDezavUradezWindowController(Collaborators collaborators, const std::shared_ptr<QVZUIKevraWindow>& window)
    : QVCEFWindowController(collaborators.cefClient, window)
    , m_collaborators(std::move(collaborators))
{
    // Reads the member because the parameter has been moved from; the base class took cefClient
    // before that, as bases are initialised ahead of members. sharingDialogs is not asserted here,
    // since showSharingDialog can do without it.
    const auto& c = m_collaborators;
    KEVRA_ASSERT(c.fontManager, "fontManager");
    KEVRA_ASSERT(c.kevraStorageUtils, "kevraStorageUtils");
    KEVRA_ASSERT(c.localizer, "localizer");
    KEVRA_ASSERT(c.httpRequestUtils, "httpRequestUtils");
    KEVRA_ASSERT(c.csrfTokenManager, "csrfTokenManager");
    KEVRA_ASSERT(c.coeditSessionManager, "coeditSessionManager");
    KEVRA_ASSERT(c.conflictManager, "conflictManager");
    KEVRA_ASSERT(c.presentationService, "presentationService");
    KEVRA_ASSERT(c.urlOpener, "urlOpener");
    KEVRA_ASSERT(c.loginManager, "loginManager");
}

QVDezavUradezWindowController::~QVDezavUradezWindowController()
{
    // The subscriptions are ended by hand so that none of them outlives the controller.
    m_kevraObservation.dispose();
    m_editorObservations.dispose();
    m_progressBinding.dispose();
}

std::shared_ptr<QVDezavUradezWindowController> QVDezavUradezWindowController::create(Collaborators collaborators)
{
    // The save workflow's sheets are built from these interfaces.
    QVRegisterProgressSheetInterfaces();
    auto controller = std::make_shared<QVDezavUradezWindowController>(std::move(collaborators), createWindow());
    // attach and setUp both use shared_from_this, so they have to wait until make_shared has
    // returned.
    controller->attach();
    controller->setUp();
    return controller;
}

void QVDezavUradezWindowController::setUp()
{
    auto self = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    for (const auto& service : m_collaborators.restServices) {
        KEVRA_ASSERT(service, "restServices");
        // The name is the key: of two services with the same name the later one is found by
        // restServiceForName. crossOriginAllowList also uses these names as hosts.
        m_restServices[service->serviceName()] = service;
        service->setContextDelegate(self);
    }
    setLifeSpanDelegate(self);
    setDisplayDelegate(self);
    m_saveWorkflow = QVSaveWorkflow::create();
    m_saveWorkflow->setDelegate(self);
    // The handlers take the controller as an argument instead of capturing it, so the table it
    // owns holds no reference back to it.
    m_serviceEventDispatcher = makeServiceEventDispatcher();
    // The page still reports its events through the binding: they take the service events'
    // road, so they run in order with the services' own.
    std::weak_ptr<QVDezavUradezWindowController> weak = self;
    // The controller holds the client and the client holds this handler; a strong capture would
    // close the circle and keep both alive.
    m_collaborators.cefClient->setJSEventHandler([weak](const pf::PropertyDictionary& event) {
        if (auto controller = weak.lock())
            controller->handleServiceEvent(std::make_shared<QVRESTInteropServiceEventHandleJSEvent>(event));
    });
}

std::shared_ptr<QVZUIKevraWindow> QVDezavUradezWindowController::createWindow()
{
    ui::Size visible;
    if (auto screen = ui::Screen::mainScreen())
        visible = screen->visibleFrame().size;
    // Half of 1024 and half of 700 are taken from the middle of the visible size: 1920 by 1080
    // gives the origin 448, 190.
    auto window = QVZUIKevraWindow::initWithContentRect({ visible.width / 2 - 512, visible.height / 2 - 350, 1024, 700 });
    // Set before the loading view is built, so its bar starts out indeterminate.
    window->setWaiting(true);
    window->showLoadingView();
    return window;
}

std::shared_ptr<QVZUIKevraWindow> QVDezavUradezWindowController::zuiWindow() const
{
    // The static cast holds because the constructor accepts only a QVZUIKevraWindow; a window put
    // in its place would have to be one too.
    return std::static_pointer_cast<QVZUIKevraWindow>(const_cast<QVDezavUradezWindowController*>(this)->window());
}

void QVDezavUradezWindowController::setKevra(const std::shared_ptr<QVKevra>& kevra)
{
    // Null is ignored and the present kevra stays.
    if (!kevra)
        return;
    // Stored first, so that observers woken by kevraDidChange already read the new kevra.
    m_kevra.store(kevra);
    kevraDidChange(kevra);
}

std::optional<std::string> QVDezavUradezWindowController::authKey() const
{
    // A null pointer means that there is no key; an empty string would still count as one.
    auto key = m_authKey.load();
    return key ? std::optional<std::string>(*key) : std::nullopt;
}

void QVDezavUradezWindowController::kevraDidChange(const std::shared_ptr<QVKevra>& kevra)
{
    auto descriptor = kevra->descriptor();
    if (auto window = zuiWindow())
        window->setTitle(descriptor && descriptor->title() ? *descriptor->title() : std::string());
    // A kevra without an oid is local only whatever its privacy says, and so is one without a
    // descriptor. The is_local entry of currentEnvironment is narrower: it looks at the privacy
    // alone.
    m_isLocalOnlyKevra.setValue(!descriptor || descriptor->privacy() == QVKevraPrivacyLocal || !descriptor->oid());
}

void QVDezavUradezWindowController::showLoadingViewWithProgressSignal(const platform::reactive::Signal<double>& progress)
{
    auto window = zuiWindow();
    // From here on the bar shows a measured value instead of plain activity.
    window->setWaiting(false);
    std::weak_ptr<QVZUIKevraWindow> weakWindow = window;
    // The earlier signal is let go first, or two sources would drive the same bar.
    m_progressBinding.dispose();
    // Delivered on the main thread because setProgress touches views. The weak window lets the
    // signal outlive the window.
    m_progressBinding = progress.deliverOnMainThread().subscribe([weakWindow](const double& value) {
        if (auto window = weakWindow.lock())
            window->setProgress(value);
    });
}

void QVDezavUradezWindowController::openKevraInModeWithAuthKey(const std::shared_ptr<QVKevra>& kevra, unsigned openMode,
    std::optional<std::string> authKey)
{
    // The caller must bring a descriptor with a local ID. loadDezavUradez asks for more: it also
    // asserts a storage ID once the schema version has matched.
    KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->localID(), "kevra.descriptor.localID");
    // Key and mode are stored before loading, since isGuestKevra and currentEnvironment read them
    // while the page's context is built.
    m_authKey.store(authKey ? std::make_shared<const std::string>(*authKey) : nullptr);
    m_openMode = openMode;
    // The controller works on a copy, so it does not share the caller's object.
    setKevra(kevra->copy());
    // The session has to be in place before loadDezavUradez hands httpRequestUtils to the resource
    // context.
    if (auto document = delegate())
        m_collaborators.httpRequestUtils->setNetworkSession(document->networkSession());
    zuiWindow()->hideLoadingView();
    loadDezavUradez();
    if (auto events = eventDelegate())
        events->zuiEditorDidStartLoadingForKevra(*this, this->kevra());
}

pf::PropertyDictionary QVDezavUradezWindowController::currentEnvironment() const
{
    auto self = const_cast<QVDezavUradezWindowController*>(this);
    auto kevra = m_kevra.load();
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    std::string userID;
    // A guest gets a fresh random ID on each call, so two environments built for the same guest
    // differ in user_id. Otherwise the account's number is used, or "0" when nobody is signed in.
    if (self->isGuestKevra()) {
        userID = pf::uuidString();
    } else {
        auto account = m_collaborators.loginManager->userAccount().value();
        userID = std::to_string(account ? account->userID() : 0);
    }
    // Keeps the first two characters in lower case: "en-US" becomes "en" and "PT" becomes "pt".
    // The lambda takes unsigned char because tolower is undefined for negative values.
    auto language = m_collaborators.localizer->languageCode().substr(0, 2);
    std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Read once, so that full_screen and default_mode describe the same mode. In view mode they
    // differ on purpose: default_mode is "present" while full_screen is false. Note also the
    // types: full_screen is a boolean, but is_local and connection_state are the strings "true"
    // and "false".
    const unsigned mode = m_openMode;
    return {
        { "kevra_id", pf::PropertyValue(descriptor && descriptor->storageID() ? *descriptor->storageID() : std::string()) },
        { "user_id", pf::PropertyValue(userID) },
        { "csrf_token", pf::PropertyValue(m_collaborators.csrfTokenManager->currentCSRFToken()) },
        { "full_screen", pf::PropertyValue(isPresentingMode(mode)) },
        { "default_mode", pf::PropertyValue(isPresentingMode(mode) || mode == QVCanvasOpenModeView ? "present" : "edit") },
        { "language", pf::PropertyValue(language) },
        { "is_local", pf::PropertyValue(descriptor && descriptor->privacy() == QVKevraPrivacyLocal ? "true" : "false") },
        { "connection_state", pf::PropertyValue(hasConnection() ? "true" : "false") },
    };
}

pf::URL QVDezavUradezWindowController::editorPageURL() const
{
    auto kevra = m_kevra.load();
    // The storage ID becomes the first part of the path: "abc" leads to
    // /abc/edit/dezavuradez.html.
    KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->storageID(), "kevra.descriptor.storageID");
    auto url = pf::URL::parse(m_collaborators.settings.webBaseURL() + "/" + *kevra->descriptor()->storageID() + "/edit/dezavuradez.html");
    KEVRA_ASSERT(url, "editor page URL");
    return *url;
}

std::vector<QVCrossOriginEntry> QVDezavUradezWindowController::crossOriginAllowList() const
{
    const auto& hosts = m_collaborators.settings.hosts;
    auto token = [&](const char* name) {
        auto found = hosts.tokens.find(name);
        return found != hosts.tokens.end() ? found->second : std::string();
    };
    const auto origin = m_collaborators.settings.webBaseURL();
    std::vector<QVCrossOriginEntry> entries {
        { origin, "https", token("CDN"), false },
        { origin, "https", hosts.videoSiteDomain, true },
        { origin, "https", token("DELIVERY"), true },
        { origin, "https", token("UPLOAD"), true },
    };
    // The service's name serves as the host the page calls over https. The last field is false, so
    // only that exact host matches and not its subdomains.
    for (const auto& [name, service] : m_restServices)
        entries.push_back({ origin, "https", name, false });
    return entries;
}

void QVDezavUradezWindowController::loadDezavUradez()
{
    auto kevra = m_kevra.load();
    KEVRA_ASSERT(kevra && kevra->descriptor(), "self.kevra");
    // Comes before the page is loaded, so the window already covers the screen meanwhile. The
    // focus call inside togglePresentMode has no browser yet; the keyboard is given when the
    // browser's view arrives.
    if (isPresentingMode(m_openMode))
        togglePresentMode();
    // A kevra of another edition cannot be edited here; the window says so and closes
    // rather than ending the program.
    if (kevra->descriptor()->xmlSchemaVersion() != std::optional<std::string>(kQVKevraXMLSchemaVersionZUI)) {
        // A descriptor without a schema version ends here too, because an empty optional differs
        // from one that holds a value.
        cannotRunEditor("the kevra's schema version is not that of this editor");
        return;
    }
    auto storageID = kevra->descriptor()->storageID();
    KEVRA_ASSERT(storageID, "kevra.descriptor.storageID");
    auto media = m_collaborators.kevraStorageUtils->mediaStorageUtilsWithStorageID(*storageID);
    auto self = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // Built before the browser, so that the page's first requests find it. The environment is
    // computed at this moment: a later change of mode or token is not in this copy, and changes of
    // connection or locality reach the page through the observers of didLoadViewer.
    m_resourceContext = std::make_shared<QVCanvasResourceContext>(m_collaborators.settings.editorPackage, m_collaborators.fontManager,
        m_collaborators.httpRequestUtils, media, currentEnvironment(), m_restServices, m_collaborators.settings.hosts);
    m_resourceContext->setContextDelegate(self);
    setResourceLoadDelegate(m_resourceContext);
    auto url = editorPageURL();
    // The entries are registered ahead of the browser's creation, so they already hold for the
    // page's first request to another host.
    for (const auto& entry : crossOriginAllowList())
        CefAddCrossOriginWhitelistEntry(entry.sourceOrigin, entry.targetProtocol, entry.targetDomain, entry.allowTargetSubdomains);
    createBrowserWithURLIsWindowless(url, false);
}

void QVDezavUradezWindowController::togglePresentMode()
{
    zuiWindow()->togglePresentMode();
    // The keyboard goes back to the page after the window's style and frame have changed.
    setFocusToBrowser();
}

void QVDezavUradezWindowController::handleJSEvent(const pf::PropertyDictionary& event)
{
    // An event without a name, or with one that is not a string, is dropped without a log entry.
    auto found = event.find("eventName");
    const std::string* name = found != event.end() ? found->second.string() : nullptr;
    if (!name)
        return;
    // The order of the branches matters: didLeaveShowMode in a presenting window has to be caught
    // before the shared branch below, which would only toggle the mode and leave the window open.
    // didToggleFullscreen is the platform's own full screen, apart from present mode.
    if (*name == "didToggleFullscreen") {
        zuiWindow()->toggleFullScreen(nullptr);
    } else if (*name == "didLeaveShowMode" && isPresentingMode(m_openMode)) {
        // A window opened to present is the show itself: when the show ends the user is back
        // where they started it, and the window goes.
        if (zuiWindow()->isInPresentMode())
            togglePresentMode();
        if (auto window = this->window(); window && !window->isClosed())
            window->performClose(nullptr);
    } else if (*name == "didEnterShowMode" || *name == "didLeaveShowMode") {
        // The toggle goes by the window's present state and not by the event's name, so entering
        // and leaving are expected to alternate.
        togglePresentMode();
    } else if (*name == "didLoadViewer") {
        if (auto events = eventDelegate())
            events->zuiEditorDidFinishLoadingForKevra(*this, kevra());
        didLoadViewer();
    } else if (*name == "didFailToLoad") {
        if (auto events = eventDelegate())
            events->zuiEditorDidFailToLoadForKevra(*this, kevra());
    }
}

void QVDezavUradezWindowController::didLoadViewer()
{
    // A page that loads again observes afresh, not twice.
    m_editorObservations.dispose();
    // A new collection is needed, so that the subscriptions below are not added to one that has
    // been disposed of.
    m_editorObservations = platform::reactive::CompositeDisposable();
    std::weak_ptr<QVDezavUradezWindowController> weak = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // distinctUntilChanged holds back repeats: setKevra sets this value each time, but the page is
    // told only when it turns.
    m_editorObservations.add(m_isLocalOnlyKevra.signal().distinctUntilChanged().subscribe([weak](const bool& isLocal) {
        if (auto self = weak.lock(); self && self->m_flashEditorAPI)
            self->m_flashEditorAPI->setKevraIsLocal(isLocal);
    }));
    // The page hears of each change of connection. Beyond that, losing the connection shows the
    // offline sidebar only during coediting, and gaining it asks the server for a newer version
    // only if the kevra has an oid.
    m_editorObservations.add(m_hasConnection.signal().distinctUntilChanged().subscribe([weak](const bool& connected) {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->m_flashEditorAPI)
            self->m_flashEditorAPI->setHasConnection(connected);
        auto kevra = self->kevra();
        auto oid = kevra && kevra->descriptor() ? kevra->descriptor()->oid() : std::nullopt;
        if (!connected && self->isInCoeditModeForCurrentKevra()) {
            if (self->m_flashEditorAPI)
                self->m_flashEditorAPI->setOfflineSidebarVisible(true);
        } else if (connected && oid) {
            self->checkForNewerServerVersion();
        }
    }));
}

// The caller must have made sure of a kevra, its descriptor and its oid; they are used here
// without a test.
void QVDezavUradezWindowController::checkForNewerServerVersion()
{
    auto kevra = this->kevra();
    auto oid = kevra->descriptor()->oid();
    std::weak_ptr<QVDezavUradezWindowController> weak = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // Kept with the other observations, so that a page loading again or the controller's end also
    // drops a pending answer.
    m_editorObservations.add(m_collaborators.presentationService->getRemoteKevraWithOID(*oid).subscribe(
        [weak](const QVRemoteKevraMeta& remote) {
            auto self = weak.lock();
            // The kevra is fetched again, because it may have been replaced while the request was
            // under way.
            auto kevra = self ? self->kevra() : nullptr;
            if (!kevra || !kevra->descriptor())
                return;
            const auto descriptor = *kevra->descriptor();
            // A conflict needs changes on both sides. Remote version 7 against local 5 shows the
            // sidebar only if the local checksum also differs from the last synced one; with equal
            // checksums nothing local is at stake. A failed request is ignored.
            if (remote.currentVersion() > descriptor.currentVersion() && descriptor.checksum() != descriptor.lastSyncedChecksum()
                && self->m_flashEditorAPI)
                self->m_flashEditorAPI->setConflictSidebarVisible(true);
        },
        [](const auto&) {}));
}

void QVDezavUradezWindowController::cannotRunEditor(const std::string& reason)
{
    platform::base::logMessage(PlatformLogLevel::Error, "editor cannot run: " + reason);
    // Several causes may report in turn, such as the schema check and the plugin check. Each
    // reason is logged, but only the first one shows a sheet.
    if (m_cannotRun)
        return;
    m_cannotRun = true;
    auto window = zuiWindow();
    auto alert = ui::Alert::create();
    alert->setMessageText(localized("editor.alert[cannotRun].title"));
    alert->setInformativeText(localized("editor.alert[cannotRun].message"));
    alert->addButtonWithTitle(localized("editor.alert[cannotRun].button"));
    std::weak_ptr<QVDezavUradezWindowController> weak = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    alert->beginSheetModalForWindow(window, [weak](long) {
        auto self = weak.lock();
        if (!self)
            return;
        // Nothing of the editor is left to save: the page never ran.
        if (auto document = self->delegate())
            document->setIsSafeToClose(true);
        // True forces the close, unlike closeBrowser, so the page cannot hold it up. There is no
        // browser here if the schema check stopped the load before one was asked for.
        if (auto browser = self->browser())
            browser->GetHost()->CloseBrowser(true);
        if (auto window = self->window())
            window->close();
    });
}

// --- the browser's life span

void QVDezavUradezWindowController::cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView& view)
{
    // The proxy has stored the view by now, so this passes only for the controller's own browser
    // and not for another one of the same client.
    if (!view || view != browserView())
        return;
    std::weak_ptr<QVDezavUradezWindowController> weak = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // The API turns its calls into script text and sends it through this function. The capture is
    // weak because the controller owns the API.
    m_flashEditorAPI = QVFlashEditorAPI::initWithJSCall([weak](const std::string& code) {
        if (auto self = weak.lock())
            self->executeJavaScript(code);
    });
}

void QVDezavUradezWindowController::cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView& view)
{
    // Works because the proxy clears browserView() only after this call.
    if (view && view == browserView())
        m_flashEditorAPI.reset();
}

bool QVDezavUradezWindowController::cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&)
{
    // Marked before the browser closes the window, so that the document does not hold up that
    // second close.
    if (auto document = delegate())
        document->setIsSafeToClose(true);
    // The browser goes on with its own close, which closes the window again.
    return false;
}

// Called from windowShouldClose, which then refuses the close, so whatever follows has to be
// started here. Unsaved changes start the save workflow, and its completion resumes the document's
// shutdown; without them the page is told and the browser closed directly.
void QVDezavUradezWindowController::cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&)
{
    auto document = delegate();
    if (document && document->hasUnsavedChanges()) {
        // The window's own close has no close test before it to say what follows the save, as a
        // quit or a sign-out has; without one the saved window would stay open.
        auto kevraDocument = std::dynamic_pointer_cast<QVKevraDocument>(document);
        // An action already chosen, such as that of a quit, is kept. A document that is no
        // QVKevraDocument cannot be asked and gets the close action as well.
        if (!kevraDocument || kevraDocument->shutdownAction() == QVShutdownActionNone)
            document->setShutdownAction(QVShutdownActionCloseWindow);
        forceSaveChanges();
        return;
    }
    // The page is told while it can still run script, that is, before the browser is asked to
    // close.
    if (m_flashEditorAPI)
        m_flashEditorAPI->closeEditor();
    closeBrowser();
}

// One fitting record is enough. Records lacking a name or version, or holding something other than
// strings there, are passed over.
bool QVDezavUradezWindowController::hasUsablePlugin(const std::vector<QVPluginRecord>& plugins)
{
    for (const auto& plugin : plugins) {
        auto name = plugin.find("name");
        auto version = plugin.find("version");
        if (name == plugin.end() || version == plugin.end() || !name->second.string() || !version->second.string())
            continue;
        if (name->second.string()->find("Shockwave Flash") == std::string::npos)
            continue;
        const auto& text = *version->second.string();
        auto major = text.substr(0, text.find('.'));
        long value = 0;
        auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
        if (error == std::errc() && end != major.data() && value > 13)
            return true;
    }
    return false;
}

void QVDezavUradezWindowController::cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>& plugins,
    const QVBrowserView&)
{
    // An empty list has no usable plugin either and ends the same way.
    if (!hasUsablePlugin(plugins))
        cannotRunEditor("cannot load Flash plugin");
}

std::optional<bool> QVDezavUradezWindowController::cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient&,
    const std::optional<pf::URL>& url, const QVBrowserView&)
{
    platform::base::logMessage(PlatformLogLevel::Warning, "opening unknown URL in browser: " + (url ? url->absoluteString() : std::string("(null)")));
    // Only web pages leave the editor: another scheme could start any program of the system.
    if (url && (url->scheme() == std::optional<std::string>("https") || url->scheme() == std::optional<std::string>("http")))
        m_collaborators.urlOpener->openURL(*url);
    // No popup is opened within the editor in either case; an address that passed the test above
    // has gone to the URL opener instead.
    return false;
}

std::optional<bool> QVDezavUradezWindowController::cefClientShouldOverrideContextMenu(QVCEFClient&)
{
    return false;
}

// --- the editor services' context

std::shared_ptr<QVRESTService> QVDezavUradezWindowController::restServiceForName(const std::string& serviceName)
{
    // An empty name is the caller's mistake and asserts, whereas an unknown name is an ordinary
    // case and gives null.
    KEVRA_ASSERT(!serviceName.empty(), "serviceName");
    auto found = m_restServices.find(serviceName);
    return found != m_restServices.end() ? found->second : nullptr;
}

bool QVDezavUradezWindowController::isGuestKevra()
{
    // Both conditions are needed: a key in any other mode does not make a guest, nor does
    // following without a key.
    return m_openMode == QVCanvasOpenModeFollow && m_authKey.load() != nullptr;
}

bool QVDezavUradezWindowController::isInCoeditModeForCurrentKevra()
{
    auto kevra = m_kevra.load();
    auto oid = kevra && kevra->descriptor() ? kevra->descriptor()->oid() : std::nullopt;
    // A kevra without an oid cannot be in a session, so the answer is false without asking the
    // manager.
    return oid && m_collaborators.coeditSessionManager->containsID(*oid);
}

// Builds the two-level table of category, event name and handler that handleServiceEvent searches.
// A new kind of event needs an entry here, or it will be logged as not handled.
QVDezavUradezWindowController::ServiceEventDispatcher QVDezavUradezWindowController::makeServiceEventDispatcher()
{
    using C = QVDezavUradezWindowController;
    using E = QVRESTServiceEvent;
    // The event classes are fixed by their names, so the casts below cannot fail for an
    // event the services built; a foreign one with a known name is dropped.
    return {
        { QVRESTDialogEvent::kCategoryName,
            {
                { QVRESTDialogEventShowDialog::kEventName,
                    [](C& c, const E& e) {
                        // The dialog brings its own window, so it is begun directly instead of
                        // through beginSheetOfEvent, which serves alerts and panels.
                        if (auto event = dynamic_cast<const QVRESTDialogEventShowDialog*>(&e))
                            if (auto window = c.window())
                                window->beginSheet(event->window(), event->completionHandler().value_or(nullptr));
                    } },
                { QVRESTDialogEventShowAlert::kEventName,
                    [](C& c, const E& e) { beginSheetOfEvent<QVRESTDialogEventShowAlert>(e, c.window(), [](const auto& ev) { return ev.alert(); }); } },
                { QVRESTDialogEventShowFilePanel::kEventName,
                    [](C& c, const E& e) { beginSheetOfEvent<QVRESTDialogEventShowFilePanel>(e, c.window(), [](const auto& ev) { return ev.panel(); }); } },
            } },
        { QVRESTInteropServiceEvent::kCategoryName,
            {
                { QVRESTInteropServiceEventSetIsDocumentDirty::kEventName,
                    [](C& c, const E& e) {
                        if (auto event = dynamic_cast<const QVRESTInteropServiceEventSetIsDocumentDirty*>(&e))
                            c.setIsDocumentDirty(event->isDirty());
                    } },
                { QVRESTInteropServiceEventResolveConflictBySavingACopy::kEventName,
                    [](C& c, const E&) {
                        // The three conflict handlers do nothing without a kevra. They pass the
                        // controller along, which implements
                        // conflictManagerWillProceedWithOpeningKevra.
                        if (auto kevra = c.kevra())
                            c.m_collaborators.conflictManager->saveACopyOfKevra(kevra, std::dynamic_pointer_cast<C>(c.shared_from_this()));
                    } },
                { QVRESTInteropServiceEventResolveConflictByDiscardingChanges::kEventName,
                    [](C& c, const E&) {
                        if (auto kevra = c.kevra())
                            c.m_collaborators.conflictManager->discardMyChangesOfKevra(kevra, std::dynamic_pointer_cast<C>(c.shared_from_this()));
                    } },
                { QVRESTInteropServiceEventResolveConflictByKeepingLocalVersion::kEventName,
                    [](C& c, const E&) {
                        if (auto kevra = c.kevra())
                            c.m_collaborators.conflictManager->keepMyVersionOfKevra(kevra, std::dynamic_pointer_cast<C>(c.shared_from_this()));
                    } },
                { QVRESTInteropServiceEventShowPresentLinkDialog::kEventName, [](C& c, const E&) { c.showPresentLinkDialog(); } },
                { QVRESTInteropServiceEventShowShareDialog::kEventName, [](C& c, const E&) { c.showShareDialog(); } },
                { QVRESTInteropServiceEventHandleJSEvent::kEventName,
                    [](C& c, const E& e) {
                        if (auto event = dynamic_cast<const QVRESTInteropServiceEventHandleJSEvent*>(&e))
                            c.handleJSEvent(event->jsEvent());
                    } },
            } },
        { QVRESTStorageServiceEvent::kCategoryName,
            {
                { QVRESTStorageServiceEventUpdateMediaEntity::kEventName,
                    [](C& c, const E& e) {
                        if (auto event = dynamic_cast<const QVRESTStorageServiceEventUpdateMediaEntity*>(&e))
                            c.updateOldMediaEntityWithNewEntity(event->oldEntity(), event->newEntity());
                    } },
            } },
    };
}

void QVDezavUradezWindowController::handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent> event)
{
    if (!event)
        return;
    // The search runs on the caller's thread and only the handler moves to the main queue, so the
    // table must stay unchanged once setUp has filled it.
    const ServiceEventHandler* handler = nullptr;
    if (auto category = m_serviceEventDispatcher.find(event->categoryName()); category != m_serviceEventDispatcher.end())
        if (auto found = category->second.find(event->eventName()); found != category->second.end())
            handler = &found->second;
    if (!handler) {
        // An unknown event is recorded with both of its names and then dropped; the sender is not
        // told.
        logError(event->categoryName() + ":" + event->eventName() + " is not handled in QVDezavUradezWindowController",
            { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
            { { KevraLogUserInfoKey::additionalInfo,
                pf::PropertyValue(pf::PropertyDictionary {
                    { "categoryName", pf::PropertyValue(event->categoryName()) }, { "eventName", pf::PropertyValue(event->eventName()) } }) } });
        return;
    }
    // The closure copies the handler and shares the event, so neither depends on the table or the
    // sender by the time it runs. The weak reference lets events still queued when the controller
    // goes fall away.
    std::weak_ptr<QVDezavUradezWindowController> weak = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // Always a later turn of the main queue, also from the main thread, so events run in the
    // order handed over and never inside the service's own call.
    platform::dispatch::mainQueue()->async([weak, event, run = *handler] {
        if (auto self = weak.lock())
            run(*self, *event);
    });
}

void QVDezavUradezWindowController::updateMediaEntity(const QVKevraDOMMediaEntity& entity)
{
    if (m_flashEditorAPI)
        m_flashEditorAPI->updateMediaEntity(entity);
}

void QVDezavUradezWindowController::updateOldMediaEntityWithNewEntity(const QVKevraDOMMediaEntity&, const QVKevraDOMMediaEntity& newEntity)
{
    // Only the new entity goes to the page; the old one is not used.
    updateMediaEntity(newEntity);
}

void QVDezavUradezWindowController::showPresentLinkDialog() { showSharingDialog(QVSharingDialogController::Kind::presentLink); }

void QVDezavUradezWindowController::showShareDialog() { showSharingDialog(QVSharingDialogController::Kind::share); }

void QVDezavUradezWindowController::showSharingDialog(QVSharingDialogController::Kind kind)
{
    // The factory is optional, and without it the request to show a dialog does nothing.
    auto factory = m_collaborators.sharingDialogs;
    auto kevra = this->kevra();
    if (!factory || !kevra)
        return;
    // The dashboard may already show this very dialog for this kevra: bring it forward.
    if (auto main = factory->mainWindow())
        if (auto sheet = main->attachedSheet())
            if (auto shown = std::dynamic_pointer_cast<QVSharingDialogController>(sheet->windowController()))
                if (shown->dialogKind() == kind && shown->dialogKevra() && shown->dialogKevra()->isSameKevra(kevra)) {
                    main->makeKeyAndOrderFront(nullptr);
                    return;
                }
    auto self = std::static_pointer_cast<QVDezavUradezWindowController>(shared_from_this());
    // Only the present-link dialog is given this controller, which can then start the presentation
    // in its page when presentLinkWindowDidStartPresentingKevra is called.
    auto dialog = kind == QVSharingDialogController::Kind::presentLink ? factory->makePresentLinkWindowController(kevra, self)
                                                                       : factory->makeShareWindowController(kevra, false, true);
    auto window = this->window();
    if (!dialog || !window)
        return;
    // Keeps the dialog's controller alive for as long as its sheet is up.
    m_sharingDialog = dialog;
    std::weak_ptr<QVDezavUradezWindowController> weak = self;
    std::weak_ptr<QVSharingDialogController> shownDialog = dialog;
    window->beginSheet(dialog->dialogWindow(), [weak, shownDialog](long) {
        // Released only if it is still the same dialog: when the sheet of an earlier one ends
        // late, the one that has since taken its place must stay.
        if (auto self = weak.lock(); self && self->m_sharingDialog == shownDialog.lock())
            self->m_sharingDialog.reset();
    });
}

void QVDezavUradezWindowController::presentLinkWindowDidStartPresentingKevra(ui::WindowController&, const std::shared_ptr<const QVKevra>&)
{
    if (m_flashEditorAPI)
        m_flashEditorAPI->startRemotePresentation();
}

void QVDezavUradezWindowController::conflictManagerWillProceedWithOpeningKevra(const std::shared_ptr<const QVKevra>& kevra)
{
    if (auto document = delegate())
        document->zuiKevraWindowControllerDidResolveConflictByOpeningKevra(*this, kevra);
}

// --- saving

void QVDezavUradezWindowController::setIsDocumentDirty(bool isDirty)
{
    auto document = delegate();
    if (!document)
        return;
    // The page's dirty flag is also the answer to a save. After save() a false flag clears the
    // change count, hasUnsavedChanges turns false and the workflow is told of success; a true flag
    // reports failure. The document is asked after the update, because its count and not the flag
    // decides.
    document->updateChangeCount(isDirty ? ui::DocumentChange::Done : ui::DocumentChange::Cleared);
    m_saveWorkflow->reportSaveResult(!document->hasUnsavedChanges());
}

void QVDezavUradezWindowController::forceSaveChangesWithCompletionHandler(std::function<void()> completion)
{
    // With no browser view there is no page to save from, and the completion is not called.
    if (!browserView())
        return;
    // A workflow that has already failed is not started again; the completion runs at once so that
    // its caller can go on.
    if (m_saveWorkflow->state() == QVSaveWorkflow::State::failed) {
        if (completion)
            completion();
        return;
    }
    if (completion) {
        // Completions that are still waiting are chained, not replaced: A, then B, then C run in
        // that order when the save ends. The old block is moved into the new one before the
        // assignment overwrites it.
        if (m_afterSaveBlock)
            m_afterSaveBlock = [first = std::move(m_afterSaveBlock), then = std::move(completion)] {
                first();
                then();
            };
        else
            m_afterSaveBlock = std::move(completion);
    }
    forceSaveChanges();
}

void QVDezavUradezWindowController::forceSaveChanges()
{
    // Without the API the page could not be told to save, so the workflow is not started.
    if (m_flashEditorAPI)
        m_saveWorkflow->startForWindow(window());
}

void QVDezavUradezWindowController::forceSaveChangesWithClosingWindowAfterCompletionHandler(std::function<void()> completion)
{
    // Set before the save begins, because a quick result may already resume the shutdown, which
    // needs to know that the window is to close.
    if (auto document = delegate())
        document->setShutdownAction(QVShutdownActionCloseWindow);
    forceSaveChangesWithCompletionHandler(std::move(completion));
}

void QVDezavUradezWindowController::runAfterSaveBlock()
{
    // Cleared first: the block may force another save.
    auto block = std::move(m_afterSaveBlock);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly;
    // otherwise the old block might be found there and run again.
    m_afterSaveBlock = nullptr;
    if (block)
        block();
}

// Lets the workflow's callback return before the document goes on with its shutdown, which may
// close the window. The document is held weakly and may be gone by then.
void QVDezavUradezWindowController::resumeShutdownOnNextTurn()
{
    std::weak_ptr<QVZUIKevraWindowControllerDelegate> weak = delegate();
    platform::dispatch::mainQueue()->async([weak] {
        if (auto document = weak.lock())
            document->resumeShutdown();
    });
}

void QVDezavUradezWindowController::saveWorkflowDidStartSaving(QVSaveWorkflow&)
{
    // The page does the saving. Its answer comes back as a SetIsDocumentDirty event and reaches
    // the workflow through setIsDocumentDirty.
    if (m_flashEditorAPI)
        m_flashEditorAPI->save();
    if (auto logger = saveWorkflowLogger())
        logger->logSaveWorkflowDidStartForKevra(kevra());
}

void QVDezavUradezWindowController::saveWorkflowDidComplete(QVSaveWorkflow&)
{
    // The waiting completion runs before the shutdown goes on, while the window is still there for
    // it.
    runAfterSaveBlock();
    if (auto document = delegate())
        document->resumeShutdown();
    if (auto logger = saveWorkflowLogger())
        logger->logSaveWorkflowDidSucceedForKevra(kevra());
}

void QVDezavUradezWindowController::saveWorkflowDidFail(QVSaveWorkflow&)
{
    // The completion runs after a failure too, so it must not be taken as proof of a save. The
    // shutdown is not resumed here; it waits for the choice handled in
    // saveWorkflowDidResolveFailure.
    runAfterSaveBlock();
    if (auto logger = saveWorkflowLogger())
        logger->logSaveWorkflowDidFailForKevra(kevra());
}

void QVDezavUradezWindowController::saveWorkflowDidResolveFailure(QVSaveWorkflow&, std::uint64_t resolution)
{
    auto document = delegate();
    if (!document)
        return;
    switch (static_cast<QVSaveWorkflow::FailureResolution>(resolution)) {
    case QVSaveWorkflow::FailureResolution::retry: break;
    case QVSaveWorkflow::FailureResolution::resumeEditing:
        // The document is marked as changed again and the pending close or quit is called off, so
        // the user can go on working.
        document->updateChangeCount(ui::DocumentChange::Done);
        document->abortShutdown();
        break;
    case QVSaveWorkflow::FailureResolution::discardChanges:
        // Cleared before the shutdown resumes: a close that still found unsaved changes would
        // start another save in cefClientWillCloseBrowserView.
        document->updateChangeCount(ui::DocumentChange::Cleared);
        resumeShutdownOnNextTurn();
        break;
    }
}

void QVDezavUradezWindowController::saveWorkflowDidDiscardChangesAfterTimeout(QVSaveWorkflow&)
{
    if (auto document = delegate()) {
        document->updateChangeCount(ui::DocumentChange::Cleared);
        // Only queued here, so the completion called below still runs before the shutdown goes on,
        // the same order as after a successful save.
        resumeShutdownOnNextTurn();
    }
    runAfterSaveBlock();
}
