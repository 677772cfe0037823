/*
 * Takes the application through launch and then answers its menus, its opened files and links, and
 * what open documents ask about signing out. The will-finish step sets up logging, builds the
 * service graph and injects it into the delegate; the did-finish step relies on those services to
 * show the main window and bind the menu items. Requests that need the window wait on one flag,
 * which the router's completion sets. Menu state comes from reactive signals whose subscriptions
 * live in one bag until the delegate is destroyed. Menu actions arrive as strings and mostly go on
 * to the router, the command factory or the URL opener.
 */
#include <app/application/app_delegate.h>

#include <app/accounts/login_manager.h>
#include <app/accounts/ui/feedback_window_controller.h>
#include <app/accounts/ui/preferences_window_controller.h>
#include <app/analytics/app_delegate_event_delegate.h>
#include <app/application/app_dependencies.h>
#include <app/application/app_router.h>
#include <app/container/di_container.h>
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/shell/template_update_controller.h>
#include <app/editor/host/kevra_document.h>
#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/environment/version_tracker.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/ui/palette.h>
#include <app/shell/application.h>
#include <app/shell/diagnostic_logging.h>
#include <app/shell/features.h>
#include <app/shell/kind.h>
#include <app/shell/log_descriptor.h>
#include <app/shell/qd5_uninstaller.h>
#include <app/shell/update_manager.h>
#include <app/shell/url_event_dispatcher.h>
#include <app/shell/url_opener.h>
#include <app/foundation/services/feedback_service.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/reactive/operators/combine.h>
#include <platform/ui/notification_center.h>

#include <map>

namespace ui = platform::ui;
using platform::base::Error;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// The platform keeps a window's frame under this prefix and the autosave name.
std::string savedFrameKey(const std::string& name)
{
    // For the autosave name "a.mainWindow" the key is "NSWindow Frame a.mainWindow". The launch
    // code removes the signed-out frame under this key, so the prefix has to match the one the
    // platform saves with.
    return "NSWindow Frame " + name;
}

// Saved window frames in the user defaults, as the platform keeps them.
class UserDefaultsFrameStore final : public ui::WindowFrameStore {
public:
    explicit UserDefaultsFrameStore(std::shared_ptr<platform::foundation::UserDefaults> defaults) : m_defaults(std::move(defaults)) {}
    std::optional<std::string> frameString(const std::string& key) override
    {
        // An empty saved string counts as no frame at all, so the caller sees one case for both.
        auto value = m_defaults->stringForKey(key);
        if (!value || value->empty())
            return std::nullopt;
        return value;
    }
    // The defaults take the value first and the key second, the reverse of this method's own
    // parameters.
    void setFrameString(const std::string& key, const std::string& value) override { m_defaults->setObjectForKey(value, key); }
    // Once the frame rests: one write of the settings file, which also takes the home screen's
    // frame, kept in memory while the window moved.
    void flush() override
    {
        // A failed write is logged and goes no further, since flush() has no result to hand back.
        if (auto written = m_defaults->synchronize(); !written)
            platform::base::logMessage(
                platform::base::LogLevel::Error, "The window frame was not written: " + written.error().description());
    }

private:
    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
};

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, "");
}

// What an open kevra document asks of the application object and of this delegate.
class DelegateDocumentApplication final : public QVKevraDocumentApplication {
public:
    // Held weakly because the registered document class keeps this object through its factory; a
    // strong pointer would keep the delegate alive along with it.
    explicit DelegateDocumentApplication(std::weak_ptr<QVAppDelegate> delegate) : m_delegate(std::move(delegate)) {}

    bool isHandlingTerminate() const override
    {
        // An application object of another class fails the cast and counts as not terminating.
        auto application = std::dynamic_pointer_cast<QVApplication>(ui::Application::shared());
        return application && application->isHandlingTerminateRequest();
    }
    void terminate() override { ui::Application::shared()->terminate(); }
    void continueLogout() override
    {
        // Once the delegate is gone, a document's request to go on with the sign-out does nothing.
        if (auto delegate = m_delegate.lock())
            delegate->continueLogout();
    }
    void abortLogout() override
    {
        if (auto delegate = m_delegate.lock())
            delegate->abortLogout();
    }

private:
    std::weak_ptr<QVAppDelegate> m_delegate;
};

