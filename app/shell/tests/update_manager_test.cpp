/*
 * Checks the update manager by playing the updater: the tests call the delegate and the step
 * observer of a scripted updater by hand, then compare the manager's state, the stored settings
 * and the reported events. The fixture leaves building the manager to each test, so that settings
 * or preferences can be written first, and its recorder turns each event into a line of text whose
 * order can be compared. Its time is a virtual clock, and work on the main queue runs when a test
 * drains it. Two tests at the end use the updater that QVUpdater makes by itself, one of them with
 * a window and its alert.
 */
#include <app/shell/update_manager.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/dispatch/clock.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/reactive/notification_center.h>
#include <platform/system/scripted_updater.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::system::ScriptedUpdater;
using platform::system::UpdateAlertAction;
using platform::system::UpdateDriverKind;
using platform::system::UpdateItem;

namespace {

// The funnel as one line per event: "<event> <version> [<detail>]".
class RecordingEvents final : public QVUpdateManagerEventDelegate {
public:
    std::vector<std::string> events;

    void updateManagerDidStartManualCheckForUpdates(const void*) override { add("manual check"); }
    void updateManagerDidStartAutomaticCheckForUpdates(const void*) override { add("automatic check"); }
    void updateManagerDidShowUpToDateAlert(const void*) override { add("up to date"); }
    void updateManagerDidShowUpdateAlertForVersion(const void*, const std::string& v) override { add("show update alert " + v); }
    void updateManagerDidDismissUpdateAlertForVersionWithResult(const void*, const std::string& v, UpdateAlertResult r) override
    {
        // The result is written as its number. The alert cases below show the meaning: 0 for
        // skipping or declining, 1 for later or a closed window, 2 for installing, as in "dismiss
        // update alert 2.1 2".
        add("dismiss update alert " + v + " " + std::to_string(r));
    }
    void updateManagerDidShowAutoupdateAlertForVersionIsCritical(const void*, const std::string& v, bool critical) override
    {
        add("show autoupdate alert " + v + (critical ? " critical" : ""));
    }
    void updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(const void*, const std::string& v, bool critical,
        UpdateAlertResult r) override
    {
        add("dismiss autoupdate alert " + v + (critical ? " critical " : " ") + std::to_string(r));
    }
    void updateManagerDidSetAutoupdateInAlertOfKindForVersion(const void*, bool enabled, UpdateAlertKind kind, const std::string& v) override
    {
        // The kind is a number too: 0 for the alert about a found update and 1 for the automatic
        // update alert, so "autoupdate off in 0 2.0" is the setting turned off while the first
        // kind was open.
        add(std::string(enabled ? "autoupdate on" : "autoupdate off") + " in " + std::to_string(kind) + " " + v);
    }
    void updateManagerDidStartUpdateProcessForVersion(const void*, const std::string& v) override { add("process started " + v); }
    void updateManagerDidStartDownloadingUpdateWithVersionIsDelta(const void*, const std::string& v, bool delta) override
    {
        add("download started " + v + (delta ? " delta" : ""));
    }
    void updateManagerDidFinishDownloadingUpdateWithVersion(const void*, const std::string& v) override { add("download finished " + v); }
    void updateManagerDidFailToDownloadUpdateWithVersionError(const void*, const std::string& v, const Error&) override
    {
        add("download failed " + v);
    }
    void updateManagerDidStartExtractingUpdateWithVersion(const void*, const std::string& v) override { add("extraction started " + v); }
    void updateManagerDidFinishExtractingUpdateWithVersion(const void*, const std::string& v) override { add("extraction finished " + v); }
    void updateManagerDidFailToExtractUpdateWithVersionError(const void*, const std::string& v, const Error&) override
    {
        add("extraction failed " + v);
    }
    void updateManagerWillApplyUpdateWithVersion(const void*, const std::string& v) override { add("will apply " + v); }
    void updateManagerDidFailToApplyUpdateWithVersionError(const void*, const std::string& v, const Error&) override { add("apply failed " + v); }
    void updateManagerDidFinishUpdateProcessForVersion(const void*, const std::string& v) override { add("process finished " + v); }
    void updateManagerDidFailUpdateProcessForVersionWithError(const void*, const std::string& v, const Error&) override
    {
        add("process failed " + v);
    }
    void updateManagerDidCancelUpdateProcessForVersion(const void*, const std::string& v) override { add("process cancelled " + v); }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
};

// Records of the diagnostic log; added once, kept for the program's life.
class DiagnosticRecords final : public Log::DebugLogger {
public:
    static std::shared_ptr<DiagnosticRecords> shared()
    {
        // Being static, the block runs once, so the logger is registered once however many tests
        // ask for it. Messages pile up across tests, which is why a test calls take before the
        // part it checks.
        static const auto records = [] {
            auto made = std::make_shared<DiagnosticRecords>();
            KevraLog::shared().addLogger(made);
            return made;
        }();
        return records;
    }
    void didLogMessage(const Log::Message& message) override
    {
        std::lock_guard guard(lock);
        messages.push_back(message);
    }
    std::vector<Log::Message> take()
    {
        std::lock_guard guard(lock);
        return std::exchange(messages, {});
    }

private:
    std::mutex lock;
    std::vector<Log::Message> messages;
};

const Error kFailure("UpdaterErrorDomain", 4);

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = platform::dispatch::VirtualClock::create();
        // The clock has to be in place before a manager exists, since the delayed set-up of a
        // first launch is timed by it.
        platform::dispatch::Clock::setCurrent(clock);
        defaults = platform::foundation::UserDefaults::create(temp / "defaults.json");
        auto bundleFolder = temp / "bundle";
        ASSERT_TRUE(platform::foundation::createDirectory(bundleFolder));
        // This version equals the "1.0" that makeManager stores in the defaults, which is what
        // makes a launch count as not the first.
        ASSERT_TRUE(platform::foundation::writeFile(bundleFolder / "Info.json", "{\"CFBundleShortVersionString\": \"1.0\"}"));
        bundle = platform::foundation::Bundle::create(bundleFolder);
        // The updater's preferences and the manager's defaults are opened on one file. The test
        // that toggles automatic download opens the file once more and relies on the manager
        // noticing the change.
        updater = ScriptedUpdater::create(platform::foundation::UserDefaults::create(temp / "defaults.json"));
        events = std::make_shared<RecordingEvents>();
    }
    void TearDown() override
    {
        // The manager goes first, so that work still on the main queue runs without it, and the
        // virtual clock stays current until that work has run.
        manager.reset();
        testing::support::drainMain();
        platform::dispatch::Clock::setCurrent(nullptr);
    }

    void writeSettings(PropertyDictionary settings)
    {
        // Call this before makeManager, which hands the path to the manager. Without it there is
        // no file, which is a case of its own: both settings are then on.
        ASSERT_TRUE(platform::foundation::writePropertyList(PropertyValue(std::move(settings)), temp / "update_settings.plist"));
    }
    // Not a first launch unless asked.
    void makeManager(bool firstLaunch = false)
    {
        if (!firstLaunch)
            defaults->setObjectForKey(PropertyValue("1.0"), "QVCurrentVersion");
        auto tracker = std::make_shared<QVVersionTracker>(defaults, bundle);
        manager = QVUpdateManager::create(std::make_shared<QVUpdater>(updater), tracker, { defaults, temp / "update_settings.plist" });
        manager->setEventDelegate(events);
    }
    void advance(double seconds)
    {
        // The target is fixed first. Draining before the loop lets queued work set its timers, and
        // draining after each timer lets a newly set one that is due by the target fire in the
        // same call. The final advance covers the time after the last timer: with none due,
        // advance(299) still moves the clock by 299 seconds.
        auto target = clock->now() + platform::dispatch::seconds(seconds);
        testing::support::drainMain();
        while (clock->fireNext(target))
            testing::support::drainMain();
        clock->advanceTo(target);
        testing::support::drainMain();
    }
    // These two are the updater's side of the conversation: the delegate hears results, downloads
    // and installs, the observer the steps of the current driver. Both need makeManager to have
    // run, since it connects the manager to the updater.
    platform::system::UpdaterDelegate& delegate() { return *updater->delegate(); }
    platform::system::UpdaterStepObserver& steps() { return *updater->stepObserver(); }
    void quit()
    {
        platform::reactive::NotificationCenter::defaultCenter()->post(platform::ui::notifications::ApplicationWillTerminate);
    }
    // Empties the list as it reads it, so each expectation covers just the events since the one
    // before.
    std::vector<std::string> takeEvents() { return std::exchange(events->events, {}); }

    testing::support::TempDir temp;
    std::shared_ptr<platform::dispatch::VirtualClock> clock;
    std::shared_ptr<platform::foundation::UserDefaults> defaults;
    std::shared_ptr<platform::foundation::Bundle> bundle;
    std::shared_ptr<ScriptedUpdater> updater;
    std::shared_ptr<RecordingEvents> events;
    std::shared_ptr<QVUpdateManager> manager;
};

