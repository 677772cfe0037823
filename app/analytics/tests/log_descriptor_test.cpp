/*
 * Checks which analytics lines a log descriptor writes when the application's objects fire their
 * named hooks. Small hookable owners with the watched class names and selectors take the place of
 * the sidebar, the list, the alerts and the sync manager, and make() hands them to the descriptor
 * together with callbacks that read the fixture's members. A test calls make() first, fires hooks
 * by hand, and compares the logged lines in order, with the common fields stripped. Download hooks
 * are logged from a queue, so the tests on them wait for that queue before reading.
 */
#include "event_logger_fixture.h"

#include <app/analytics/log_descriptor.h>

#include <app/accounts/authorizer.h>
#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/services/asset_service.h>

#include <testing/foundation/idle_network_session.h>
#include <testing/foundation/test_storage_locator.h>

#include <platform/ui/application.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <app/accounts/login_manager.h>
#include <app/accounts/ui/login_view_controller.h>
#include <app/accounts/ui/login_view_model.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace analytics_test;
using platform::base::Error;
using platform::base::HookScope;

namespace {

using Entry = std::map<std::string, std::string>;

// The application delegate's hookable methods, as the real one fires them.
class Delegate final : public platform::ui::ApplicationDelegate, public QVHookable {
public:
    // The names listed here are the ones hookPoint is asked for below. The menu's create command
    // is not among them, which is why the test for it brings its own delegate.
    Delegate()
        : QVHookable("QVAppDelegate", { "applicationDidFinishLaunching", "didReceiveSystemRequestToOpenKvbFilesAtPaths", "didSelectImportKvbFromMenu" })
    {
    }
    void applicationDidFinishLaunching(const platform::ui::Notification&) override
    {
        // The scope lasts until the method returns, so the launch is counted inside the hooked
        // call, as the body of a real method would be.
        HookScope scope(hookPoint("applicationDidFinishLaunching"));
        ++launches;
    }
    // The whole list travels as one argument, not one argument per path.
    void openFiles(const std::vector<std::string>& paths) { HookScope scope(hookPoint("didReceiveSystemRequestToOpenKvbFilesAtPaths"), { paths }); }
    void importFromMenu() { HookScope scope(hookPoint("didSelectImportKvbFromMenu")); }
    int launches = 0;
};

// Fills the descriptor's slot for an export delegate and does nothing with the calls. The export
// test doesn't go through it; it opens the factory's hooks directly.
class ExportEvents final : public QVPortableExportOperationEventDelegate {
public:
    void portableExportOperationDidStart(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
    void portableExportOperationDidFinish(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
    void portableExportOperationDidFail(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform, const Error&) override { }
    void portableExportOperationDidCancel(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
};

// A stand-in for a watched object: the same class name and selectors, fired by hand.
class Owner final : public QVHookable {
public:
    // The selectors have to be spelled as the descriptor asks for them. The list and the alerts
    // use trailing colons, the sync manager and the sidebar don't.
    Owner(std::string className, std::vector<std::string> selectors) : QVHookable(std::move(className), std::move(selectors)) {}
    // The scope opens and closes within this call, so the hooked call is over when fire returns.
    // Work that a hook puts on a queue may still be pending then.
    void fire(const std::string& selector, platform::base::HookArguments arguments = {})
    {
        HookScope scope(hookPoint(selector), std::move(arguments));
    }
};

class LogDescriptorTest : public EventLoggerTest {
protected:
    void SetUp() override
    {
        EventLoggerTest::SetUp();
        // The delegate is in place before a test can call make(), so the descriptor finds it when
        // it is created.
        platform::ui::Application::shared()->setDelegate(delegate);
        fonts = QVFontManager::create(QVAssetService::create(std::make_shared<IdleNetworkSession>()),
            std::make_shared<TestStorageLocator>(temp.path() / "storage"), QVFileManager::defaultManager());
        // With the immediate scheduler the authorizer reacts within the publishing call. Tests
        // rely on that when they publish a sign-out and check the descriptor's state on the next
        // line.
        authorizer = QVAuthorizer::create(login, platform::reactive::Scheduler::immediate());
    }
    void TearDown() override
    {
        // The descriptor goes while the objects it watches and the logger it writes to still
        // exist. The application object is shared between tests, so its delegate is cleared as
        // well.
        logDescriptor.reset();
        platform::ui::Application::shared()->setDelegate(nullptr);
        EventLoggerTest::TearDown();
    }
    // Creates the descriptor and keeps it in the fixture, so a test may ignore the result. The
    // callbacks capture the fixture and read its members when they are called, which lets a test
    // change total, iconID or infoMode after this and see the change in the next line.
    std::shared_ptr<QVLogDescriptor> make()
    {
        QVLogDescriptor::Components components;
        components.kevraPermissionManager = permissions;
        components.fontManager = fonts;
        components.portableExportOperationFactory = exportEvents;
        components.migrationEventsProxy = migrationEvents;
        components.sidebarViewModel = sidebar;
        components.listViewController = list;
        components.listCommandFactory = factory;
        components.syncManager = sync;
        components.listInfoMode = [this] { return infoMode; };
        components.selectedSidebarIconID = [this] { return iconID; };
        components.totalCount = [this] { return total; };
        components.filteredKevrasCount = [this] { return filtered; };
        components.listAlertController = [this]() -> std::shared_ptr<QVHookable> { return alerts; };
        components.kevraForLocalID = [this](const std::string& localID) -> std::optional<QVKevraDescriptor> {
            // Download lines are written away from the firing thread, so the map needs a lock.
            // HooksFiredInsideTheSyncLockNeverWaitForTheKevraLookup holds this same lock while
            // firing, to show that no hook does the lookup itself.
            std::lock_guard guard(kevrasLock);
            auto found = kevras.find(localID);
            return found == kevras.end() ? std::nullopt : std::optional(found->second);
        };
        components.isUsernameValid = [this] { return usernameValid; };
        logDescriptor = QVLogDescriptor::create(authorizer,
            { structured, std::make_shared<IdleNetworkSession>(), std::make_shared<FixedSystemInfo>(), login, connection, date, false },
            components);
        return logDescriptor;
    }
    // The area fields of each line: the base entry's eleven keys left out.
    std::vector<Entry> areaEntries()
    {
        // These keys are dropped whatever they hold, so a wrong user or time goes unnoticed here.
        // A further common field would turn up as an extra key in the comparisons until it is
        // listed.
        static const std::set<std::string> base { "client_datetime", "platform", "os_version", "app_version", "app_language", "_category",
            "IPaddress", "user_id", "organization_id", "network_status", "device_id" };
        std::vector<Entry> out;
        for (const auto& line : parsedLines()) {
            Entry entry;
            for (const auto& key : line.getMemberNames()) {
                // Values are turned into text, so a count logged as the number 3 and one logged as
                // "3" both compare equal to "3".
                if (!base.count(key))
                    entry[key] = line[key].asString();
            }
            out.push_back(entry);
        }
        return out;
    }
    // Flattens a field list for comparison. A field with no value, or with one that isn't a
    // string, becomes an empty text but keeps its key, so it still differs from a field that was
    // left out. The order of the list is lost, and for a repeated key the last value wins.
    static Entry fields(std::vector<QVLogFieldBase> list)
    {
        Entry out;
        for (const auto& field : list) {
            auto value = field.value();
            out[field.key()] = value && value->string() ? *value->string() : "";
        }
        return out;
    }

    // Returns a pointer to const, the form in which the list and alert hooks are given their
    // kevra. The descriptor is set before that, while the object can still be changed.
    static std::shared_ptr<const QVKevra> kevra(pf::PropertyDictionary values)
    {
        auto made = QVKevra::create();
        made->setDescriptor(descriptor(std::move(values)));
        return made;
    }

    std::shared_ptr<Owner> sidebar = std::make_shared<Owner>(
        "QVSidebarViewModel", std::vector<std::string> { "didSelectLocalKevrasItem", "didSelectSyncedKevrasItem", "didSelectKevraFilterWithKind" });
    std::shared_ptr<Owner> list = std::make_shared<Owner>("QVListViewController",
        std::vector<std::string> { "didFocusSearchField", "didDisplaySearchResultsForQuery:", "didClearSearchFieldWithReason:",
            "didNavigateBackFromSearchResults", "willShowContextMenuForKevra:", "didDismissContextMenuForKevra:", "didSelectDeleteForKevra:",
            "didSelectRenameForKevra:", "didClickRenameForKevra:", "didConfirmRenameForKevra:withReason:", "didCancelRenameForKevra:withReason:",
            "didSelectMakeACopyForKevra:", "didSelectExportToPortableForKevra:", "didSelectSaveToKvbForKevra:", "didSelectShareForKevra:",
            "didSelectAddToFolderForKevra:", "didMakeListAlertController:" });
    std::shared_ptr<Owner> factory = std::make_shared<Owner>("QVListCommandFactory", std::vector<std::string> { "refreshCommand" });
    std::shared_ptr<Owner> sync = std::make_shared<Owner>("QVSyncManager",
        std::vector<std::string> { "willChangeDownloadPriorityForLocalID", "didEnqueueDownloadForLocalIDTrigger",
            "didStartDownloadProcessForKevraWithLocalID", "didFinishDownloadProcessForKevraWithLocalID",
            "didFailDownloadProcessForKevraWithLocalIDWithError", "didCancelDownloadProcessForKevraWithLocalID",
            "didStartDownloadStageForKevraWithLocalID", "didFinishDownloadStageForKevraWithLocalID",
            "didFailDownloadStageForKevraWithLocalIDWithError", "didCancelDownloadStageForKevraWithLocalID",
            "willRetryDownloadStageForKevraWithLocalID", "didStartExecutionOfDownloadWithLocalID", "didStartMediaDownloadForLocalID",
            "didFinishMediaDownloadForLocalID", "didFailMediaDownloadForLocalIDWithError" });
    // The descriptor can reach this through listAlertController without the list reporting it. The
    // home screen test fires conflict resolutions before didMakeListAlertController: and expects
    // them to be logged.
    std::shared_ptr<Owner> alerts = std::make_shared<Owner>("QVListAlertController",
        std::vector<std::string> { "willShowConflictResolutionDialogForKevra:", "didCancelConflictResolutionForKevra:",
            "didInvokeConflictResolutionForKevra:withStrategy:" });
    unsigned infoMode = 0;
    // Unset means no icon is selected. In the tests below 2 gives the view "local" and 7 gives no
    // view at all, while an infoMode of 2 makes it "search" whatever the icon is.
    std::optional<unsigned> iconID;
    std::size_t total = 0;
    std::size_t filtered = 0;
    bool usernameValid = false;
    // Guards kevras once download hooks are being fired. Filling the map before the first of them
    // needs no lock.
    std::mutex kevrasLock;
    std::map<std::string, QVKevraDescriptor> kevras;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<QVFontManager> fonts;
    std::shared_ptr<ExportEvents> exportEvents = std::make_shared<ExportEvents>();
    std::shared_ptr<QVMigrationEventsProxy> migrationEvents = std::make_shared<QVMigrationEventsProxy>();
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<QVLogDescriptor> logDescriptor;
};

// A kevra counts as synced once it has an oid. L1 has none, so even the extended form gives only
// its type and local id, without rights or ownership. The extended form of L2 adds privacy, type,
// rights and ownership to the ids; the short form of L3 has ids alone. Privacy 3 reads "private"
// and 1 reads "public", while 7 has no word and its key is left out. Owner 12 differs from the
// signed-in 4711, which makes L4 "shared".
TEST_F(LogDescriptorTest, DocumentFieldsFollowTheDescriptorAndTheSignedInUser)
{
    make();
    struct Case {
        const char* name;
        pf::PropertyDictionary values;
        bool extended;
        bool canEdit;
        Entry expected;
    };
    const Case cases[] = {
        { "local only", { { "localID", "L1" }, { "ownerUserID", 4711 } }, true, true, { { "kevra_type", "local" }, { "kevra_local_id", "L1" } } },
        { "online, private, editable, owned",
            { { "localID", "L2" }, { "oid", "o2" }, { "storageID", "d2" }, { "privacy", 3 }, { "ownerUserID", 4711 } }, true, true,
            { { "kevra_folder_id", "d2" }, { "kevra_oid", "o2" }, { "kevra_privacy", "private" }, { "kevra_type", "synced" },
                { "user_rights", "can_edit" }, { "kevra_ownership", "owned" }, { "kevra_local_id", "L2" } } },
        { "not extended", { { "localID", "L3" }, { "oid", "o3" }, { "storageID", "d3" }, { "privacy", 3 }, { "ownerUserID", 4711 } }, false, true,
            { { "kevra_folder_id", "d3" }, { "kevra_oid", "o3" }, { "kevra_local_id", "L3" } } },
        { "a privacy without a word", { { "localID", "L5" }, { "oid", "o5" }, { "privacy", 7 }, { "ownerUserID", 4711 } }, true, true,
            { { "kevra_oid", "o5" }, { "kevra_type", "synced" }, { "user_rights", "can_edit" }, { "kevra_ownership", "owned" },
                { "kevra_local_id", "L5" } } },
        { "reusable, someone else's, read only", { { "localID", "L4" }, { "oid", "o4" }, { "privacy", 1 }, { "ownerUserID", 12 } }, true,
            false,
            { { "kevra_oid", "o4" }, { "kevra_privacy", "public" }, { "kevra_type", "synced" }, { "user_rights", "can_view" },
                { "kevra_ownership", "shared" }, { "kevra_local_id", "L4" } } },
    };
    for (const auto& c : cases) {
        // The permission is asked while the fields are built, so it has to be set before that
        // call.
        permissions->canEdit = c.canEdit;
        auto list = logDescriptor->logFieldsFromKevraDescriptor(descriptor(c.values), c.extended);
        EXPECT_EQ(fields(list), c.expected) << c.name;
        // An Entry is sorted by key and can't show the order, so the rule that the local id comes
        // last is checked on the list itself.
        EXPECT_EQ(list.back().key(), "kevra_local_id") << c.name;
    }
}

TEST_F(LogDescriptorTest, LaunchLogsOneStartAfterFinishingAndTheCrashWarning)
{
    make();
    // Creating the descriptor must not log a start; that line belongs to the launch hook fired
    // next.
    EXPECT_THAT(lines(), testing::IsEmpty());
    delegate->applicationDidFinishLaunching(platform::ui::Notification {});
    QVCrashReporter::sharedInstance()->didEmitWarningWithReason("Application crashed at 1. Report created at 2. Crash ID is C-1");
    EXPECT_EQ(areaEntries(), (std::vector<Entry> {
                                 { { "_action", "start" }, { "object", "application" }, { "trigger", "machine" } },
                                 { { "_action", "send" }, { "object", "warning" }, { "trigger", "machine" },
                                     { "errorcode", "Application crashed at 1. Report created at 2. Crash ID is C-1" } },
                             }));
}

TEST_F(LogDescriptorTest, FontPhasesLogWhatStartedSucceededOrFailed)
{
    make();
    Error error("QVFontManagerErrorDomain", 3);
    // The expected code comes from the same function as the logged one. The test therefore proves
    // that the error gets into the line, not how its text is formed.
    auto errorCode = QVOSXEventLogger::errorCodeText(error);
    struct Case {
        std::function<void()> fire;
        Entry expected;
    };
    auto line = [](const char* action, const char* object, const char* status) {
        return Entry { { "_action", action }, { "object", object }, { "trigger", "machine" }, { "status", status } };
    };
    auto with = [](Entry entry, Entry more) {
        // Insert leaves existing keys alone, so the second entry can add fields but can't replace
        // one that line() has set.
        entry.insert(more.begin(), more.end());
        return entry;
    };
    // The failures differ on purpose in what they carry. The failed load of the whole update has a
    // status but no error code, although an error is passed in, while failed downloads, checks and
    // deployments do have one. The deploy lines also name the font.
    const std::vector<Case> cases {
        { [&] { fonts->didStartUpdatingFonts(); }, line("load", "fontlist", "started") },
        { [&] { fonts->didFinishUpdatingFonts(); }, line("load", "fontlist", "successful") },
        { [&] { fonts->didFailToUpdateFontsWithError(error); }, line("load", "fontlist", "failed") },
        { [&] { fonts->didStartUpdatingFontList(); }, line("download", "fontlist", "started") },
        { [&] { fonts->didFinishUpdatingFontList(); }, line("download", "fontlist", "successful") },
        { [&] { fonts->didFailToUpdateFontListWithError(error); }, with(line("download", "fontlist", "failed"), { { "errorcode", errorCode } }) },
        { [&] { fonts->didStartProcessingFontList(); }, line("check", "fontlist", "started") },
        { [&] { fonts->didFinishProcessingFontList(); }, line("check", "fontlist", "successful") },
        { [&] { fonts->didFailToProcessFontListWithError(error); }, with(line("check", "fontlist", "failed"), { { "errorcode", errorCode } }) },
        { [&] { fonts->didStartDownloadingFontNamed("Ada.keg"); }, with(line("deploy", "font", "started"), { { "fontname", "Ada.keg" } }) },
        { [&] { fonts->didFinishDownloadingFontNamed("Ada.keg"); }, with(line("deploy", "font", "successful"), { { "fontname", "Ada.keg" } }) },
        { [&] { fonts->didFailToDownloadFontNamedWithError("Ada.keg", error); },
            with(line("deploy", "font", "failed"), { { "fontname", "Ada.keg" }, { "errorcode", errorCode } }) },
    };
    std::vector<Entry> expected;
    for (const auto& c : cases) {
        c.fire();
        expected.push_back(c.expected);
    }
    // One comparison after all the calls also catches a line too many or two lines in the wrong
    // order.
    EXPECT_EQ(areaEntries(), expected);
}

TEST_F(LogDescriptorTest, ImportLogsHowTheUserAskedWithFileNamesOnly)
{
    make();
    // Two files opened together make one line, not two. Each path is cut down to its last part and
    // the names are joined with a comma, giving "Budget.kvb,Talk.kvb", so the user's folders stay
    // out of the log. The import from the menu has no filename key.
    delegate->openFiles({ "/home/ada/Plans/Budget.kvb", "/home/ada/Talk.kvb" });
    delegate->importFromMenu();
    EXPECT_EQ(areaEntries(), (std::vector<Entry> {
                                 { { "_action", "import" }, { "object", "kvb" }, { "trigger", "dragdrop" }, { "filename", "Budget.kvb,Talk.kvb" } },
                                 { { "_action", "import" }, { "object", "kvb" }, { "trigger", "mainmenu" } },
                             }));
}

TEST_F(LogDescriptorTest, ExportLogsEachPlatformsStartFinishAndFailureButNotCancel)
{
    make();
    Error error("QVPortableExportErrorDomain", 28);
    {
        // Each hook gets its own block so that it is closed before the next one opens. The
        // operation's place is filled with an empty std::any, so the line can only be built from
        // the platform in second place and, for a failure, the error in third.
        HookScope start(QVPortableExportOperationFactory::kDidStartHook, { std::any(), QVPortableKevraPlatformMac });
    }
    {
        HookScope finish(QVPortableExportOperationFactory::kDidFinishHook, { std::any(), QVPortableKevraPlatformMac });
    }
    {
        // Expected to log nothing. A line for it would show up as a fourth entry in the
        // comparison.
        HookScope cancel(QVPortableExportOperationFactory::kDidCancelHook, { std::any(), QVPortableKevraPlatformWindows });
    }
    {
        HookScope fail(QVPortableExportOperationFactory::kDidFailHook, { std::any(), QVPortableKevraPlatformWindows, error });
    }
    auto line = [](const char* status, const char* platform) {
        return Entry { { "_action", "export" }, { "object", "portable_kevra" }, { "trigger", "machine" }, { "status", status },
            { "portable_platforms", platform } };
    };
    auto failed = line("failed", "windows");
    failed["errorcode"] = QVOSXEventLogger::errorCodeText(error);
    EXPECT_EQ(areaEntries(), (std::vector<Entry> { line("started", "mac"), line("successful", "mac"), failed }));
}

TEST_F(LogDescriptorTest, MigrationLogsTheVersionTheCountsAndErrors)
{
    make();
    migrationEvents->didStartMigrationFromPreviousVersion("");
    // The first number is the count of local kevras and the second that of synced ones. Swapping
    // them would show, since 3 goes to num_local_kevra_own and 5 to num_synced_kevra_own.
    migrationEvents->didEndMigrationOfVersion("VO5", 3, 5);
    // An error gets a "send" line of its own, with no status and no version, rather than changing
    // the outcome of the migration.
    migrationEvents->didEncounterErrorDuringMigration("Packing failed");
    Entry migrate { { "_action", "migrate" }, { "object", "vo5_kevras" }, { "trigger", "machine" } };
    auto started = migrate;
    started.insert({ { "status", "started" }, { "previous_desktop_version", "unknown" } });
    auto ended = migrate;
    ended.insert({ { "status", "successful" }, { "previous_desktop_version", "VO5" }, { "num_local_kevra_own", "3" }, { "num_synced_kevra_own", "5" } });
    EXPECT_EQ(areaEntries(), (std::vector<Entry> { started, ended,
                                 { { "_action", "send" }, { "object", "migration_error" }, { "trigger", "machine" }, { "errorcode", "Packing failed" } } }));
}

TEST_F(LogDescriptorTest, HooksLogNothingOnceTheDescriptorIsGoneAndSignOutClearsItsState)
{
    make();
    // Puts something into the state first, as the check for an empty state after signing out would
    // otherwise prove nothing.
    logDescriptor->setStateValue("_history", std::string("A1B2C3D4"));
    login->publish(std::nullopt);
    EXPECT_THAT(logDescriptor->state(), testing::IsEmpty());

    std::weak_ptr<QVLogDescriptor> weak = logDescriptor;
    logDescriptor.reset();
    EXPECT_TRUE(weak.expired()) << "neither the authorizer nor a hook keeps it";
    // The delegate, the font manager and the migration proxy all outlive the descriptor. Firing
    // them now shows that a hook left behind neither logs nor reaches for the object that is gone.
    delegate->importFromMenu();
    fonts->didStartUpdatingFonts();
    migrationEvents->didEncounterErrorDuringMigration("late");
    EXPECT_THAT(lines(), testing::IsEmpty());
}

TEST_F(LogDescriptorTest, FilterLogsSelectionsSearchesAndClearsWithTheCurrentView)
{
    make();
    // Set after make(), because the counts are asked for when a line is written. Two different
    // numbers show which count a line uses.
    total = 12;
    filtered = 3;
    // The first synced selection logs the list with the total of 12 ahead of its own line. The
    // second one logs only the selection, so the list is reported once and not at each click.
    sidebar->fire("didSelectLocalKevrasItem");
    sidebar->fire("didSelectSyncedKevrasItem");
    sidebar->fire("didSelectSyncedKevrasItem");
    // These kinds come out as "owned", "shared" and "all". Their lines use the filtered count of 3
    // and keep the view "synced".
    for (unsigned kind : { 5u, 6u, 9u })
        sidebar->fire("didSelectKevraFilterWithKind", { kind });
    iconID = 7; // a folder: no view
    list->fire("didFocusSearchField");
    iconID = 2;
    list->fire("didFocusSearchField");
    // The icon still stands for "local", yet the next line must say "search": the info mode wins
    // over the selected icon.
    infoMode = 2;
    list->fire("didFocusSearchField");
    // The query itself is logged as the selected filter, together with the filtered count.
    list->fire("didDisplaySearchResultsForQuery:", { std::string("budget") });
    list->fire("didNavigateBackFromSearchResults");
    // All three ways of leaving a search log the same action and differ only in the trigger. Going
    // back gives "button", reason 0 gives "searchfieldX" and reason 1 gives "keyboard". The L
    // suffix matters, as a std::any hands its value back only under the exact type.
    list->fire("didClearSearchFieldWithReason:", { 0L });
    list->fire("didClearSearchFieldWithReason:", { 1L });

    Entry select { { "_action", "select" }, { "object", "sidebar" }, { "trigger", "click" }, { "selectedfilter", "none" } };
    auto selectLocal = select;
    selectLocal["view"] = "local";
    auto selectSynced = select;
    selectSynced["view"] = "synced";
    auto filter = [](const char* name) {
        return Entry { { "_action", "display" }, { "object", "kevra_list" }, { "trigger", "machine" }, { "view", "synced" },
            { "numberofkevras", "3" }, { "selectedfilter", name } };
    };
    Entry focus { { "_action", "start" }, { "object", "search" }, { "trigger", "click" } };
    // The base entry is captured by value and copied again in each call, so a view set for one
    // line doesn't leak into the next.
    auto focusIn = [focus](const char* view) {
        auto entry = focus;
        entry["view"] = view;
        return entry;
    };
    auto clear = [](const char* trigger) {
        return Entry { { "_action", "clear" }, { "object", "searchresults" }, { "trigger", trigger }, { "view", "search" } };
    };
    EXPECT_EQ(areaEntries(), (std::vector<Entry> {
                                 selectLocal,
                                 { { "_action", "display" }, { "object", "kevra_list" }, { "trigger", "machine" }, { "selectedfilter", "none" },
                                     { "view", "synced" }, { "numberofkevras", "12" } },
                                 selectSynced,
                                 selectSynced,
                                 filter("owned"),
                                 filter("shared"),
                                 filter("all"),
                                 focus,
                                 focusIn("local"),
                                 focusIn("search"),
                                 { { "_action", "display" }, { "object", "searchresults" }, { "trigger", "machine" }, { "view", "search" },
                                     { "numberofkevras", "3" }, { "selectedfilter", "budget" } },
                                 clear("button"),
                                 clear("searchfieldX"),
                                 clear("keyboard"),
                             }));
}

// Runs in two halves. The first walks through two fetch cycles, one that succeeds and one that
// fails, and the second fires card, conflict and operation hooks. The log keeps growing, so the
// second half compares only what was added after the mark.
TEST_F(LogDescriptorTest, HomeScreenLogsTheFetchCycleCardActionsConflictsAndOperations)
{
    auto owned = kevra({ { "localID", "L1" }, { "oid", "o1" }, { "privacy", 3 }, { "ownerUserID", 4711 } });
    make();
    iconID = 2;
    factory->fire("refreshCommand");
    Error error("QVServiceErrorDomain", 500);
    {
        HookScope begin(QVKevraManager::kDidBeginFetchCycleHook);
    }
    // Both scopes are open together and close in reverse order, finish before start. The expected
    // order, "started" and then "successful" for each offset, holds only if these lines are
    // written when a scope opens. The offset is a 64-bit type for the same reason that the reasons
    // elsewhere are long.
    for (std::uint64_t offset : { 0u, 50u }) {
        HookScope start(QVKevraManager::kDidStartRemoteRefreshHook, { offset });
        HookScope finish(QVKevraManager::kDidFinishRemoteRefreshHook, { offset });
    }
    {
        HookScope end(QVKevraManager::kDidEndFetchCycleHook);
    }
    {
        HookScope begin(QVKevraManager::kDidBeginFetchCycleHook);
        HookScope fail(QVKevraManager::kDidFailRemoteRefreshHook, { std::uint64_t(100), error });
    }
    {
        // This hook carries no outcome. The same call gave "successful" for the first cycle and
        // must give "failed" here, so the descriptor has to remember that a page failed since the
        // cycle began, and to forget it when a new one starts.
        HookScope end(QVKevraManager::kDidEndFetchCycleHook);
    }
    auto refresh = [](const char* trigger, const char* status) {
        Entry entry { { "_action", "refresh" }, { "object", "kevra_list" }, { "trigger", trigger } };
        // An empty status leaves the key out instead of logging an empty value, as the refresh by
        // button expects.
        if (*status)
            entry["status"] = status;
        return entry;
    };
    auto page = [](const char* status, const char* offset) {
        return Entry { { "_action", "download" }, { "object", "kevra_list" }, { "trigger", "machine" }, { "status", status }, { "offset", offset } };
    };
    auto failedPage = page("failed", "100");
    failedPage["errorcode"] = QVOSXEventLogger::errorCodeText(error);
    EXPECT_EQ(areaEntries(), (std::vector<Entry> { refresh("button", ""), refresh("machine", "started"), page("started", "0"),
                                 page("successful", "0"), page("started", "50"), page("successful", "50"), refresh("machine", "successful"),
                                 refresh("machine", "started"), failedPage, refresh("machine", "failed") }));

    auto mark = areaEntries().size();
    // What the user does on a card carries the extended fields and the current view, which is
    // "local" because iconID is 2. Operations done by the machine carry just the two ids of the
    // basic entry.
    Entry extended { { "view", "local" }, { "kevra_oid", "o1" }, { "kevra_privacy", "private" }, { "kevra_type", "synced" },
        { "user_rights", "can_edit" }, { "kevra_ownership", "owned" }, { "kevra_local_id", "L1" } };
    auto card = [extended](const char* action, const char* object, const char* trigger) {
        auto entry = extended;
        entry.insert({ { "_action", action }, { "object", object }, { "trigger", trigger } });
        return entry;
    };
    Entry basic { { "kevra_oid", "o1" }, { "kevra_local_id", "L1" } };
    auto operation = [basic](const char* action, const char* object, const char* status) {
        auto entry = basic;
        entry.insert({ { "_action", action }, { "object", object }, { "trigger", "machine" }, { "status", status } });
        return entry;
    };
    // A rename begun by clicking the title is the exception among the user's actions: it logs the
    // basic ids with no view, while the same rename from the context menu logs the full card.
    auto clicked = basic;
    clicked.insert({ { "_action", "rename" }, { "object", "kevra" }, { "trigger", "click" } });
    auto failedDelete = operation("delete", "kevra", "failed");
    failedDelete["errorcode"] = QVOSXEventLogger::errorCodeText(error);
    struct Case {
        std::function<void()> fire;
        Entry expected;
    };
    // Reasons and strategies are told apart by number. A rename confirmed with 1 came from the
    // keyboard and with 0 from a click outside; strategies 2, 1 and 0 stand for keeping the local
    // kevra, the online one or both. The list and alert hooks take the kevra pointer, whereas the
    // manager's rename and delete hooks take a copy of its descriptor.
    const std::vector<Case> cases {
        { [&] { list->fire("willShowContextMenuForKevra:", { owned }); }, card("open", "rightclickmenu", "thumbnail") },
        { [&] { list->fire("didDismissContextMenuForKevra:", { owned }); }, card("close", "rightclickmenu", "thumbnail") },
        { [&] { list->fire("didSelectRenameForKevra:", { owned }); }, card("rename", "kevra", "rightclickmenu") },
        { [&] { list->fire("didClickRenameForKevra:", { owned }); }, clicked },
        { [&] { list->fire("didConfirmRenameForKevra:withReason:", { owned, 1L }); }, card("save", "kevratitlechange", "keyboard") },
        { [&] { list->fire("didConfirmRenameForKevra:withReason:", { owned, 0L }); }, card("save", "kevratitlechange", "click_outside") },
        { [&] { list->fire("didSelectSaveToKvbForKevra:", { owned }); }, card("export", "kvb", "rightclickmenu") },
        { [&] { alerts->fire("didInvokeConflictResolutionForKevra:withStrategy:", { owned, 2L }); }, card("select_local", "options_conflict", "button") },
        { [&] { alerts->fire("didInvokeConflictResolutionForKevra:withStrategy:", { owned, 1L }); }, card("select_online", "options_conflict", "button") },
        { [&] { alerts->fire("didInvokeConflictResolutionForKevra:withStrategy:", { owned, 0L }); }, card("select_both", "options_conflict", "button") },
        { [&] { HookScope hook(QVKevraManager::kDidStartRemoteRenameHook, { *owned->descriptor() }); }, operation("sync", "kevratitlechange", "started") },
        { [&] { HookScope hook(QVKevraManager::kDidFinishLocalRenameHook, { *owned->descriptor() }); }, operation("rename", "kevra", "successful") },
        { [&] { HookScope hook(QVKevraManager::kDidFailLocalDeleteHook, { *owned->descriptor(), error }); }, failedDelete },
    };
    std::vector<Entry> expected;
    for (const auto& c : cases) {
        c.fire();
        expected.push_back(c.expected);
    }
    // A second report of the alert controller installs nothing more.
    list->fire("didMakeListAlertController:", { std::static_pointer_cast<QVHookable>(alerts) });
    // Had the report above installed the hooks again, this one cancel would be logged twice and
    // the comparison below would fail.
    alerts->fire("didCancelConflictResolutionForKevra:", { owned });
    expected.push_back(card("cancel_conflict_options", "kevra", "button"));
    // Kept in a variable because both iterators have to come from the same vector, and
    // areaEntries() builds a new one at each call.
    auto entries = areaEntries();
    EXPECT_EQ(std::vector<Entry>(entries.begin() + static_cast<long>(mark), entries.end()), expected);
}

TEST_F(LogDescriptorTest, HomeScreenLogsTheMainMenusCreate)
{
    // Repeats the selectors of the ordinary delegate and adds the create command, so the
    // descriptor finds the usual hooks here too.
    class MenuDelegate final : public platform::ui::ApplicationDelegate, public QVHookable {
    public:
        MenuDelegate()
            : QVHookable("QVAppDelegate", { "applicationDidFinishLaunching", "didReceiveSystemRequestToOpenKvbFilesAtPaths",
                                              "didSelectImportKvbFromMenu", "didSelectCreateKevraFromMenu" })
        {
        }
        void create() { HookScope scope(hookPoint("didSelectCreateKevraFromMenu")); }
    };
    auto menuDelegate = std::make_shared<MenuDelegate>();
    // Replaces the delegate from SetUp, and does so before make(), since the descriptor has to be
    // created with this one in place. TearDown clears it again.
    platform::ui::Application::shared()->setDelegate(menuDelegate);
    make();
    menuDelegate->create();
    EXPECT_EQ(areaEntries(), (std::vector<Entry> { { { "_action", "create" }, { "object", "kevra" }, { "trigger", "mainmenu" } } }));
}

TEST_F(LogDescriptorTest, LoginLogsTheFunnelAndTellsTheSilentRenewalFromLaterOnes)
{
    // The method decides the auth_type of a silent login. The start logged by the login command
    // says "kevraAuth" all the same, so the two can't be confused in the expected lines.
    login->method.setValue(QVLoginMethodFacebook);
    make();
    Error error("QVAuthErrorDomain", 401);
    auto fire = [](const char* point, platform::base::HookArguments arguments = {}) { HookScope scope(point, std::move(arguments)); };
    // The username isn't valid yet, so this logs nothing. Only the second time, with usernameValid
    // set, gives the "fill" line.
    fire(QVLoginViewController::kUsernameDidEndEditingHook);
    usernameValid = true;
    fire(QVLoginViewController::kUsernameDidEndEditingHook);
    // One command makes two lines: the confirmed button and the started login.
    fire(QVLoginViewModel::kLoginCommandHook);
    fire(QVLoginViewModel::kDidFailToLogInWithFacebookWithErrorHook, { error });
    // A login through the dialog, even a failed one, doesn't use up the silent login. Only the
    // outcome of a renewal does.
    EXPECT_TRUE(logDescriptor->firstSilentAuthentication());
    fire(QVLoginManager::kForceReauthenticationHook);
    // The failure itself must still be logged as "silent", so the flag may change only after the
    // line is built. The renewal that follows is then logged as a plain "auth" by the machine.
    fire(QVLoginManager::kReauthenticationFailedWithErrorHook, { error });
    EXPECT_FALSE(logDescriptor->firstSilentAuthentication()) << "a failed first renewal still was the silent login";
    fire(QVLoginManager::kForceReauthenticationHook);
    fire(QVLoginManager::kReauthenticationWasSuccessfulHook);

    auto errorCode = QVOSXEventLogger::errorCodeText(error);
    // Builds both forms of a renewal. The first is a "login" of the user with the method's name,
    // later ones are an "auth" with the type "machine", and a failure adds the error code to
    // either.
    auto renewal = [&](bool first, const char* status) {
        Entry entry = first ? Entry { { "_action", "login" }, { "object", "user" }, { "trigger", "silent" }, { "auth_type", "FacebookAuth" } }
                            : Entry { { "_action", "auth" }, { "object", "user" }, { "trigger", "machine" }, { "auth_type", "machine" } };
        entry["status"] = status;
        if (std::string(status) == "failed")
            entry["errorcode"] = errorCode;
        return entry;
    };
    EXPECT_EQ(areaEntries(), (std::vector<Entry> {
                                 { { "_action", "fill" }, { "object", "login_email" }, { "trigger", "keyboard" } },
                                 { { "_action", "confirm" }, { "object", "login_button" }, { "trigger", "button" } },
                                 { { "_action", "login" }, { "object", "user" }, { "trigger", "login_dialog" }, { "auth_type", "kevraAuth" },
                                     { "status", "started" } },
                                 { { "_action", "login" }, { "object", "user" }, { "trigger", "login_dialog" }, { "auth_type", "FacebookAuth" },
                                     { "status", "failed" }, { "errorcode", errorCode } },
                                 renewal(true, "started"),
                                 renewal(true, "failed"),
                                 renewal(false, "started"),
                                 renewal(false, "successful"),
                             }));
}

class DownloadLogsTest : public LogDescriptorTest {
protected:
    void SetUp() override
    {
        LogDescriptorTest::SetUp();
        // Filled before make(), when no hook can be looking anything up yet.
        kevras.emplace("L1", descriptor({ { "localID", "L1" }, { "oid", "o1" }, { "ownerUserID", 4711 } }));
        make();
    }
    // The entries logged since the last call, once the descriptor's queue has run.
    std::vector<Entry> drained()
    {
        // Download hooks only queue their lines. Reading before the queue has run would miss some
        // of them and shift them into the next call's result.
        logDescriptor->waitForDownloadLogs();
        auto entries = areaEntries();
        // Skips what earlier calls have returned, then remembers the new length. A test that reads
        // its entries another way doesn't move this mark.
        std::vector<Entry> fresh(entries.begin() + static_cast<long>(seen), entries.end());
        seen = entries.size();
        return fresh;
    }
    std::size_t seen = 0;
};

TEST_F(DownloadLogsTest, OneFunnelCarriesOneProcessIDFromQueueToEnd)
{
    Error error("QVMediaErrorDomain", 7);
    // Queuing a download opens its funnel and gives it the id that the following steps repeat.
    // Trigger 1 is logged as the type "autosync".
    sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), 1u });
    sync->fire("didStartExecutionOfDownloadWithLocalID", { std::string("L1") });
    sync->fire("didStartDownloadProcessForKevraWithLocalID", { std::string("L1") });
    // Of these five stages only two log a start, one for downloading the XML and one for parsing
    // it. The others must pass without a line, including a number no stage may know.
    for (std::int64_t stage : { 0, 1, 2, 5, 9 })
        sync->fire("didStartDownloadStageForKevraWithLocalID", { stage, std::string("L1") });
    sync->fire("willRetryDownloadStageForKevraWithLocalID", { std::int64_t(4), std::string("L1") });
    sync->fire("didFailMediaDownloadForLocalIDWithError", { std::string("L1"), error });
    sync->fire("didFinishDownloadProcessForKevraWithLocalID", { std::string("L1") });
    auto entries = drained();
    // An assertion that ends the test, since the first entry is read right after it. The eleven
    // hooks fired above make eight lines, because three of the stages are silent.
    ASSERT_EQ(entries.size(), 8u);
    auto id = entries[0]["process_id"];
    // The id can't be known in advance, so its form is checked here and its value is then used to
    // build the expected lines.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}"))) << id;
    auto step = [id](const char* action, const char* object, const char* status) {
        Entry entry { { "_action", action }, { "object", object }, { "trigger", "syncmanager" }, { "process_id", id }, { "kevra_local_id", "L1" },
            { "kevra_oid", "o1" } };
        if (*status)
            entry["status"] = status;
        return entry;
    };
    // The first line alone also says what kind of job it is and what set it off. In the list
    // below, the media failure stands apart: it is a "report" by the machine without a process id
    // or any kevra field.
    auto created = step("create", "syncjob", "");
    created.insert({ { "jobtype", "download" }, { "type", "autosync" } });
    EXPECT_EQ(entries, (std::vector<Entry> { created, step("execute", "syncjob", ""), step("download", "kevra", "started"),
                           step("download", "xml", "started"), step("parse", "xml", "started"), step("download", "media_files", "retry"),
                           { { "_action", "report" }, { "object", "media_files" }, { "trigger", "machine" }, { "status", "failed" },
                               { "errorcode", QVOSXEventLogger::errorCodeText(error) } },
                           step("download", "kevra", "successful") }));
    // The end of the process closes the funnel, so no id is left for a later step to pick up by
    // mistake.
    EXPECT_FALSE(logDescriptor->downloadProcessIDForLocalID("L1"));
}

TEST_F(DownloadLogsTest, TriggersPrioritiesAndSignOutKeepFunnelsLinked)
{
    struct Case {
        unsigned trigger;
        const char* type;
    };
    // Each round is drained before the next, so an entry can be matched to its trigger. The rounds
    // queue the same kevra again and again, and the last one leaves a funnel open for the steps
    // below.
    for (const auto& c : { Case { 0, "manual" }, Case { 1, "autosync" }, Case { 2, "resolve_conflict" } }) {
        sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), c.trigger });
        auto entries = drained();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["type"], c.type);
    }
    auto first = *logDescriptor->downloadProcessIDForLocalID("L1");
    // Only marks the running id as the one to be replaced. Which id takes its place is not known
    // until the download is queued again.
    sync->fire("willChangeDownloadPriorityForLocalID", { std::string("L1") });
    EXPECT_THAT(drained(), testing::IsEmpty()) << "a priority change logs at the next enqueue";
    sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), 0u });
    auto entries = drained();
    // The enqueue now writes the link before the new job: "prioritize" with the new id and the old
    // one, then "create". With both ids in one line, the two funnels can be joined when the log is
    // read.
    ASSERT_EQ(entries.size(), 2u);
    auto second = *logDescriptor->downloadProcessIDForLocalID("L1");
    EXPECT_NE(first, second);
    EXPECT_EQ(entries[0]["_action"], "prioritize");
    EXPECT_EQ(entries[0]["process_id"], second);
    EXPECT_EQ(entries[0]["old_process_id"], first);
    EXPECT_EQ(entries[1]["_action"], "create");
    // The link is used up by that enqueue, so a later one can't point back to the same old id.
    EXPECT_FALSE(logDescriptor->previousDownloadProcessIDForLocalID("L1"));

    // Signing out forgets superseded ids but not running downloads.
    sync->fire("willChangeDownloadPriorityForLocalID", { std::string("L1") });
    // The change has to be through the queue before the sign-out. Otherwise it could be handled
    // afterwards and set the superseded id again, and the next check would fail now and then.
    logDescriptor->waitForDownloadLogs();
    login->publish(std::nullopt);
    EXPECT_FALSE(logDescriptor->previousDownloadProcessIDForLocalID("L1"));
    EXPECT_EQ(logDescriptor->downloadProcessIDForLocalID("L1"), second);
}

