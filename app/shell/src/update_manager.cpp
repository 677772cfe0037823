/*
 * Follows an update from the check to the relaunch as one state value, and reports progress to an
 * event delegate and to queued check handlers. Hooks on the updater's check calls open the cycle.
 * After that the updater's delegate calls record the current item and move the state, while a
 * QVUpdateManagerHooker sets further states through the same setState(). Not finding an update, a
 * failure, a cancel or the application's end brings the state back to idle. A settings file
 * decides whether automatic and manual checks are enabled.
 */
#include <app/shell/update_manager.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/window.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

using platform::system::UpdateItem;
using platform::system::Updater;

namespace {

std::string localizedText(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, {});
}

} // namespace

void QVUpdaterAlerts::showNoUpdateFound()
{
    const auto version = platform::foundation::Bundle::main()->shortVersionString().value_or(std::string());
    auto message = localizedText("updater.alert[upToDate].message");
    // Only the first placeholder is replaced; a translation without one is shown as it stands.
    if (auto at = message.find("%@"); at != std::string::npos)
        message.replace(at, 2, version);
    platform::base::logMessage(platform::base::LogLevel::Info, "update check: no update found for version " + version + "; updates come from the package manager");
    auto alert = platform::ui::Alert::create();
    alert->setAlertStyle(platform::ui::AlertStyle::Informational);
    alert->setMessageText(localizedText("updater.alert[upToDate].title"));
    alert->setInformativeText(message);
    alert->addButtonWithTitle(localizedText("updater.alert[upToDate].button"));
    // The main window is there from the start (it shows the login screen too); a window that
    // already shows a sheet gets no second one, and the log line stands alone.
    auto application = platform::ui::Application::shared();
    auto window = application->mainWindow() ? application->mainWindow() : application->keyWindow();
    if (window && !window->attachedSheet())
        qv_showForWindow(alert, window, [](long) {});
}

QVUpdater::QVUpdater()
    : m_updater(Updater::shared())
    , m_alerts(std::make_shared<QVUpdaterAlerts>())
{
    m_updater->setInterface(m_alerts);
}

std::filesystem::path QVUpdateManager::settingsFileURL()
{
    auto appSupport = platform::foundation::userDirectory(platform::foundation::UserDirectory::ApplicationSupport);
    KEVRA_ASSERT(!appSupport.empty(), "appSupportDirs.count > 0");
    auto identifier = platform::foundation::Bundle::main()->bundleIdentifier();
    KEVRA_ASSERT(identifier.has_value(), "bundleIdentifier");
    // The result has the form <Application Support>/<bundle identifier>/<settings file name>, so
    // both assertions above must hold for the path to mean anything.
    return appSupport / *identifier / kQVUpdateSettingsPlistFileName;
}

std::shared_ptr<QVUpdateManager> QVUpdateManager::create(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker)
{
    KEVRA_ASSERT(updater != nullptr, "updater");
    KEVRA_ASSERT(versionTracker != nullptr, "versionTracker");
    return create(std::move(updater), std::move(versionTracker), { platform::foundation::UserDefaults::standard(), settingsFileURL() });
}

std::shared_ptr<QVUpdateManager> QVUpdateManager::create(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker,
    Environment environment)
{
    KEVRA_ASSERT(updater != nullptr, "updater");
    KEVRA_ASSERT(versionTracker != nullptr, "versionTracker");
    KEVRA_ASSERT(environment.userDefaults != nullptr, "userDefaults");
    auto manager = std::shared_ptr<QVUpdateManager>(new QVUpdateManager(std::move(updater), std::move(versionTracker), std::move(environment)));
    // start() hands out weak_from_this(), which is empty until a shared_ptr owns the object. That
    // is why it runs here and not in the constructor, and why objects must come from create().
    manager->start();
    return manager;
}

// m_updater is read through m_updaterHolder, and members are initialised in the order of their
// declaration, so the holder has to be declared first.
QVUpdateManager::QVUpdateManager(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker, Environment environment)
    : m_updaterHolder(std::move(updater))
    , m_versionTracker(std::move(versionTracker))
    , m_environment(std::move(environment))
    , m_updater(m_updaterHolder->updater())
{
    KEVRA_ASSERT(m_updater != nullptr, "updater");
}