// Resolves a service by its string key and asserts that it is there as a T. The container must
// already have its dependencies, and the key goes into the assertion so that a failure names the
// registration concerned.
template <typename T>
std::shared_ptr<T> resolvedForKey(const std::string& key)
{
    auto resolved = DIContainer::resolveObjectForKey(key).as<T>();
    KEVRA_ASSERT(resolved, key);
    return resolved;
}

// The kevra document class, made with the graph's services: each document resolves its own
// window controller and network session, and the storage adapter its URL asks for.
void registerKevraDocumentClass(std::shared_ptr<QVKevraDocumentApplication> application)
{
    // The factory keeps `application` by value, so one adapter object serves the documents made
    // here. The network session and the connection manager are resolved as the services are put
    // together, while the storage adapter and the window controller are handed over as functions
    // that resolve when called.
    QVZUIKevraDocument::registerDocumentClass([application] {
        QVZUIKevraDocument::Services services;
        // A function because the choice depends on the document: true resolves the guest adapter,
        // false the persisted one.
        services.storageAdapter = [](bool isGuest) -> std::shared_ptr<QVKevraStorageAdapter> {
            if (isGuest)
                return resolvedForKey<QVGuestKevraStorageAdapter>("guestKevraStorageAdapter");
            return resolvedForKey<QVPersistedKevraStorageAdapter>("persistedKevraStorageAdapter");
        };
        services.windowController = [] { return resolvedForKey<QVDezavUradezWindowController>("dezavUradezWindowController"); };
        services.networkSession = resolvedForKey<QVNetworkSession>("QVZUIKevraDocument.networkSession");
        services.connectionManager = resolvedForKey<QVConnectionManagerProtocol>("QVZUIKevraDocument.connectionManager");
        services.application = application;
        return services;
    });
}

// Runs a command whose result nobody waits for. A null command is skipped, and the empty error
// handler takes a failure without passing it on.
void executeIgnoringOutcome(const std::shared_ptr<QVListCommandFactoryProtocol::UnitCommand>& command)
{
    if (command)
        command->execute().subscribe(nullptr, [](const Error&) {});
}

} // namespace

// Maps the property names the container injects to the delegate's setters. The names must agree
// with injectedProperties(), so a new dependency needs an entry in both.
const PropertySetterTable<QVAppDelegate>& PropertySetters<QVAppDelegate>::table()
{
    // Built at the first call and shared from then on, so the returned reference stays valid.
    static const PropertySetterTable<QVAppDelegate> setters {
        { "appRouter", &QVAppDelegate::setAppRouter },
        { "preferencesWindowController", &QVAppDelegate::setPreferencesWindowController },
        { "connectionManager", &QVAppDelegate::setConnectionManager },
        { "loginManager", &QVAppDelegate::setLoginManager },
        { "updateManager", &QVAppDelegate::setUpdateManager },
        { "systemInfo", &QVAppDelegate::setSystemInfo },
        { "urlEventDispatcher", &QVAppDelegate::setUrlEventDispatcher },
        { "listCommandFactory", &QVAppDelegate::setListCommandFactory },
        { "features", &QVAppDelegate::setFeatures },
        { "templateUpdateController", &QVAppDelegate::setTemplateUpdateController },
        { "templateUpdateScheduler", &QVAppDelegate::setTemplateUpdateScheduler },
        { "urlOpener", &QVAppDelegate::setUrlOpener },
        { "logDescriptor", &QVAppDelegate::setLogDescriptor },
        { "eventDelegate", &QVAppDelegate::setEventDelegate },
        { "feedbackService", &QVAppDelegate::setFeedbackService },
        { "vo5Uninstaller", &QVAppDelegate::setVo5Uninstaller },
    };
    return setters;
}

// The names applicationWillFinishLaunching passes to the container for injection. They hold the
// same sixteen names as the setter table.
const std::vector<std::string>& QVAppDelegate::injectedProperties()
{
    static const std::vector<std::string> properties { "appRouter", "preferencesWindowController", "connectionManager", "loginManager",
        "updateManager", "systemInfo", "urlEventDispatcher", "listCommandFactory", "features", "templateUpdateController",
        "templateUpdateScheduler", "urlOpener", "logDescriptor", "eventDelegate", "feedbackService", "vo5Uninstaller" };
    return properties;
}