// The version and the display version differ here, so a reported "2.0" shows which of them was
// used. The last field marks a critical update.
const UpdateItem kItem { "2.0", "2.0 (200)", false };
const UpdateItem kCriticalItem { "2.1", "2.1", true };

// --- settings

struct SettingsCase {
    const char* name;
    std::optional<PropertyDictionary> file;
    bool automatic;
    bool manual;
};

class UpdateSettingsTest : public UpdateManagerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(UpdateSettingsTest, ConfigureTheUpdaterAndTheMenuItem)
{
    const auto& c = GetParam();
    if (c.file)
        writeSettings(*c.file);
    makeManager();

    EXPECT_EQ(manager->autoupdateEnabled(), c.automatic);
    EXPECT_EQ(manager->manualUpdateEnabled(), c.manual);
    EXPECT_EQ(updater->automaticallyChecksForUpdates(), c.automatic);
    // The manual setting is also stored in the defaults, and an off setting is stored as false,
    // not left out.
    EXPECT_EQ(defaults->objectForKey(kQVManualUpdateEnabledKey), std::optional<PropertyValue>(c.manual));
    // The user never chose, so automatic checking brings automatic download with it.
    EXPECT_EQ(updater->preferences()->objectForKey(platform::system::Updater::kAutomaticallyUpdateKey).has_value(), c.automatic);