QVUpdateManager::~QVUpdateManager()
{
    // The callbacks hold weak references and would do nothing after this point, but their entries
    // would stay behind in the shared hook registry and notification center.
    for (auto token : m_hookTokens)
        platform::base::hooks().remove(token);
    if (m_willTerminateObservation)
        platform::reactive::NotificationCenter::defaultCenter()->removeObserver(*m_willTerminateObservation);
}

void QVUpdateManager::start()
{
    // The order matters from here on: the hooker must exist before setEventDelegate() uses it, and
    // the settings must be loaded before the flags are read below.
    m_updater->setDelegate(weak_from_this());
    m_hooker = QVUpdateManagerHooker::create(m_updater);
    m_hooker->setDelegate(weak_from_this());
    loadSettings();
    // The flag from the settings file is copied to the user defaults at each start, replacing any
    // value stored there.
    m_environment.userDefaults->setBoolForKey(m_manualUpdateEnabled, kQVManualUpdateEnabledKey);
    // Checks the user asks for count from the start; only the updater's own checks wait
    // out a first launch.
    if (m_autoupdateEnabled || m_manualUpdateEnabled)
        setUpEvents();
    if (m_versionTracker->isFirstTimeLaunch())
        delayedSetupUpdateBehaviour();
    else
        setupAutomaticChecks();
}

void QVUpdateManager::loadSettings()
{
    auto settings = platform::foundation::readPropertyListDictionary(m_environment.settingsFile);
    // A flag is true unless the file clearly says otherwise: a missing file, a missing key or a
    // value of another type all give true. A boolean is taken as it is, and a number counts as
    // false only when it is 0.
    auto flag = [&](const char* key) {
        if (!settings)
            return true;
        auto it = settings->find(key);
        if (it == settings->end())
            return true;
        if (auto boolean = it->second.boolean())
            return *boolean;
        if (auto number = it->second.number())
            return *number != 0;
        return true;
    };
    m_autoupdateEnabled = flag(kQVUpdateSettingsKeyAutoupdateEnabled);
    m_manualUpdateEnabled = flag(kQVUpdateSettingsKeyManualUpdateEnabled);
}

void QVUpdateManager::delayedSetupUpdateBehaviour()
{
    // Automatic checks are off during the delay, so the updater does not start one by itself
    // before setupAutomaticChecks() has run.
    m_updater->setAutomaticallyChecksForUpdates(false);
    // The weak reference lets the manager be destroyed during the delay; the timer then finds
    // nothing to do.
    platform::dispatch::mainQueue()->after(platform::dispatch::seconds(kQVFirstLaunchUpdateDelay), [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->setupAutomaticChecks();
    });
}

void QVUpdateManager::setupAutomaticChecks()
{
    if (!m_autoupdateEnabled) {
        m_updater->setAutomaticallyChecksForUpdates(false);
        return;
    }
    m_updater->setAutomaticallyChecksForUpdates(true);
    // Automatic download is switched on only while nothing is stored under this key, so a choice
    // made earlier, including a refusal, survives each launch.
    if (!m_updater->preferences()->objectForKey(Updater::kAutomaticallyUpdateKey))
        m_updater->setAutomaticallyDownloadsUpdates(true);
}