// The four hook names are the ones hookPoint() is asked for further down, so renaming one means
// changing both places. The factory is just stored here; the graph is built when launching begins.
QVAppDelegate::QVAppDelegate(DependenciesFactory makeDependencies)
    : QVHookable("QVAppDelegate", { "applicationDidFinishLaunching", "didReceiveSystemRequestToOpenKvbFilesAtPaths", "didSelectImportKvbFromMenu",
          "didSelectCreateKevraFromMenu" })
    , m_makeDependencies(std::move(makeDependencies))
{
    // An empty factory is replaced by the application's own dependencies, so the launch code can
    // call it without a test.
    if (!m_makeDependencies)
        m_makeDependencies = [] { return std::make_shared<QVAppDependencies>(); };
}

// Ends the subscriptions, then takes the sheet observers out of the notification centre, which is
// shared and would otherwise keep their blocks.
QVAppDelegate::~QVAppDelegate()
{
    m_bindings.dispose();
    auto centre = platform::reactive::NotificationCenter::defaultCenter();
    for (auto token : m_sheetObservers)
        centre->removeObserver(token);
}

// Restoring, autosaving and removing the frame share this name, so it must come out the same for
// all three. A bundle identifier "a.b" gives "a.b.mainWindow"; with no identifier it is
// ".mainWindow".
std::string QVAppDelegate::mainWindowName() const
{
    return platform::foundation::Bundle::main()->bundleIdentifier().value_or("") + ".mainWindow";
}

// Created on first use, so the order in which sheet tracking and menu binding ask for it does not
// matter. It replays one value and starts with false: combineLatest emits nothing until each input
// has a value, so without that start the menus would wait for the first sheet.
std::shared_ptr<platform::reactive::ReplaySubject<bool>> QVAppDelegate::modalSheetVisibleSubject()
{
    if (!m_modalSheetVisibleSubject) {
        m_modalSheetVisibleSubject = platform::reactive::ReplaySubject<bool>::create(1);
        m_modalSheetVisibleSubject->sendNext(false);
    }
    return m_modalSheetVisibleSubject;
}

void QVAppDelegate::setupLogger()
{
    m_fileLogger = qv_setupDiagnosticLogging(*LeveledLog::shared());
}

// The order matters here. Logging comes first so that building the graph can be logged, the
// container gets the graph before anything is injected from it, and the code after the injection
// uses the injected members.
void QVAppDelegate::applicationWillFinishLaunching(const ui::Notification&)
{
    auto defaults = platform::foundation::UserDefaults::standard();
    // On macOS this default keeps AppKit from adding its own full-screen item to the menus.
    defaults->setBoolForKey(false, "NSFullScreenMenuItemEverywhere");
    setupLogger();
    // The delegate keeps the graph in a member besides handing it to the container.
    m_appDependencies = m_makeDependencies();
    DIContainer::setDependencies(m_appDependencies);
    DIContainer::injectPropertiesFor(injectedProperties(), *this);
    // Both editions open their kevras in the one kevra document class; before it is known no
    // kevra URL opens.
    registerKevraDocumentClass(std::make_shared<DelegateDocumentApplication>(std::static_pointer_cast<QVAppDelegate>(shared_from_this())));
    if (qv_isBrio()) {
        // The dispatcher is an injected property, so this can run only after the injection above.
        KEVRA_ASSERT(m_urlEventDispatcher, "self.urlEventDispatcher");
        m_urlEventDispatcher->registerForURLEvents();
    }
    // Has to be in place before applicationDidFinishLaunching asks the window for its saved frame.
    ui::Window::setFrameStore(std::make_shared<UserDefaultsFrameStore>(defaults));
    // Signed out, the login screen starts at the interface's own frame. While the keychain is
    // still read (a keyring may wait for the user to unlock it) nobody knows yet, and the frame
    // stays for the account that may be there.
    auto manager = std::dynamic_pointer_cast<QVLoginManager>(m_loginManager);
    // A login manager that is not a QVLoginManager has no restoring phase to wait for and counts
    // as known. With a QVLoginManager still restoring, `known` is false and the frame stays;
    // restored and signed out, the frame is removed; restored and signed in, it stays.
    const bool known = !manager || manager->hasRestoredAccount().value();
    if (known && !m_loginManager->isAuthenticated().value())
        defaults->removeObjectForKey(savedFrameKey(mainWindowName()));
}