    int answered = 0;
    // Passing false makes the check the user's own. When manual updates are off the request is
    // dropped: no state change, no event, and the handler is not kept either, which the result
    // delivered below would reveal.
    manager->checkForUpdatesInBackgroundWithHandler(false, [&](UpdateManagerCheckResult) { ++answered; });
    EXPECT_EQ(updater->userInitiatedChecks(), c.manual ? 1 : 0);
    EXPECT_EQ(manager->state(), c.manual ? QVUpdateManagerStateChecking : QVUpdateManagerStateIdle);
    EXPECT_EQ(takeEvents(), c.manual ? std::vector<std::string> { "manual check" } : std::vector<std::string> {});
    delegate().updaterDidNotFindUpdate();
    EXPECT_EQ(answered, c.manual ? 1 : 0);

    // Checks the updater starts by itself are reported only while one of the settings is on.
    updater->checkForUpdatesInBackground();
    EXPECT_EQ(takeEvents(), c.automatic || c.manual ? std::vector<std::string> { "automatic check" } : std::vector<std::string> {});
}

// Without a file both settings are on. A number counts as true unless it is zero, so 0 gives off
// and 7 gives on, and even the string "no" gives on.
INSTANTIATE_TEST_SUITE_P(UpdateManager, UpdateSettingsTest,
    ::testing::Values(SettingsCase { "no_file", std::nullopt, true, true },
        SettingsCase { "automatic_off", PropertyDictionary { { "AutomaticUpdateEnabled", false }, { "ManualUpdateEnabled", true } }, false, true },
        SettingsCase { "both_off", PropertyDictionary { { "AutomaticUpdateEnabled", false }, { "ManualUpdateEnabled", false } }, false, false },
        SettingsCase { "numbers", PropertyDictionary { { "AutomaticUpdateEnabled", 0 }, { "ManualUpdateEnabled", 7 } }, false, true },
        SettingsCase { "a_string_reads_as_true", PropertyDictionary { { "AutomaticUpdateEnabled", true }, { "ManualUpdateEnabled", "no" } },
            true, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateManagerTest, AChoiceTheUserMadeKeepsAutomaticDownloadAsItIs)
{
    // A stored false is a choice, unlike a missing key, so it has to be there before the manager
    // is made. Automatic checks are still switched on; just the download setting is left alone.
    updater->preferences()->setBoolForKey(false, platform::system::Updater::kAutomaticallyUpdateKey);
    makeManager();
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(updater->preferences()->objectForKey(platform::system::Updater::kAutomaticallyUpdateKey), std::optional<PropertyValue>(false));
}

TEST_F(UpdateManagerTest, AFirstLaunchWaitsFiveMinutesBeforeCheckingByItselfButAnswersTheUserAtOnce)
{
    makeManager(true);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());

    manager->checkForUpdatesInBackgroundWithHandler(false, nullptr);
    EXPECT_EQ(manager->state(), QVUpdateManagerStateChecking);
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "manual check" });
    delegate().updaterDidNotFindUpdate();

    // 299 seconds end one short of the five minutes and nothing has changed; one more makes 300
    // and the delayed set-up runs. It then does what another launch does at creation, including
    // turning on automatic download because the user never chose.
    advance(299);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    advance(1);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(updater->preferences()->objectForKey(platform::system::Updater::kAutomaticallyUpdateKey), std::optional<PropertyValue>(true));
}