void QVUpdateManager::setUpEvents()
{
    std::weak_ptr<QVUpdateManager> weak = weak_from_this();
    // The hooks are shared by all updaters, so the callback compares this address with the hook's
    // first argument and ignores calls made on another updater.
    const void* identity = m_updater.get();
    auto startCheck = [weak, identity](bool manual) {
        return [weak, identity, manual](const platform::base::HookArguments& arguments) {
            // The caller must pass the updater as const void*; any_cast throws if the argument
            // holds a different type.
            if (arguments.empty() || !arguments[0].has_value() || std::any_cast<const void*>(arguments[0]) != identity)
                return;
            auto self = weak.lock();
            // A check that begins while a download or an install is under way must not throw the
            // state back to checking.
            if (!self || self->state() != QVUpdateManagerStateIdle)
                return;
            // The state changes before the event goes out, so a delegate that reads it in the
            // callback already sees the check running.
            self->setState(QVUpdateManagerStateChecking);
            if (auto events = self->m_eventDelegate.lock()) {
                if (manual)
                    events->updateManagerDidStartManualCheckForUpdates(self.get());
                else
                    events->updateManagerDidStartAutomaticCheckForUpdates(self.get());
            }
        };
    };
    // These run before the updater's own check method, so the state is set to checking before any
    // result can arrive. Checks started directly on the updater are noticed in the same way as
    // those started through this class.
    m_hookTokens.push_back(platform::base::hooks().before(Updater::kCheckForUpdatesHook, startCheck(true)));
    m_hookTokens.push_back(platform::base::hooks().before(Updater::kCheckForUpdatesInBackgroundHook, startCheck(false)));
    m_willTerminateObservation = platform::reactive::NotificationCenter::defaultCenter()->addObserver(
        platform::ui::notifications::ApplicationWillTerminate, static_cast<const void*>(nullptr),
        [weak](const platform::reactive::Notification&) {
            if (auto self = weak.lock())
                self->handleApplicationWillTerminate();
        });
}

void QVUpdateManager::setEventDelegate(std::weak_ptr<QVUpdateManagerEventDelegate> eventDelegate)
{
    // The manager and the hooker each send part of the events, so both need the same delegate; it
    // is copied here and moved on the next line.
    m_eventDelegate = eventDelegate;
    m_hooker->setEventDelegate(std::move(eventDelegate));
}

void QVUpdateManager::checkForUpdatesInBackgroundWithHandler(bool inBackground, CheckHandler handler)
{
    // With manual updates disabled no check starts, background ones included, and the handler is
    // dropped without being called.
    if (!m_manualUpdateEnabled)
        return;
    if (handler) {
        // The handler is queued before the check starts, so a result that arrives during the call
        // below still reaches it.
        std::lock_guard guard(m_checkHandlersMutex);
        m_checkHandlers.push_back(std::move(handler));
    }
    if (inBackground)
        m_updater->checkForUpdatesInBackground();
    else
        m_updater->checkForUpdates();
}

void QVUpdateManager::notifyHandlersOfCheckResult(UpdateManagerCheckResult result)
{
    std::vector<CheckHandler> handlers;
    {
        std::lock_guard guard(m_checkHandlersMutex);
        // Taking the whole list under the lock and calling it afterwards means each handler runs
        // once, and a handler may ask for another check without deadlock. A handler added
        // meanwhile waits for the next result.
        handlers.swap(m_checkHandlers);
    }
    for (const auto& handler : handlers)
        handler(result);
}

std::string QVUpdateManager::funnelVersion() const
{
    // The funnel opened with "UNKNOWN" for an item without a version, so it closes with it.
    if (!m_updateItem || m_updateItem->versionString.empty())
        return QVUpdateManagerHooker::kUnknownVersion;
    return m_updateItem->versionString;
}

void QVUpdateManager::updaterDidFindValidUpdate(const UpdateItem& item)
{
    m_updateItem = item;
    // The state is not touched here: it stays at checking until a later step, such as the start of
    // the download, moves it.
    notifyHandlersOfCheckResult(UpdateManagerCheckResultUpdateFound);
}

void QVUpdateManager::updaterDidNotFindUpdate()
{
    // Idle comes first because a handler may start a new check at once, and the check hook ignores
    // any check that begins in another state.
    setState(QVUpdateManagerStateIdle);
    notifyHandlersOfCheckResult(UpdateManagerCheckResultNoUpdateFound);
}

void QVUpdateManager::updaterWillDownloadUpdate(const UpdateItem& item, const std::string&)
{
    m_updateItem = item;
    setState(QVUpdateManagerStateDownloading);
}