TEST_F(DownloadLogsTest, AStepWithoutAnOpenFunnelLogsUnknownInsteadOfStopping)
{
    // Queued again while the first run still runs: the first run's end closes the funnel.
    sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), 1u });
    // Both enqueues log a "create", and the cancel that follows closes the one funnel the kevra
    // has. The start after it finds no id and falls back to the unknown one. With the start for
    // "gone" dropped, five hooks and more than one funnel come down to four lines, the last of
    // them the one without an id.
    sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), 1u });
    sync->fire("didCancelDownloadProcessForKevraWithLocalID", { std::string("L1") });
    sync->fire("didStartDownloadProcessForKevraWithLocalID", { std::string("L1") });
    sync->fire("didStartDownloadProcessForKevraWithLocalID", { std::string("gone") });
    auto entries = drained();
    ASSERT_EQ(entries.size(), 4u) << "a kevra the library no longer knows is not logged";
    EXPECT_EQ(entries[3]["process_id"], QVLogDescriptor::kUnknownProcessID);
}

TEST_F(DownloadLogsTest, HooksFiredInsideTheSyncLockNeverWaitForTheKevraLookup)
{
    // The lookup takes the lock the firing threads hold, as the library's queue would wait
    // on the sync manager's lock: hooks that looked up at once would never return.
    for (const char* id : { "K0", "K1", "K2" })
        kevras.emplace(id, descriptor({ { "localID", id }, { "oid", std::string("o-") + id }, { "ownerUserID", 4711 } }));
    {
        // Held while the hooks fire and until the threads have been joined. A hook that looked up
        // its kevra on the firing thread would wait for this lock, and the test would hang rather
        // than fail.
        std::lock_guard held(kevrasLock);
        sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string("L1"), 1u });
        std::vector<std::thread> threads;
        // Three whole funnels run side by side, so that steps of different kevras can mix in the
        // queue.
        for (const char* id : { "K0", "K1", "K2" }) {
            threads.emplace_back([this, id] {
                sync->fire("didEnqueueDownloadForLocalIDTrigger", { std::string(id), 0u });
                sync->fire("didStartDownloadProcessForKevraWithLocalID", { std::string(id) });
                sync->fire("didFinishDownloadProcessForKevraWithLocalID", { std::string(id) });
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    // Read only after the lock is released, because the queued lines need the lookup. Waiting for
    // them inside the block would never end. The count is one enqueue for L1 plus three steps for
    // each of the three others, 1 + 3 * 3 = 10.
    auto entries = drained();
    ASSERT_EQ(entries.size(), 10u);
    std::map<std::string, std::set<std::string>> idsByKevra;
    for (auto& entry : entries)
        idsByKevra[entry["kevra_local_id"]].insert(entry["process_id"]);
    // The threads may interleave in any order, so no order is checked. A set with one id shows
    // that the three steps of a kevra share it, however they were mixed.
    for (const char* id : { "K0", "K1", "K2" })
        EXPECT_EQ(idsByKevra[id].size(), 1u) << id << ": one funnel, one id";
}

} // namespace