TEST_F(UpdateManagerTest, TheDelayedSetUpDoesNotOutliveTheManager)
{
    makeManager(true);
    // The fixture still holds the updater, so a set-up that ran after this would be seen to change
    // it.
    manager.reset();
    advance(300);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
}

// --- check results

TEST_F(UpdateManagerTest, HandlersQueuedBeforeAResultGetItOnceInOrderAndLaterOnesWaitForTheNext)
{
    makeManager();
    std::vector<std::string> calls;
    // Passing true asks for a background check and false for the user's, as the two counts show.
    // Both handlers wait in one queue, whichever check they came with.
    manager->checkForUpdatesInBackgroundWithHandler(true, [&](UpdateManagerCheckResult r) { calls.push_back("first " + std::to_string(r)); });
    manager->checkForUpdatesInBackgroundWithHandler(false, [&](UpdateManagerCheckResult r) { calls.push_back("second " + std::to_string(r)); });
    EXPECT_EQ(updater->backgroundChecks(), 1);
    EXPECT_EQ(updater->userInitiatedChecks(), 1);
    delegate().updaterDidNotFindUpdate();
    manager->checkForUpdatesInBackgroundWithHandler(true, [&](UpdateManagerCheckResult r) { calls.push_back("third " + std::to_string(r)); });
    // The third handler came after the result, so it is not called until the next one. In the
    // recorded texts 2 stands for no update found and 1 for an update found.
    EXPECT_EQ(calls.size(), 2u);
    delegate().updaterDidFindValidUpdate(kItem);

    EXPECT_EQ(calls, (std::vector<std::string> { "first 2", "second 2", "third 1" }));
}

TEST_F(UpdateManagerTest, AnAbortedCheckKeepsItsHandlersForTheNextResult)
{
    makeManager();
    std::vector<UpdateManagerCheckResult> results;
    manager->checkForUpdatesInBackgroundWithHandler(false, [&](UpdateManagerCheckResult r) { results.push_back(r); });
    takeEvents();
    // An abort while checking is not a result: the state returns to idle, but the handler stays
    // queued, and no event is reported because no update process had begun. The second check
    // brings no handler of its own, so the one result recorded belongs to the first.
    delegate().updaterDidAbortWithError(kFailure);
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(results.empty());

    manager->checkForUpdatesInBackgroundWithHandler(true, nullptr);
    delegate().updaterDidFindValidUpdate(kItem);
    EXPECT_EQ(results, std::vector<UpdateManagerCheckResult> { UpdateManagerCheckResultUpdateFound });
}

// --- states and failures

struct AbortCase {
    const char* name;
    // The numbers are the manager's states: 0 idle, 1 checking, 2 downloading, 3 extracting, 4
    // ready to install on quit, 5 validating, 6 relaunching.
    unsigned state;
    std::vector<std::string> events;
};