// Prepares the window before the router shows it, then binds the menus and reports the launch
// last. The router, the update manager, the login manager and the system information are used
// without a test, so they must have been injected.
void QVAppDelegate::applicationDidFinishLaunching(const ui::Notification&)
{
    // Lives until the method returns, so the hook point spans the whole launch step.
    platform::base::HookScope hook(hookPoint("applicationDidFinishLaunching"));
    auto crashReporter = QVCrashReporter::sharedInstance();
    // The device id is kept in the keychain, which may wait on the user (a keyring's unlock
    // prompt): it is read away from the main thread, whose first window shows meanwhile.
    platform::dispatch::globalQueue()->async([crashReporter, systemInfo = m_systemInfo] {
        // The block holds its own copies of the two pointers and not the delegate, so it can
        // finish whatever becomes of the delegate.
        crashReporter->setupCrashManagerWithDeviceID(systemInfo->deviceID());
    });
    QVDiagnosticLog::addLogger(crashReporter);

    auto window = mainWindow();
    if (window) {
        window->setIdentifier("mainWindow");
        // The saved frame is applied before the autosave name is set. If the signed-out frame was
        // removed earlier, the store returns nothing and the window has no saved frame to take.
        window->setFrameUsingName(mainWindowName());
        window->setFrameAutosaveName(mainWindowName());
    }
    if (auto mainMenu = ui::Application::shared()->mainMenu(); mainMenu && !mainMenu->items().empty()) {
        // The help menu is taken to be the last item of the main menu. An item added after it
        // would make menuWillOpen watch the wrong menu.
        m_helpMenu = mainMenu->items().back()->submenu();
        if (m_helpMenu)
            m_helpMenu->setDelegate(std::static_pointer_cast<QVAppDelegate>(shared_from_this()));
    }
    // Outside production builds a title "Kevra" becomes "Kevra [Internal Build]".
    if (window && !qv_isProductionBuild(*platform::foundation::Bundle::main()))
        window->setTitle(window->title() + " [Internal Build]");

    // The router needs its window before it is told to show it.
    m_appRouter->setWindow(window);
    std::weak_ptr<QVAppDelegate> weak = std::static_pointer_cast<QVAppDelegate>(shared_from_this());
    m_appRouter->showMainWindowWithCompletion([weak] {
        // Setting the flag releases the blocks queued by whenWindowInitialized, such as files the
        // system asked to open during launch.
        if (auto self = weak.lock())
            self->setIsWindowInitialized(true);
    });

    setUpUpdateMenuItem();
    setUpTemplateCacheItems();
    if (qv_isBrio() && window) {
        window->setTitlebarAppearsTransparent(true);
        window->setBackgroundColor(qv_windowBackgroundColor());
    }
    setUpSheetTracking();
    bindMenuAvailability();
    // Told last, when the window has been handed over and the menus are bound.
    if (auto eventDelegate = m_eventDelegate.lock())
        eventDelegate->appDelegateDidFinishLaunching();
}

// Lets a signal drive an item's enabled state. Delivery on the main thread keeps menu changes
// there, the weak item lets the menu go away first, and the bag keeps the subscription alive after
// this call returns.
void QVAppDelegate::bindEnabled(const std::weak_ptr<ui::MenuItem>& item, const Signal<bool>& enabled)
{
    m_bindings.add(enabled.deliverOnMainThread().subscribe([item](bool value) {
        if (auto menuItem = item.lock())
            menuItem->setEnabled(value);
    }));
}