void QVUpdateManager::updaterFailedToDownloadUpdate(const UpdateItem& item, const Error& error)
{
    m_updateItem = item;
    // Idle means the process has already been closed, for example by userDidCancelDownload(), so
    // the failure is not reported a second time.
    if (state() == QVUpdateManagerStateIdle)
        return;
    // Going idle before the events also makes an abort that follows this failure return early,
    // without a second set of failure events.
    setState(QVUpdateManagerStateIdle);
    auto version = funnelVersion();
    if (auto events = m_eventDelegate.lock()) {
        events->updateManagerDidFailToDownloadUpdateWithVersionError(this, version, error);
        events->updateManagerDidFailUpdateProcessForVersionWithError(this, version, error);
    }
}

void QVUpdateManager::userDidCancelDownload()
{
    // A cancel counts only while something is running, so a repeated one sends no second event.
    if (state() == QVUpdateManagerStateIdle)
        return;
    setState(QVUpdateManagerStateIdle);
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidCancelUpdateProcessForVersion(this, funnelVersion());
}

void QVUpdateManager::updaterWillInstallUpdate(const UpdateItem& item)
{
    m_updateItem = item;
}

void QVUpdateManager::updaterWillInstallUpdateOnQuit(const UpdateItem& item, std::function<void()>)
{
    m_updateItem = item;
    setState(QVUpdateManagerStateReadyToInstallOnQuit);
}

void QVUpdateManager::updaterWillRelaunchApplication()
{
    setState(QVUpdateManagerStateRelaunching);
    std::string version;
    // Unlike funnelVersion(), this falls back to the display version, and with neither present it
    // logs an error and sends no event. The state is relaunching by then in either case.
    if (m_updateItem)
        version = !m_updateItem->versionString.empty() ? m_updateItem->versionString : m_updateItem->displayVersionString;
    if (version.empty()) {
        KevraLog::log("Relaunching application without knowing updateItem version.", LogLevelError,
            { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, nullptr, __FILE__, __func__, __LINE__);
        return;
    }
    if (auto events = m_eventDelegate.lock())
        events->updateManagerWillApplyUpdateWithVersion(this, version);
}

void QVUpdateManager::updaterDidAbortWithError(const Error& error)
{
    // The state is read once up front because it selects the event below: an abort while
    // extracting reports a failed extraction, then the failure of the whole process.
    auto current = state();
    if (current == QVUpdateManagerStateIdle || current == QVUpdateManagerStateChecking) {
        // The queued handlers wait for the next check's result.
        setState(QVUpdateManagerStateIdle);
        return;
    }
    auto version = funnelVersion();
    if (auto events = m_eventDelegate.lock()) {
        switch (current) {
        case QVUpdateManagerStateDownloading:
            events->updateManagerDidFailToDownloadUpdateWithVersionError(this, version, error);
            break;
        case QVUpdateManagerStateExtracting:
        case QVUpdateManagerStateValidating:
            events->updateManagerDidFailToExtractUpdateWithVersionError(this, version, error);
            break;
        case QVUpdateManagerStateReadyToInstallOnQuit:
        case QVUpdateManagerStateRelaunching:
            events->updateManagerDidFailToApplyUpdateWithVersionError(this, version, error);
            break;
        default:
            break;
        }
        // This closing event follows the specific one for every state that gets this far,
        // including those the switch does not name.
        events->updateManagerDidFailUpdateProcessForVersionWithError(this, version, error);
    }
    // Here idle comes last, so the delegate can still read the state in which the failure
    // happened.
    setState(QVUpdateManagerStateIdle);
}

void QVUpdateManager::handleApplicationWillTerminate()
{
    auto current = state();
    auto version = funnelVersion();
    if (auto events = m_eventDelegate.lock()) {
        // Quitting when the update is ready or relaunching counts as finishing it. Quitting during
        // download, extraction or validation counts as a cancel, and quitting while idle or
        // checking sends nothing.
        if (current == QVUpdateManagerStateReadyToInstallOnQuit || current == QVUpdateManagerStateRelaunching)
            events->updateManagerDidFinishUpdateProcessForVersion(this, version);
        else if (current == QVUpdateManagerStateDownloading || current == QVUpdateManagerStateExtracting
            || current == QVUpdateManagerStateValidating)
            events->updateManagerDidCancelUpdateProcessForVersion(this, version);
    }
    setState(QVUpdateManagerStateIdle);
}