class UpdateAbortTest : public UpdateManagerTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(UpdateAbortTest, ReportsTheFailureOfTheStepUnderWayThenOfTheProcess)
{
    const auto& c = GetParam();
    makeManager();
    // Gives the manager the item whose version the events name, without an event of its own, as
    // the idle case shows by expecting none. setState then jumps straight to the state, skipping
    // the steps that lead there.
    delegate().updaterWillInstallUpdate(kItem);
    manager->setState(c.state);
    delegate().updaterDidAbortWithError(kFailure);
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
}

// An abort during an update gives two lines, first the step, then the process. Validating counts
// as part of extraction, and both ready to install and relaunching count as applying, so state 5
// gives "extraction failed 2.0" and state 6 "apply failed 2.0".
INSTANTIATE_TEST_SUITE_P(UpdateManager, UpdateAbortTest,
    ::testing::Values(AbortCase { "idle", 0, {} }, AbortCase { "checking", 1, {} },
        AbortCase { "downloading", 2, { "download failed 2.0", "process failed 2.0" } },
        AbortCase { "extracting", 3, { "extraction failed 2.0", "process failed 2.0" } },
        AbortCase { "ready_to_install", 4, { "apply failed 2.0", "process failed 2.0" } },
        AbortCase { "validating", 5, { "extraction failed 2.0", "process failed 2.0" } },
        AbortCase { "relaunching", 6, { "apply failed 2.0", "process failed 2.0" } }),
    [](const auto& info) { return std::string(info.param.name); });

struct QuitCase {
    const char* name;
    unsigned state;
    // No value means the manager is never told of an item, while an item with empty strings is
    // known but has no version. Both end up reported as "UNKNOWN".
    std::optional<UpdateItem> item;
    std::vector<std::string> events;
};

class UpdateQuitTest : public UpdateManagerTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(UpdateQuitTest, QuittingClosesTheFunnelAndLeavesTheManagerIdle)
{
    const auto& c = GetParam();
    makeManager();
    if (c.item)
        delegate().updaterWillInstallUpdate(*c.item);
    manager->setState(c.state);
    quit();
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
}

// A quit in states 4 and 6 counts as the update being finished, while in 2, 3 and 5 it cuts the
// work short and counts as cancelled. Idle and checking have no funnel open and report nothing,
// even though an item is known.
INSTANTIATE_TEST_SUITE_P(UpdateManager, UpdateQuitTest,
    ::testing::Values(QuitCase { "ready_to_install", 4, kItem, { "process finished 2.0" } },
        QuitCase { "relaunching", 6, kItem, { "process finished 2.0" } },
        QuitCase { "downloading", 2, kItem, { "process cancelled 2.0" } },
        QuitCase { "extracting", 3, kItem, { "process cancelled 2.0" } },
        QuitCase { "validating", 5, kItem, { "process cancelled 2.0" } }, QuitCase { "idle", 0, kItem, {} },
        QuitCase { "checking", 1, kItem, {} },
        // The funnel opened with "UNKNOWN" for an update without a version closes with it.
        QuitCase { "no_version", 2, UpdateItem { "", "", false }, { "process cancelled UNKNOWN" } },
        QuitCase { "no_item", 4, std::nullopt, { "process finished UNKNOWN" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateManagerTest, DownloadFailuresAndCancellationsCloseTheFunnelOnlyWhileAnUpdateIsUnderWay)
{
    makeManager();
    delegate().updaterFailedToDownloadUpdate(kItem, kFailure);
    delegate().userDidCancelDownload();
    EXPECT_TRUE(takeEvents().empty());

    // This call sets the state and the item but reports nothing; the start events come from the
    // driver's own step. A failure reports the download and the process, a cancellation the
    // process alone. Both return to idle, and the next download brings its own version, 2.1.
    delegate().updaterWillDownloadUpdate(kItem, "request");
    EXPECT_EQ(manager->state(), QVUpdateManagerStateDownloading);
    delegate().updaterFailedToDownloadUpdate(kItem, kFailure);
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { "download failed 2.0", "process failed 2.0" }));
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);

    delegate().updaterWillDownloadUpdate(kCriticalItem, "request");
    delegate().userDidCancelDownload();
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "process cancelled 2.1" });
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
}