// Binds the update item to the update manager twice: one signal decides whether it can be chosen,
// the other what its title says.
void QVAppDelegate::setUpUpdateMenuItem()
{
    KEVRA_ASSERT(m_connectionManager, "self.connectionManager");
    auto item = m_outlets.checkForUpdateMenuItem.lock();
    KEVRA_ASSERT(item, "self.checkForUpdateMenuItem");
    auto state = m_updateManager->stateProperty().signal();
    auto busy = state.map([](unsigned value) { return value != QVUpdateManagerStateIdle; });
    auto readyToInstall = state.map([](unsigned value) { return value == QVUpdateManagerStateReadyToInstallOnQuit; });
    auto enabled = platform::reactive::combineLatest(m_connectionManager->isReachableSignal(), busy, readyToInstall)
                       .map([](const std::tuple<bool, bool, bool>& values) {
                           // Checking needs the network and an idle manager, but an update that is
                           // ready can be chosen in any case. Online and idle gives (true && true)
                           // || false, so enabled; online while downloading gives false; offline
                           // with an update ready gives true through the last term.
                           auto [reachable, isBusy, ready] = values;
                           return (reachable && !isBusy) || ready;
                       })
                       .distinctUntilChanged();
    bindEnabled(item, enabled);

    // The entry for 0 is the title the item has from the interface. It is read before the
    // subscription below can change it, so a return to state 0 brings the first title back.
    const std::map<unsigned, std::string> titles {
        { 0, item->title() },
        { 1, localized("menu.application.checkForUpdates.placeholder[checking]") },
        { 2, localized("menu.application.checkForUpdates.placeholder[downloading]") },
        { 3, localized("menu.application.checkForUpdates.placeholder[extracting]") },
        { 4, localized("menu.application.checkForUpdates.placeholder[restartToInstall]") },
        { 5, localized("menu.application.checkForUpdates.placeholder[validating]") },
        { 6, localized("menu.application.checkForUpdates.placeholder[restarting]") },
    };
    std::weak_ptr<ui::MenuItem> weakItem = item;
    m_bindings.add(state.deliverOnMainThread().subscribe([weakItem, titles](unsigned value) {
        auto menuItem = weakItem.lock();
        // A state without an entry leaves the title as it was.
        auto title = titles.find(value);
        if (menuItem && title != titles.end())
            menuItem->setTitle(title->second);
    }));
}

void QVAppDelegate::setUpTemplateCacheItems()
{
    // The controller is optional; without it the cache items stay as the interface has them.
    if (!m_templateUpdateController)
        return;
    // Clearing is off while an update of the templates runs and comes back when it ends.
    bindEnabled(m_outlets.clearTemplateCacheMenuItem,
        m_templateUpdateController->isUpdating().signal().distinctUntilChanged().map([](bool updating) { return !updating; }));
    // The placeholder takes no room: this menu has no custom views, so it is hidden.
    if (auto placeholder = m_outlets.clearTemplateCachePlaceholderMenuItem.lock())
        placeholder->setHidden(true);
}

// Feeds the sheet subject from the notification centre. The null object asks for the notifications
// of any window, not just the main one.
void QVAppDelegate::setUpSheetTracking()
{
    auto centre = platform::reactive::NotificationCenter::defaultCenter();
    std::weak_ptr<QVAppDelegate> weak = std::static_pointer_cast<QVAppDelegate>(shared_from_this());
    // Counted, so that the menus stay off until the last of several sheets has ended.
    m_sheetObservers.push_back(centre->addObserver(ui::notifications::WindowWillBeginSheet, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) {
            // With two sheets the count goes 1, 2, then 1 and 0 as they end, and the subject says
            // false only at 0.
            ++self->m_visibleSheets;
            self->modalSheetVisibleSubject()->sendNext(true);
        }
    }));
    m_sheetObservers.push_back(centre->addObserver(ui::notifications::WindowDidEndSheet, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) {
            // A sheet that began before these observers were added still reports its end; the test
            // keeps the count from going below zero.
            if (self->m_visibleSheets > 0)
                --self->m_visibleSheets;
            self->modalSheetVisibleSubject()->sendNext(self->m_visibleSheets > 0);
        }
    }));
}

