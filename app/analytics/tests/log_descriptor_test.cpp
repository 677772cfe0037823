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

#include <set>

using namespace analytics_test;
using platform::base::Error;
using platform::base::HookScope;

namespace {

using Entry = std::map<std::string, std::string>;

// The application delegate's hookable methods, as the real one fires them.
class Delegate final : public platform::ui::ApplicationDelegate, public QVHookable {
public:
    Delegate()
        : QVHookable("QVAppDelegate", { "applicationDidFinishLaunching", "didReceiveSystemRequestToOpenKvbFilesAtPaths", "didSelectImportKvbFromMenu" })
    {
    }
    void applicationDidFinishLaunching(const platform::ui::Notification&) override
    {
        HookScope scope(hookPoint("applicationDidFinishLaunching"));
        ++launches;
    }
    void openFiles(const std::vector<std::string>& paths) { HookScope scope(hookPoint("didReceiveSystemRequestToOpenKvbFilesAtPaths"), { paths }); }
    void importFromMenu() { HookScope scope(hookPoint("didSelectImportKvbFromMenu")); }
    int launches = 0;
};

class ExportEvents final : public QVPortableExportOperationEventDelegate {
public:
    void portableExportOperationDidStart(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
    void portableExportOperationDidFinish(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
    void portableExportOperationDidFail(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform, const Error&) override { }
    void portableExportOperationDidCancel(QVPortableExportOperation&, const QVKevra&, QVPortableKevraPlatform) override { }
};

class LogDescriptorTest : public EventLoggerTest {
protected:
    void SetUp() override
    {
        EventLoggerTest::SetUp();
        platform::ui::Application::shared()->setDelegate(delegate);
        fonts = QVFontManager::create(QVAssetService::create(std::make_shared<IdleNetworkSession>()),
            std::make_shared<TestStorageLocator>(temp.path() / "storage"), QVFileManager::defaultManager());
        authorizer = QVAuthorizer::create(login, platform::reactive::Scheduler::immediate());
    }
    void TearDown() override
    {
        logDescriptor.reset();
        platform::ui::Application::shared()->setDelegate(nullptr);
        EventLoggerTest::TearDown();
    }
    std::shared_ptr<QVLogDescriptor> make()
    {
        QVLogDescriptor::Components components;
        components.kevraPermissionManager = permissions;
        components.fontManager = fonts;
        components.portableExportOperationFactory = exportEvents;
        components.migrationEventsProxy = migrationEvents;
        logDescriptor = QVLogDescriptor::create(authorizer,
            { structured, std::make_shared<IdleNetworkSession>(), std::make_shared<FixedSystemInfo>(), login, connection, date, false },
            components);
        return logDescriptor;
    }
    // The area fields of each line: the base entry's eleven keys left out.
    std::vector<Entry> areaEntries()
    {
        static const std::set<std::string> base { "client_datetime", "platform", "os_version", "app_version", "app_language", "_category",
            "IPaddress", "user_id", "organization_id", "network_status", "device_id" };
        std::vector<Entry> out;
        for (const auto& line : parsedLines()) {
            Entry entry;
            for (const auto& key : line.getMemberNames()) {
                if (!base.count(key))
                    entry[key] = line[key].asString();
            }
            out.push_back(entry);
        }
        return out;
    }
    static Entry fields(std::vector<QVLogFieldBase> list)
    {
        Entry out;
        for (const auto& field : list) {
            auto value = field.value();
            out[field.key()] = value && value->string() ? *value->string() : "";
        }
        return out;
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<QVFontManager> fonts;
    std::shared_ptr<ExportEvents> exportEvents = std::make_shared<ExportEvents>();
    std::shared_ptr<QVMigrationEventsProxy> migrationEvents = std::make_shared<QVMigrationEventsProxy>();
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<QVLogDescriptor> logDescriptor;
};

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
        permissions->canEdit = c.canEdit;
        auto list = logDescriptor->logFieldsFromKevraDescriptor(descriptor(c.values), c.extended);
        EXPECT_EQ(fields(list), c.expected) << c.name;
        EXPECT_EQ(list.back().key(), "kevra_local_id") << c.name;
    }
}

TEST_F(LogDescriptorTest, LaunchLogsOneStartAfterFinishingAndTheCrashWarning)
{
    make();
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
    auto errorCode = QVOSXEventLogger::errorCodeText(error);
    struct Case {
        std::function<void()> fire;
        Entry expected;
    };
    auto line = [](const char* action, const char* object, const char* status) {
        return Entry { { "_action", action }, { "object", object }, { "trigger", "machine" }, { "status", status } };
    };
    auto with = [](Entry entry, Entry more) {
        entry.insert(more.begin(), more.end());
        return entry;
    };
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
    EXPECT_EQ(areaEntries(), expected);
}

TEST_F(LogDescriptorTest, ImportLogsHowTheUserAskedWithFileNamesOnly)
{
    make();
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
        HookScope start(QVPortableExportOperationFactory::kDidStartHook, { std::any(), QVPortableKevraPlatformMac });
    }
    {
        HookScope finish(QVPortableExportOperationFactory::kDidFinishHook, { std::any(), QVPortableKevraPlatformMac });
    }
    {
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
    migrationEvents->didEndMigrationOfVersion("VO5", 3, 5);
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
    logDescriptor->setStateValue("_history", std::string("A1B2C3D4"));
    login->publish(std::nullopt);
    EXPECT_THAT(logDescriptor->state(), testing::IsEmpty());

    std::weak_ptr<QVLogDescriptor> weak = logDescriptor;
    logDescriptor.reset();
    EXPECT_TRUE(weak.expired()) << "neither the authorizer nor a hook keeps it";
    delegate->importFromMenu();
    fonts->didStartUpdatingFonts();
    migrationEvents->didEncounterErrorDuringMigration("late");
    EXPECT_THAT(lines(), testing::IsEmpty());
}

} // namespace