TEST_F(UpdateManagerTest, InstallingOnQuitAndRelaunchingReportTheVersionToApply)
{
    makeManager();
    // The item given here is kept: the relaunch call carries none and reports the kept version.
    // The second item below replaces it, and its empty version makes that report use "2.0 (200)".
    delegate().updaterWillInstallUpdateOnQuit(kItem, [] {});
    EXPECT_EQ(manager->state(), QVUpdateManagerStateReadyToInstallOnQuit);
    delegate().updaterWillRelaunchApplication();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateRelaunching);
    // Without a version string the display version stands in.
    delegate().updaterWillInstallUpdate(UpdateItem { "", "2.0 (200)", false });
    delegate().updaterWillRelaunchApplication();
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { "will apply 2.0", "will apply 2.0 (200)" }));
}

TEST_F(UpdateManagerTest, RelaunchingWithoutAVersionOnlyLogsIt)
{
    auto records = DiagnosticRecords::shared();
    makeManager();
    // Drops whatever earlier tests and the creation of the manager logged, so that the count below
    // covers the relaunch alone.
    records->take();
    delegate().updaterWillInstallUpdate(UpdateItem { "", "", false });
    delegate().updaterWillRelaunchApplication();

    EXPECT_EQ(manager->state(), QVUpdateManagerStateRelaunching);
    EXPECT_TRUE(takeEvents().empty());
    auto logged = records->take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "Relaunching application without knowing updateItem version.");
    EXPECT_EQ(logged[0].level, Log::Level::error);
    EXPECT_EQ(logged[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
}

// --- the funnel's steps

TEST_F(UpdateManagerTest, AFoundUpdateIsShownInstalledDownloadedExtractedAndValidatedStepByStep)
{
    makeManager();
    manager->checkForUpdatesInBackgroundWithHandler(true, nullptr);
    // The order matters: the driver is announced before its steps, and the item before the alert
    // that names it.
    steps().updaterWillInstallDriver(UpdateDriverKind::UpdateAlert);
    delegate().updaterDidFindValidUpdate(kItem);
    steps().driverDidHandleFoundUpdate();
    steps().alertWillPerform(UpdateAlertAction::Install);
    EXPECT_EQ(manager->state(), QVUpdateManagerStateChecking) << "install leaves the state to the download";
    // The delegate call moves the state, and the driver's step after it adds the events, "process
    // started" together with "download started".
    delegate().updaterWillDownloadUpdate(kItem, "request");
    steps().driverWillDownloadUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateDownloading);
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { "automatic check", "show update alert 2.0", "dismiss update alert 2.0 2",
                                "process started 2.0", "download started 2.0" }));
    steps().driverWillFinishDownload();
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "download finished 2.0" });
    steps().driverWillExtractUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateExtracting);
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "extraction started 2.0" });
    steps().driverWillFinishUnarchiving();
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "extraction finished 2.0" });
    steps().driverWillValidateUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateValidating);
    EXPECT_TRUE(takeEvents().empty());
}

struct AlertCase {
    const char* name;
    UpdateDriverKind driver;
    std::vector<UpdateAlertAction> answers;
    std::vector<std::string> events;
    unsigned stateAfter; // from the checking state
};

class UpdateAlertTest : public UpdateManagerTest, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(UpdateAlertTest, EachShowingReportsOneAnswer)
{
    const auto& c = GetParam();
    makeManager();
    delegate().updaterWillInstallUpdate(kCriticalItem);
    // Starting from checking makes the effect of an answer visible: 1 afterwards means the state
    // was left alone, 0 that it went back to idle.
    manager->setState(QVUpdateManagerStateChecking);
    steps().updaterWillInstallDriver(c.driver);
    if (c.driver == UpdateDriverKind::AutomaticUpdate)
        steps().driverDidShowAutomaticUpdateAlert();
    else
        steps().driverDidHandleFoundUpdate();
    for (auto answer : c.answers)
        steps().alertWillPerform(answer);
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(manager->state(), c.stateAfter);
}