// Derives one signal, signed in and no sheet showing, and lets the account and kevra menu items
// follow it.
void QVAppDelegate::bindMenuAvailability()
{
    auto noSheet = modalSheetVisibleSubject()->signal().map([](bool visible) { return !visible; });
    // Signed in with a sheet up gives false && true, so the items are off; when the last sheet
    // ends it turns true. Repeats are dropped, and replayLast gives the latest value to
    // subscribers that join later, as the items below do one after another.
    auto availability = platform::reactive::combineLatest(noSheet, m_loginManager->isAuthenticated().signal())
                            .map([](const std::tuple<bool, bool>& values) { return std::get<0>(values) && std::get<1>(values); })
                            .distinctUntilChanged()
                            .replayLast();
    std::weak_ptr<QVFeatures> features = m_features;
    // The signal's value is not used: its arrival is the cue to read the feature status again, so
    // hiding is brought up to date when availability changes. `creating` chooses between the
    // create and the import status.
    auto hiddenWhenOff = [this, availability, features](const std::weak_ptr<ui::MenuItem>& item, bool creating) {
        m_bindings.add(availability.deliverOnMainThread().subscribe([item, features, creating](bool) {
            auto menuItem = item.lock();
            auto status = features.lock();
            // Just the status `hidden` takes the item away; with another status it stays visible
            // and bindEnabled decides whether it can be chosen.
            if (menuItem && status)
                menuItem->setHidden((creating ? status->canCreateKevra() : status->canImportKevra()) == FeatureStatus::hidden);
        }));
    };
    hiddenWhenOff(m_outlets.createKevraMenuItem, true);
    bindEnabled(m_outlets.createKevraMenuItem, availability);
    hiddenWhenOff(m_outlets.importMenuItem, false);
    bindEnabled(m_outlets.importMenuItem, availability);
    // These five follow availability alone, with no feature status to hide them.
    for (const auto* item : { &m_outlets.signOutMenuItem, &m_outlets.syncKevrasMenuItem, &m_outlets.kevraDashboardMenuItem,
             &m_outlets.yourAccountMenuItem, &m_outlets.searchMenuItem })
        bindEnabled(*item, availability);
}

bool QVAppDelegate::applicationShouldHandleReopen(ui::Application&, bool hasVisibleWindows)
{
    // True leaves the reopening to the platform. With no window visible, the home screen is
    // brought up here and false says that it has been dealt with.
    if (hasVisibleWindows)
        return true;
    performAction("showHomeScreen:", nullptr);
    return false;
}

void QVAppDelegate::applicationOpenFiles(ui::Application&, const std::vector<std::string>& paths)
{
    // The hook fires as soon as the request arrives, while the import below may still wait for the
    // window.
    didReceiveSystemRequestToOpenKvbFilesAtPaths(paths);
    // Only file URLs go on: a path never becomes a URL of another scheme.
    std::vector<platform::foundation::URL> urls;
    for (const auto& path : paths)
        urls.push_back(platform::foundation::URL::fileURL(path));
    std::weak_ptr<QVAppDelegate> weak = std::static_pointer_cast<QVAppDelegate>(shared_from_this());
    whenWindowInitialized([weak, urls] {
        auto self = weak.lock();
        if (!self)
            return;
        // Without a router the request counts as refused. One reply is recorded for the whole list
        // of paths, not one per file.
        bool accepted = self->m_appRouter && self->m_appRouter->importKvbFilesAtURLs(urls);
        self->m_openFilesReplies.push_back(accepted);
    });
}

// Offers the link to the router first. A link that cannot be parsed, or that the router does not
// take, ends in bringing the main window forward.
void QVAppDelegate::openLink(const std::string& link)
{
    auto url = platform::foundation::URL::parse(link);
    if (url && m_appRouter && m_appRouter->openKevraNamedByLink(*url))
        return;
    // The start was for the program all the same: its home screen comes forward, also over
    // another program's window.
    auto window = mainWindow();
    // A window that is not showing yet is left to the launch code; nothing is activated for it.
    if (!window || !window->isVisible())
        return;
    ui::Application::shared()->activateIgnoringOtherApps(true);
    window->makeKeyAndOrderFront();
    if (auto* peer = window->peer())
        peer->makeKey();
}

// Runs `block` once, at the first true of the window flag; filter lets false pass unnoticed and
// take(1) ends the subscription after that.
void QVAppDelegate::whenWindowInitialized(std::function<void()> block)
{
    auto subscription = std::make_shared<platform::reactive::Disposable>();
    *subscription = m_isWindowInitialized.signal()
                        .filter([](bool initialized) { return initialized; })
                        .take(1)
                        .subscribe([block = std::move(block)](bool) { block(); });
    // Kept with the other bindings, so a block still waiting when the delegate is destroyed is
    // dropped.
    m_bindings.add(*subscription);
}