using A = UpdateAlertAction;
// Remind later followed by the closing window gives one dismissal with 1, not two, and InstallNow
// after DoNotInstall does not change the reported 0. Buttons belong to their alert: Install and
// RemindLater do nothing while the automatic update driver is installed. Postponing differs
// between the two alerts, as RemindLater ends at idle and InstallLater keeps the state.
INSTANTIATE_TEST_SUITE_P(UpdateManager, UpdateAlertTest,
    ::testing::Values(AlertCase { "install", UpdateDriverKind::UpdateAlert, { A::Install }, { "show update alert 2.1", "dismiss update alert 2.1 2" }, 1 },
        AlertCase { "skip", UpdateDriverKind::UpdateAlert, { A::SkipThisVersion }, { "show update alert 2.1", "dismiss update alert 2.1 0" }, 0 },
        AlertCase { "remind_later_then_the_window_closes", UpdateDriverKind::UpdateAlert, { A::RemindLater, A::WindowShouldClose },
            { "show update alert 2.1", "dismiss update alert 2.1 1" }, 0 },
        AlertCase { "window_closed", UpdateDriverKind::UpdateAlert, { A::WindowShouldClose }, { "show update alert 2.1", "dismiss update alert 2.1 1" }, 0 },
        AlertCase { "install_now", UpdateDriverKind::AutomaticUpdate, { A::InstallNow },
            { "show autoupdate alert 2.1 critical", "dismiss autoupdate alert 2.1 critical 2" }, 1 },
        AlertCase { "install_later", UpdateDriverKind::AutomaticUpdate, { A::InstallLater },
            { "show autoupdate alert 2.1 critical", "dismiss autoupdate alert 2.1 critical 1" }, 1 },
        AlertCase { "do_not_install", UpdateDriverKind::AutomaticUpdate, { A::DoNotInstall, A::InstallNow },
            { "show autoupdate alert 2.1 critical", "dismiss autoupdate alert 2.1 critical 0" }, 0 },
        AlertCase { "the_other_alerts_buttons", UpdateDriverKind::AutomaticUpdate, { A::Install, A::RemindLater },
            { "show autoupdate alert 2.1 critical" }, 1 },
        // A user-initiated check shows no alert of its own.
        AlertCase { "user_initiated_driver", UpdateDriverKind::UserInitiated, { A::Install }, {}, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateManagerTest, PreferenceTogglesWhileAnAlertIsOpenAreEachReportedWithItsKind)
{
    makeManager();
    auto preferences = platform::foundation::UserDefaults::create(temp / "defaults.json");
    steps().updaterWillInstallDriver(UpdateDriverKind::UpdateAlert);
    delegate().updaterDidFindValidUpdate(kItem);
    steps().driverDidHandleFoundUpdate();
    // Creating the manager had turned the setting on, so off and on again are two real changes.
    // Five changes are made in all and three are reported: the third comes after the answer that
    // ended the alert, the fifth after the driver was removed. The second alert gets no item of
    // its own and still names 2.0.
    preferences->setBoolForKey(false, platform::system::Updater::kAutomaticallyUpdateKey);
    preferences->setBoolForKey(true, platform::system::Updater::kAutomaticallyUpdateKey);
    steps().alertWillPerform(UpdateAlertAction::RemindLater);
    preferences->setBoolForKey(false, platform::system::Updater::kAutomaticallyUpdateKey);

    steps().updaterWillInstallDriver(UpdateDriverKind::AutomaticUpdate);
    steps().driverDidShowAutomaticUpdateAlert();
    preferences->setBoolForKey(true, platform::system::Updater::kAutomaticallyUpdateKey);
    // The alert went with its driver: its observation ends too.
    steps().updaterWillInstallDriver(std::nullopt);
    preferences->setBoolForKey(false, platform::system::Updater::kAutomaticallyUpdateKey);

    EXPECT_EQ(takeEvents(), (std::vector<std::string> { "show update alert 2.0", "autoupdate off in 0 2.0", "autoupdate on in 0 2.0",
                                "dismiss update alert 2.0 1", "show autoupdate alert 2.0", "autoupdate on in 1 2.0" }));
}

TEST_F(UpdateManagerTest, DriversAreHeardOnlyForTheirOwnKindAndNotBetweenChecks)
{
    makeManager();
    manager->checkForUpdatesInBackgroundWithHandler(false, nullptr);
    takeEvents();
    steps().updaterWillInstallDriver(UpdateDriverKind::UpdateAlert);
    steps().driverDidCloseCheckingWindow();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateChecking) << "only a user-initiated driver has a checking window";
    steps().updaterWillInstallDriver(UpdateDriverKind::UserInitiated);
    // For a user-initiated driver this step changes neither the state nor the events; closing its
    // window is what leads to idle. The same step under the UpdateAlert driver further down does
    // report "up to date".
    steps().driverWillHandleNoUpdateFound();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateChecking);
    steps().driverDidCloseCheckingWindow();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);

    // With no driver installed the steps are ignored, though under a driver the same two would set
    // the state to downloading and then extracting.
    steps().updaterWillInstallDriver(std::nullopt);
    steps().driverWillDownloadUpdate();
    steps().driverWillExtractUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
    EXPECT_TRUE(takeEvents().empty());

    // Without an item every event carries "UNKNOWN".
    steps().updaterWillInstallDriver(UpdateDriverKind::UpdateAlert);
    steps().driverWillHandleNoUpdateFound();
    steps().driverWillDownloadUpdate();
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { "up to date", "process started UNKNOWN", "download started UNKNOWN" }));
}

TEST_F(UpdateManagerTest, WithoutAnEventDelegateTheStatesStillMove)
{
    makeManager();
    manager->setEventDelegate({});
    steps().updaterWillInstallDriver(UpdateDriverKind::AutomaticUpdate);
    steps().driverWillDownloadUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateDownloading);
    steps().driverWillExtractUpdate();
    EXPECT_EQ(manager->state(), QVUpdateManagerStateExtracting);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(UpdateManagerTest, TheLinuxUpdaterAnswersEveryCheckWithNoUpdate)
{
    // This local hides the fixture's manager, which stays null, so TearDown has nothing to
    // release; the local itself is destroyed when the test body ends.
    auto manager = QVUpdateManager::create(std::make_shared<QVUpdater>(),
        std::make_shared<QVVersionTracker>(defaults, bundle), { defaults, temp / "update_settings.plist" });
    manager->setEventDelegate(events);
    std::vector<UpdateManagerCheckResult> results;
    manager->checkForUpdatesInBackgroundWithHandler(false, [&](UpdateManagerCheckResult r) { results.push_back(r); });
    // The answer comes through the main queue, so the manager is still checking until the drain
    // delivers it.
    EXPECT_EQ(manager->state(), QVUpdateManagerStateChecking);
    testing::support::drainMain();
    EXPECT_EQ(results, std::vector<UpdateManagerCheckResult> { UpdateManagerCheckResultNoUpdateFound });
    EXPECT_EQ(manager->state(), QVUpdateManagerStateIdle);
    EXPECT_EQ(takeEvents(), std::vector<std::string> { "manual check" });
}

} // namespace

// The check the user asks for with the process's own updater ends in an alert over the main
// window that says this edition is up to date, with its version; a background check shows
// nothing.
TEST(UpdaterAlerts, TheUsersCheckSaysTheEditionIsUpToDate)
{
    platform::ui::testing::resetUI();
    auto window = platform::ui::Window::create({ 100, 100, 500, 400 });
    window->makeKeyAndOrderFront();
    QVUpdater updater;
    const auto version = platform::foundation::Bundle::main()->shortVersionString().value_or(std::string());

    // The silent check goes first, so a sheet found after it could not be left over from the
    // user's check.
    updater.updater()->checkForUpdatesInBackground();
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet()) << "a background check showed something";

    updater.updater()->checkForUpdates();
    testing::support::drainMain();
    auto alert = platform::ui::Alert::alertForWindow(window->attachedSheet());
    ASSERT_TRUE(alert) << "the user's check showed nothing";
    EXPECT_EQ(alert->messageText(), "Kevra is up to date");
    // The comma closes the number: if the version is 1.2, a text with "version 1.20," does not
    // match.
    EXPECT_NE(alert->informativeText().find("version " + version + ","), std::string::npos) << alert->informativeText();
    EXPECT_NE(alert->informativeText().find("package manager"), std::string::npos) << alert->informativeText();
    ASSERT_EQ(alert->buttons().size(), 1u);
    alert->buttons().front()->performClick();
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet());
}