std::shared_ptr<ui::Menu> QVAppDelegate::applicationDockMenu(ui::Application&)
{
    auto item = m_outlets.createKevraMenuItem.lock();
    // Null means the Dock shows no item of ours, which is the case unless creating is fully
    // available.
    if (!item || !m_features || m_features->canCreateKevra() != FeatureStatus::available)
        return nullptr;
    // A copy because a menu item belongs to one menu at a time. Title, target and enabled state
    // are taken as they are at this moment, and the platform asks again for the next menu.
    auto copy = ui::MenuItem::create(item->title(), item->action(), item->keyEquivalent());
    copy->setTarget(item->target());
    copy->setEnabled(item->isEnabled());
    auto menu = ui::Menu::create("Dock Menu");
    menu->addItem(copy);
    return menu;
}

void QVAppDelegate::menuWillOpen(ui::Menu& menu)
{
    // Opening the help menu counts only while no modal session runs a nested loop.
    if (m_helpMenu.get() != &menu || ui::Application::shared()->modalWindow())
        return;
    if (auto eventDelegate = m_eventDelegate.lock())
        eventDelegate->appDelegateDidOpenHelp();
}

void QVAppDelegate::openWebPage(const std::string& page)
{
    if (m_urlOpener)
        m_urlOpener->openKevraWebPage(page);
}

// Must list the same names that performAction handles: an action missing here is reported as
// unanswered unless the base class knows it. The comparison is exact, with the trailing colon.
bool QVAppDelegate::respondsToAction(const std::string& action) const
{
    static const std::vector<std::string> actions { "openPreferences:", "checkForUpdates:", "showHomeScreen:", "openFeedbackSheet:",
        "openFileBrowser:", "openPresentLink:", "createKevra:", "openLearnCenterPage:", "openKnowledgeBasePage:", "openSupportPage:",
        "openYourAccountPage:", "openBrioSupportPage:", "openBrioKnowledgeBasePage:", "openBrioWorkshopsPage:",
        "openBrioKeyboardShortcutsPage:", "openBrioWhatsNewPage:", "syncKevrasMenuPressed:", "searchKevrasMenuPressed:",
        "signOutMenuPressed:", "clearTemplateCache:" };
    return std::find(actions.begin(), actions.end(), action) != actions.end() || ui::Responder::respondsToAction(action);
}

// Carries out a menu action by name and leaves unknown names to the base responder. A new branch
// needs its name in respondsToAction as well.
void QVAppDelegate::performAction(const std::string& action, const std::shared_ptr<ui::Object>& sender)
{
    auto eventDelegate = m_eventDelegate.lock();
    // The event delegate is locked once for the whole action, and an event is dropped when there
    // is none.
    auto report = [&](auto event) {
        if (eventDelegate)
            event(*eventDelegate);
    };
    if (action == "openPreferences:") {
        KEVRA_ASSERT(m_preferencesWindowController, "self.preferencesWindowController");
        report([](AppDelegateEventDelegate& d) { d.appDelegateDidOpenPreferences(); });
        m_preferencesWindowController->showWindow(sender);
    } else if (action == "checkForUpdates:") {
        m_updateManager->checkForUpdatesInBackgroundWithHandler(false, nullptr);
    } else if (action == "showHomeScreen:") {
        if (auto window = mainWindow())
            window->makeKeyAndOrderFront();
    } else if (action == "openFeedbackSheet:") {
        auto window = mainWindow();
        if (!window || !m_feedbackService)
            return;
        // Kept in a member because the sheet outlasts this call; the handler below closes and
        // releases it when the sheet ends.
        m_feedbackWindowController = QVFeedbackWindowController::create(m_feedbackService);
        std::weak_ptr<QVAppDelegate> weak = std::static_pointer_cast<QVAppDelegate>(shared_from_this());
        window->beginSheet(m_feedbackWindowController->window(), [weak](long) {
            auto self = weak.lock();
            if (!self || !self->m_feedbackWindowController)
                return;
            self->m_feedbackWindowController->close();
            self->m_feedbackWindowController.reset();
        });
    } else if (action == "openFileBrowser:") {
        // The hook comes before the router acts, so it fires whether or not an import follows.
        didSelectImportKvbFromMenu();
        m_appRouter->showKvbImportDialog();
    } else if (action == "openPresentLink:") {
        m_appRouter->openPresentLink();
    } else if (action == "createKevra:") {
        didSelectCreateKevraFromMenu();
        m_appRouter->createKevra();
    } else if (action == "openLearnCenterPage:") {
        openWebPage(kQVKevraWebPageKevraDesktopLearnCenter);
    } else if (action == "openKnowledgeBasePage:") {
        openWebPage(kQVKevraWebPageKevraDesktopKnowledgeBase);
    } else if (action == "openSupportPage:") {
        openWebPage(kQVKevraWebPageKevraDesktopSupport);
    } else if (action == "openYourAccountPage:") {
        openWebPage(kQVKevraWebPageAccountSettings);
    } else if (action == "openBrioSupportPage:") {
        report([](AppDelegateEventDelegate& d) { d.appDelegateDidOpenSupportPage(); });
        openWebPage(kQVKevraWebPageBrioSupport);
    } else if (action == "openBrioKnowledgeBasePage:") {
        report([](AppDelegateEventDelegate& d) { d.appDelegateDidOpenKnowledgeBase(); });
        openWebPage(kQVKevraWebPageBrioKnowledgeBase);
    } else if (action == "openBrioWorkshopsPage:") {
        report([](AppDelegateEventDelegate& d) { d.appDelegateDidOpenWorkshopAndTraining(); });
        openWebPage(kQVKevraWebPageBrioWorkshop);
    } else if (action == "openBrioKeyboardShortcutsPage:" || action == "openBrioWhatsNewPage:") {
        const auto& page = action == "openBrioWhatsNewPage:" ? kQVKevraWebPageBrioWhatsNew : kQVKevraWebPageBrioKeyboardShortcuts;
        if (m_urlOpener) {
            // The event carries the resolved URL, while openWebPage is given the page name and
            // leaves the opener to resolve it again.
            auto url = m_urlOpener->urlForKevraWebPage(page);
            report([&url](AppDelegateEventDelegate& d) { d.appDelegateDidOpenArticleWithURL(url); });
        }
        openWebPage(page);
    } else if (action == "syncKevrasMenuPressed:") {
        // The menu's sync publishes what it fetched.
        if (m_listCommandFactory && m_listCommandFactory->refreshCommand())
            m_listCommandFactory->refreshCommand()->execute(std::any(true)).subscribe(nullptr, [](const Error&) {});
    } else if (action == "searchKevrasMenuPressed:") {
        executeIgnoringOutcome(m_listCommandFactory->startSearchCommand());
    } else if (action == "signOutMenuPressed:") {
        QVSignOutAskingFirst(m_listCommandFactory, mainWindow());
    } else if (action == "clearTemplateCache:") {
        if (m_templateUpdateController)
            m_templateUpdateController->clearTemplateCache();
    } else {
        ui::Responder::performAction(action, sender);
    }
}

// Posted to the main queue rather than run at once, so that a document calling from the main
// thread returns from its own work before the sign-out command starts again. The weak pointer
// covers a delegate that goes away in between.
void QVAppDelegate::continueLogout()
{
    platform::dispatch::mainQueue()->async([weak = std::weak_ptr<QVAppDelegate>(std::static_pointer_cast<QVAppDelegate>(shared_from_this()))] {
        if (auto self = weak.lock())
            executeIgnoringOutcome(self->m_listCommandFactory->logoutCommand());
    });
}

void QVAppDelegate::abortLogout()
{
    // Runs directly, unlike continueLogout.
    executeIgnoringOutcome(m_listCommandFactory->abortLogoutCommand());
}

// The hook is the method's whole effect; the paths go along as its argument and the import itself
// happens in applicationOpenFiles.
void QVAppDelegate::didReceiveSystemRequestToOpenKvbFilesAtPaths(const std::vector<std::string>& paths)
{
    platform::base::HookScope hook(hookPoint("didReceiveSystemRequestToOpenKvbFilesAtPaths"), { paths });
}

// Marks the menu choice for hooks; performAction calls it just before the router shows the import
// dialog.
void QVAppDelegate::didSelectImportKvbFromMenu()
{
    platform::base::HookScope hook(hookPoint("didSelectImportKvbFromMenu"));
}
void QVAppDelegate::didSelectCreateKevraFromMenu() { platform::base::HookScope hook(hookPoint("didSelectCreateKevraFromMenu")); }
