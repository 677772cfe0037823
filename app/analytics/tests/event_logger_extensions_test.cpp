/*
 * Pins down what each group of QVOSXEventLogger callbacks writes: the tests call them directly and
 * compare the resulting log lines, either whole, through lineStart, or cut down by shapes, textsOf
 * and withoutBase. Callbacks that are expected to stay silent are called as well and must add no
 * line. Lines pile up within a test, so checks go by position or by the count before and after a
 * call, and the order of the calls matters. The update tests also follow the process ID that the
 * logger keeps in its state between calls.
 */
#include "event_logger_fixture.h"

#include <app/editor/host/cef_client.h>
#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_request_utils.h>
#include <app/foundation/values/json_writer.h>
#include <app/library/presentation_service.h>
#include <app/transfer/kevra_io_manager.h>

#include <testing/foundation/idle_network_session.h>
#include <testing/foundation/test_storage_locator.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

namespace pf = platform::foundation;
using namespace analytics_test;

namespace {

class ExtensionsTest : public EventLoggerTest {
protected:
    void SetUp() override
    {
        EventLoggerTest::SetUp();
        // A true reachability value is sent here, after the base setup, so each test starts with a
        // known network state.
        connection->reachable->sendNext(true);
    }

    // Builds a folder with a server description from JSON text. The text must parse and hold what
    // a remote folder needs, since both results are dereferenced; gtest's ASSERT macros cannot be
    // used in a function that returns a value, so EXPECT only puts the offending text in the
    // report.
    static QVFolder folder(const char* json)
    {
        auto remote = QVRemoteFolder::modelFromJSONDictionary(*qv_JSONObjectWithData(json));
        EXPECT_TRUE(remote) << json;
        return QVFolder::folderWithRemoteFolder(*remote, {});
    }
    // The quotes in the name exercise escaping: a raw line shows them with backslashes, a parsed
    // one as plain quotes.
    static QVFolder teamFolder() { return folder(R"({"uuid":"F-1","name":"Team \"A\"","creator":7,"created":1700000000,"deleted":false})"); }

    // Each call makes a new kevra, so tests share no object; the fields given in values decide how
    // the kevra is logged.
    static std::shared_ptr<QVKevra> kevra(pf::PropertyDictionary values)
    {
        auto made = QVKevra::create();
        made->setDescriptor(descriptor(std::move(values)));
        return made;
    }
    // Synced, owned by someone else, can be edited.
    static std::shared_ptr<QVKevra> syncedKevra()
    {
        // With an oid and a storageID it logs as synced, with kevra_oid k1 and kevra_folder_id S1.
        // Owner 9 is not the fixture's user 4711, hence the ownership shared.
        return kevra({ { "localID", std::string("L1") }, { "oid", std::string("k1") }, { "storageID", std::string("S1") },
            { "ownerUserID", std::int64_t(9) }, { "privacy", std::int64_t(QVKevraPrivacyPrivate) } });
    }
    // Without oid and storageID it logs as local, and its entries carry kevra_type and
    // kevra_local_id but no oid, folder ID, privacy, rights or ownership.
    static std::shared_ptr<QVKevra> localKevra() { return kevra({ { "localID", std::string("L2") }, { "ownerUserID", std::int64_t(4711) } }); }

    // Each line's "_action", "object" and "trigger", and the listed keys, as "key=value".
    std::vector<std::string> shapes(const std::vector<std::string>& keys = {})
    {
        std::vector<std::string> out;
        for (const auto& line : parsedLines()) {
            // These three parts are always put in; a field the line lacks leaves empty text
            // between the spaces.
            std::string shape = line["_action"].asString() + " " + line["object"].asString() + " " + line["trigger"].asString();
            // Keys appear in the order asked for, not in the order of the line. A key the line
            // lacks is left out while a JSON null shows as null, so a test can tell the two apart.
            for (const auto& key : keys) {
                if (line.isMember(key))
                    shape += " " + key + "=" + (line[key].isNull() ? std::string("null") : line[key].asString());
            }
            out.push_back(shape);
        }
        return out;
    }

    std::size_t count() { return lines().size(); }
};

// --- update funnel

class UpdateFunnelTest : public ExtensionsTest {
protected:
    // Lines without a process_id are skipped, so an empty result means that no funnel line was
    // written.
    std::vector<std::string> processIDs()
    {
        std::vector<std::string> out;
        for (const auto& line : parsedLines()) {
            if (line.isMember("process_id"))
                out.push_back(line["process_id"].asString());
        }
        return out;
    }
    std::optional<std::string> storedID()
    {
        // Reads the logger's own state entry for the current run. No value means that no run is
        // open; a value of another type would make any_cast throw and fail the test.
        auto value = logger().stateValue("updater", "processID");
        return value ? std::optional<std::string>(std::any_cast<std::string>(*value)) : std::nullopt;
    }
    // The callbacks take the sender as a plain pointer, so the address of an int will do.
    int sender = 0;
};

TEST_F(UpdateFunnelTest, OneRunCarriesOneUpperCaseUUIDUntilItEnds)
{
    auto& events = logger();
    events.updateManagerDidStartUpdateProcessForVersion(&sender, "5.1");
    events.updateManagerDidStartDownloadingUpdateWithVersionIsDelta(&sender, "5.1", true);
    events.updateManagerDidFinishDownloadingUpdateWithVersion(&sender, "5.1");
    events.updateManagerDidStartExtractingUpdateWithVersion(&sender, "5.1");
    events.updateManagerDidFinishExtractingUpdateWithVersion(&sender, "5.1");
    events.updateManagerWillApplyUpdateWithVersion(&sender, "5.1");
    // Read before the finish call, which clears the stored ID.
    auto id = storedID();
    ASSERT_TRUE(id);
    // Checks the whole text: groups of 8, 4, 4, 4 and 12 upper-case hex digits. regex_match does
    // not accept a partial match.
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << *id;
    events.updateManagerDidFinishUpdateProcessForVersion(&sender, "5.1");

    // Seven callbacks give seven lines, all with the one ID.
    EXPECT_EQ(processIDs(), std::vector<std::string>(7, *id));
    EXPECT_EQ(shapes({ "status" }), (std::vector<std::string> { "update application machine status=started",
                                        "download application machine status=started", "download application machine status=successful",
                                        "extract application machine status=started", "extract application machine status=successful",
                                        "restart application machine status=started", "update application machine status=successful" }));
    // One line is compared in full, which fixes the order of the fields after the common start:
    // process_id, update_to, status.
    EXPECT_EQ(lines()[0], lineStart("update", "update", "application", "machine") + R"(,"process_id":")" + *id
                              + R"(","update_to":"5.1","status":"started"})");
    // The run is over; the domain stays.
    EXPECT_FALSE(storedID());
}

TEST_F(UpdateFunnelTest, ASecondStartReportsTheAbandonedRunAndStartsANewOne)
{
    auto& events = logger();
    events.updateManagerDidStartUpdateProcessForVersion(&sender, "5.1");
    // Copied now, because the second start replaces the stored ID.
    auto first = *storedID();
    // Recording covers the second start alone, so the single record expected below must come from
    // it.
    DiagnosticLogRecorder::shared().start();
    events.updateManagerDidStartUpdateProcessForVersion(&sender, "5.2");
    auto records = DiagnosticLogRecorder::shared().stop();
    auto second = *storedID();
    events.updateManagerDidCancelUpdateProcessForVersion(&sender, "5.2");

    EXPECT_NE(first, second);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Already in progress or log process has not ended properly");
    EXPECT_EQ(records[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    ASSERT_EQ(records[0].userInfo.count(std::string("oldProcessID")), 1u);
    // The report carries the ID that was replaced, so the lines of the abandoned run can be found.
    EXPECT_EQ(std::get<pf::PropertyValue>(records[0].userInfo.at(std::string("oldProcessID"))), pf::PropertyValue(first));
    // One line comes from the first start, then one each from the second start and its
    // cancellation; the abandoned run gets no closing line of its own.
    EXPECT_EQ(processIDs(), (std::vector<std::string> { first, second, second }));
    EXPECT_EQ(shapes({ "status" }).back(), "update application machine status=cancelled");
}

TEST_F(UpdateFunnelTest, AStepOutsideARunIsLoggedAsUnknownWithTheErrorsShortText)
{
    // What user info holds never reaches the line: here a body and a signed link.
    Error error("QVUpdaterErrorDomain", 4,
        { { platform::base::kLocalizedDescriptionKey, std::string("Download failed") }, { "response", std::string("secret body") },
            { "NSErrorFailingURLKey", std::string("https://127.0.0.1/u?auth_key=K") } });
    DiagnosticLogRecorder::shared().start();
    // No start call came before, so there is no stored ID: the line is still written, with
    // process_id unknown, and a diagnostic record is made besides.
    logger().updateManagerDidFailToDownloadUpdateWithVersionError(&sender, "5.1", error);
    auto records = DiagnosticLogRecorder::shared().stop();

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Unknown updateProcessID");
    EXPECT_TRUE(records[0].userInfo.empty());
    // The errorcode holds domain, code and description. Its inner quotes are escaped for JSON, and
    // neither the response nor the failing URL appears.
    EXPECT_EQ(lines(), std::vector<std::string> { lineStart("update", "download", "application", "machine")
                           + R"(,"process_id":"unknown","update_to":"5.1","status":"failed","errorcode":"Error Domain=QVUpdaterErrorDomain Code=4 \"Download failed\""})" });
}

TEST_F(UpdateFunnelTest, AlertAnswersAndTheAutoupdateSwitch)
{
    using Call = std::function<void(QVOSXEventLogger&, const void*)>;
    // One call and the shape of the one line it must write. The shape names
    // update_notification_type or update_alert_type only where the line has that field.
    struct Case {
        const char* name;
        Call call;
        const char* shape;
    };
    // The same UpdateAlertResult number is a different answer in each alert: 1 is install_quit in
    // the autoupdate alert but remind_later in the update alert. For the autoupdate alert the
    // critical flag picks the notification type, true giving critical and false timeout.
    const Case cases[] = {
        { "autoupdate 0", [](auto& e, auto s) { e.updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(s, "6", false, UpdateAlertResult(0)); },
            "dont_install autoupdate_notification button update_notification_type=timeout" },
        { "autoupdate 1", [](auto& e, auto s) { e.updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(s, "6", true, UpdateAlertResult(1)); },
            "install_quit autoupdate_notification button update_notification_type=critical" },
        { "autoupdate 2", [](auto& e, auto s) { e.updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(s, "6", false, UpdateAlertResult(2)); },
            "confirm autoupdate_notification button update_notification_type=timeout" },
        { "update 0", [](auto& e, auto s) { e.updateManagerDidDismissUpdateAlertForVersionWithResult(s, "6", UpdateAlertResult(0)); },
            "skip_version update_notification button" },
        { "update 1", [](auto& e, auto s) { e.updateManagerDidDismissUpdateAlertForVersionWithResult(s, "6", UpdateAlertResult(1)); },
            "remind_later update_notification button" },
        { "update 2", [](auto& e, auto s) { e.updateManagerDidDismissUpdateAlertForVersionWithResult(s, "6", UpdateAlertResult(2)); },
            "confirm update_notification button" },
        { "shown critical", [](auto& e, auto s) { e.updateManagerDidShowAutoupdateAlertForVersionIsCritical(s, "6", true); },
            "display autoupdate_notification machine update_notification_type=critical" },
        { "switch on, autoupdate alert",
            [](auto& e, auto s) { e.updateManagerDidSetAutoupdateInAlertOfKindForVersion(s, true, UpdateAlertKindAutoupdate, "6"); },
            "enable autoupdate button update_alert_type=autoupdate" },
        { "switch off, update alert",
            [](auto& e, auto s) { e.updateManagerDidSetAutoupdateInAlertOfKindForVersion(s, false, UpdateAlertKindUpdate, "6"); },
            "disable autoupdate button update_alert_type=manual" },
        { "manual check", [](auto& e, auto s) { e.updateManagerDidStartManualCheckForUpdates(s); }, "check update mainmenu" },
        { "automatic check", [](auto& e, auto s) { e.updateManagerDidStartAutomaticCheckForUpdates(s); }, "check update machine" },
        { "up to date", [](auto& e, auto s) { e.updateManagerDidShowUpToDateAlert(s); }, "display no_update machine" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines from earlier cases stay, so each case is measured against the count before it.
        auto before = count();
        c.call(logger(), &sender);
        auto all = shapes({ "update_notification_type", "update_alert_type" });
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back(), c.shape);
    }
    // No funnel line among them.
    EXPECT_THAT(processIDs(), testing::IsEmpty());
}

// --- sidebar, toolbar and application

TEST_F(ExtensionsTest, SidebarToolbarAndMenuLinesAndTheSilentCalls)
{
    auto& events = logger();
    auto folder = teamFolder();
    int sender = 0;
    using Call = std::function<void()>;
    struct Case {
        const char* name;
        Call call;
        std::optional<std::string> line; // none: nothing is written
    };
    // lineStart leaves the JSON object open, so this fragment begins with a comma and each case
    // adds the closing brace itself.
    const std::string names = R"(,"folder_name":"Team \"A\"","folder_uuid":"F-1")";
    // In the two commit cases the last argument tells how editing ended: 1 is logged as keyboard,
    // 0 as click_outside. The cases from the search field down expect no line.
    const Case cases[] = {
        { "rename start", [&] { events.sidebarViewControllerDidStartEditingNameForFolder(&sender, folder); },
            lineStart("folders", "rename", "remote_folder", "click") + names + "}" },
        { "commit with a key", [&] { events.sidebarViewControllerDidCommitEditingNameForFolderWithReason(&sender, "B", folder, 1); },
            lineStart("folders", "save", "foldertitlechange", "keyboard") + names + R"(,"new_name":"B"})" },
        { "commit by a click", [&] { events.sidebarViewControllerDidCommitEditingNameForFolderWithReason(&sender, "B", folder, 0); },
            lineStart("folders", "save", "foldertitlechange", "click_outside") + names + R"(,"new_name":"B"})" },
        { "cancel", [&] { events.sidebarViewControllerDidCancelEditingNameForFolder(&sender, folder); },
            lineStart("folders", "cancel", "foldertitlechange", "keyboard") + names + "}" },
        { "create", [&] { events.sidebarViewControllerDidClickCreateFolder(&sender); },
            lineStart("folders", "create", "remote_folder", "button") + "}" },
        { "delete", [&] { events.sidebarViewControllerDidChooseToDeleteFolder(&sender, folder); },
            lineStart("folders", "delete", "remote_folder", "keyboard") + names + "}" },
        { "new kevra", [&] { events.toolbarDidClickCreateKevraButton(); }, lineStart("homescreen", "create", "kevra", "button") + "}" },
        { "preferences", [&] { events.appDelegateDidOpenPreferences(); },
            lineStart("settings", "open", "preferencesmenu", "mainmenu") + "}" },
        { "search field", [&] { events.toolbarDidActivateSearchField(); }, std::nullopt },
        { "launch", [&] { events.appDelegateDidFinishLaunching(); }, std::nullopt },
        { "help", [&] { events.appDelegateDidOpenHelp(); }, std::nullopt },
        { "knowledge base", [&] { events.appDelegateDidOpenKnowledgeBase(); }, std::nullopt },
        { "training", [&] { events.appDelegateDidOpenWorkshopAndTraining(); }, std::nullopt },
        { "support", [&] { events.appDelegateDidOpenSupportPage(); }, std::nullopt },
        { "article", [&] { events.appDelegateDidOpenArticleWithURL(*pf::URL::parse("https://127.0.0.1/a")); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = lines();
        c.call();
        auto after = lines();
        // A silent call must leave the number of lines unchanged and any other must add exactly
        // one, so a callback that writes twice fails too.
        ASSERT_EQ(after.size(), before.size() + (c.line ? 1 : 0));
        if (c.line) {
            EXPECT_EQ(after.back(), *c.line);
        }
    }
}

// --- folder lines

TEST_F(ExtensionsTest, EveryFolderCommandCallbackButTheSelectionIsOneFolderLine)
{
    auto& events = logger();
    auto folder = teamFolder();
    auto made = syncedKevra();
    Error error("QVRemoteServiceErrorDomain", 409, { { platform::base::kLocalizedDescriptionKey, std::string("Conflict") } });
    int sender = 0;
    // The selection is the one silent call here: 18 calls must give 17 lines.
    events.sidebarViewModelDidSelectFolder(&sender, folder);
    // No folder exists yet when creation starts or fails, so those lines have only the typed name;
    // the finish line takes its name from the folder.
    events.sidebarViewModelDidStartCreatingFolderWithName(&sender, "Typed");
    events.sidebarViewModelDidFinishCreatingFolder(&sender, folder);
    events.sidebarViewModelDidFailToCreateFolderWithNameError(&sender, "Typed", error);
    events.sidebarViewModelDidStartDeletingFolder(&sender, folder);
    events.sidebarViewModelDidFinishDeletingFolder(&sender, folder);
    events.sidebarViewModelDidFailToDeleteFolderError(&sender, folder, error);
    // Rename lines carry both names: the folder's current one as folder_name and the requested one
    // as new_name.
    events.sidebarViewModelDidStartRenamingFolderToNewName(&sender, folder, "New");
    events.sidebarViewModelDidFinishRenamingFolderToNewName(&sender, folder, "New");
    events.sidebarViewModelDidFailToRenameFolderToNewNameError(&sender, folder, "New", error);
    // The two Will callbacks are logged with trigger button and no status; the Did callbacks that
    // follow are logged with trigger machine and a status.
    events.addToFolderWindowWillAddKevraToFolder(&sender, *made, folder);
    events.addToFolderWindowWillRemoveKevraFromFolder(&sender, *made, folder);
    events.addToFolderWindowDidStartAddingKevraToFolder(&sender, *made, folder);
    events.addToFolderWindowDidFinishAddingKevraToFolder(&sender, *made, folder);
    events.addToFolderWindowDidFailToAddKevraToFolderError(&sender, *made, folder, error);
    events.addToFolderWindowDidStartRemovingKevraFromFolder(&sender, *made, folder);
    events.addToFolderWindowDidFinishRemovingKevraFromFolder(&sender, *made, folder);
    events.addToFolderWindowDidFailToRemoveKevraFromFolderError(&sender, *made, folder, error);

    // The lines are cut to these keys in this order, which is why errorcode comes last in the
    // expected texts.
    const std::vector<std::string> keys { "status", "folder_name", "new_name", "kevra_oid", "errorcode" };
    const std::string code = R"( errorcode=Error Domain=QVRemoteServiceErrorDomain Code=409 "Conflict")";
    EXPECT_EQ(shapes(keys), (std::vector<std::string> {
                                "create remote_folder machine status=started folder_name=Typed",
                                "create remote_folder machine status=successful folder_name=Team \"A\"",
                                "create remote_folder machine status=failed folder_name=Typed" + code,
                                "delete remote_folder machine status=started folder_name=Team \"A\"",
                                "delete remote_folder machine status=successful folder_name=Team \"A\"",
                                "delete remote_folder machine status=failed folder_name=Team \"A\"" + code,
                                "rename remote_folder machine status=started folder_name=Team \"A\" new_name=New",
                                "rename remote_folder machine status=successful folder_name=Team \"A\" new_name=New",
                                "rename remote_folder machine status=failed folder_name=Team \"A\" new_name=New" + code,
                                "add_to_folder remote_kevra button folder_name=Team \"A\" kevra_oid=k1",
                                "remove_from_folder remote_kevra button folder_name=Team \"A\" kevra_oid=k1",
                                "add_to_folder remote_kevra machine status=started folder_name=Team \"A\" kevra_oid=k1",
                                "add_to_folder remote_kevra machine status=successful folder_name=Team \"A\" kevra_oid=k1",
                                "add_to_folder remote_kevra machine status=failed folder_name=Team \"A\" kevra_oid=k1" + code,
                                "remove_from_folder remote_kevra machine status=started folder_name=Team \"A\" kevra_oid=k1",
                                "remove_from_folder remote_kevra machine status=successful folder_name=Team \"A\" kevra_oid=k1",
                                "remove_from_folder remote_kevra machine status=failed folder_name=Team \"A\" kevra_oid=k1" + code,
                            }));
    // Index 9 is the first Will line, after nine lines about creating, deleting and renaming. In
    // full it shows the folder's fields first, then the kevra's folder ID, local ID and oid.
    EXPECT_EQ(lines()[9], lineStart("folders", "add_to_folder", "remote_kevra", "button")
                              + R"(,"folder_name":"Team \"A\"","folder_uuid":"F-1","kevra_folder_id":"S1","kevra_local_id":"L1","kevra_oid":"k1"})");
}

TEST_F(ExtensionsTest, AFolderWithoutItsServerDescriptionWritesNothing)
{
    auto& events = logger();
    auto made = syncedKevra();
    // An empty dictionary still makes a folder, but one that has no server description, unlike
    // teamFolder, which is built from one.
    auto bare = QVFolder::modelWithDictionary({});
    ASSERT_TRUE(bare) << bare.error().description();
    int sender = 0;
    events.sidebarViewControllerDidStartEditingNameForFolder(&sender, *bare);
    events.sidebarViewControllerDidCommitEditingNameForFolderWithReason(&sender, "B", *bare, 1);
    events.sidebarViewModelDidFinishCreatingFolder(&sender, *bare);
    // A failure is dropped like the rest, though its error is known: without the folder's
    // description no line is written.
    events.sidebarViewModelDidFailToDeleteFolderError(&sender, *bare, Error("D", 1));
    events.addToFolderWindowWillAddKevraToFolder(&sender, *made, *bare);
    EXPECT_THAT(lines(), testing::IsEmpty());
}

// --- field-list entries

std::map<std::string, std::string> textsOf(const Json::Value& entry)
{
    std::map<std::string, std::string> out;
    // JsonCpp turns a null value into empty text, so null is spelled out to keep it apart from a
    // field that is really empty.
    for (const auto& key : entry.getMemberNames())
        out[key] = entry[key].isNull() ? "null" : entry[key].asString();
    return out;
}

// The eleven fields that these entries carry whatever the event is. A new common field must be
// added here, or the exact comparisons through withoutBase fail.
const std::set<std::string> kBaseKeys { "client_datetime", "platform", "os_version", "app_version", "app_language", "_category", "IPaddress",
    "user_id", "organization_id", "network_status", "device_id" };

std::map<std::string, std::string> withoutBase(std::map<std::string, std::string> texts)
{
    // Erasing a key that is absent does nothing, so this does not prove that the common fields
    // were there; the save test below checks that separately.
    for (const auto& key : kBaseKeys)
        texts.erase(key);
    return texts;
}

TEST_F(ExtensionsTest, SaveBeforeClosingEntriesCarryTheKevrasFields)
{
    auto& events = logger();
    events.logSaveWorkflowDidStartForKevra(localKevra());
    events.logSaveWorkflowDidSucceedForKevra(syncedKevra());
    events.logSaveWorkflowDidFailForKevra(syncedKevra());
    auto entries = parsedLines();
    ASSERT_EQ(entries.size(), 3u);

    auto local = textsOf(entries[0]);
    for (const auto& key : kBaseKeys)
        EXPECT_EQ(local.count(key), 1u) << key;
    // Eleven common fields plus the six listed below make 17; the size rules out any extra field.
    EXPECT_EQ(local.size(), kBaseKeys.size() + 6);
    EXPECT_EQ(withoutBase(local), (std::map<std::string, std::string> { { "_action", "save_before_closing_editor" }, { "object", "kevra" },
                                      { "trigger", "machine" }, { "status", "started" }, { "kevra_type", "local" }, { "kevra_local_id", "L2" } }));
    // A synced kevra adds five fields to those of a local one: folder ID, oid, privacy, rights and
    // ownership.
    EXPECT_EQ(withoutBase(textsOf(entries[1])),
        (std::map<std::string, std::string> { { "_action", "save_before_closing_editor" }, { "object", "kevra" }, { "trigger", "machine" },
            { "status", "successful" }, { "kevra_folder_id", "S1" }, { "kevra_oid", "k1" }, { "kevra_privacy", "private" },
            { "kevra_type", "synced" }, { "user_rights", "can_edit" }, { "kevra_ownership", "shared" }, { "kevra_local_id", "L1" } }));
    EXPECT_EQ(textsOf(entries[2])["status"], "failed");
}

TEST_F(ExtensionsTest, OnboardingCloseAndTheDeleteDialogsAnswers)
{
    auto& events = logger();
    auto made = localKevra();
    int sender = 0;
    events.onboardingKevraDidCloseForKevra(*made);
    // Showing the dialog writes nothing: four calls give three entries.
    events.deleteKevraUIFlowDidShowDialogForKevra(&sender, *made);
    events.deleteKevraUIFlowDidConfirmDeletionForKevra(&sender, *made);
    events.deleteKevraUIFlowDidCancelDeletionForKevra(&sender, *made);
    auto entries = parsedLines();
    ASSERT_EQ(entries.size(), 3u);
    const std::map<std::string, std::string> local { { "kevra_type", "local" }, { "kevra_local_id", "L2" } };
    // Copies local on each call, so one expected map does not leak into the next. The kevra's own
    // fields are the same in all three entries; only action, object and trigger vary.
    auto expected = [&](const char* action, const char* object, const char* trigger) {
        auto texts = local;
        texts.insert({ { "_action", action }, { "object", object }, { "trigger", trigger } });
        return texts;
    };
    EXPECT_EQ(withoutBase(textsOf(entries[0])), expected("close", "onboarding_close_button", "click_close_button"));
    EXPECT_EQ(withoutBase(textsOf(entries[1])), expected("confirm", "delete_dialog", "button"));
    EXPECT_EQ(withoutBase(textsOf(entries[2])), expected("cancel", "delete_dialog", "button"));
}

TEST_F(ExtensionsTest, NoneOfTheListCallbacksWritesAnything)
{
    auto& events = logger();
    auto made = syncedKevra();
    int sender = 0;
    events.listViewControllerDidClickEditForKevra(&sender, *made);
    events.listViewControllerDidClickCommentForKevra(&sender, *made);
    events.listViewControllerDidClickPresentForKevra(&sender, *made);
    events.listViewControllerDidClickOpenAnalytics(&sender);
    events.listViewControllerDidSelectPresentForKevraFromContextMenu(&sender, *made, true);
    events.listViewControllerDidInvokeContextMenuForKevra(&sender, *made);
    events.listViewControllerDidOpenPrivacyWindowForKevra(&sender, *made);
    events.listViewControllerDidClosePrivacyWindowForKevra(&sender, *made);
    events.listViewControllerDidOpenPDFExportWindowForKevra(&sender, *made);
    events.listViewControllerDidSelectShareViewLinkForKevra(&sender, *made);
    events.listViewControllerDidOpenCollaboratorsDialogForKevra(&sender, *made);
    events.listViewControllerDidRenameKevra(&sender, *made);
    events.listViewControllerDidSelectMakeACopyForKevra(&sender, *made);
    events.listViewControllerDidOpenAddToFolderDialogForKevra(&sender, *made);
    events.listViewControllerDidClickOpenOnboardingVideoURL(&sender, *pf::URL::parse("https://127.0.0.1/video"));
    // One check after all the calls is enough because lines accumulate: a single line from any of
    // them makes it fail.
    EXPECT_THAT(lines(), testing::IsEmpty());
}

} // namespace

namespace {

// --- kvb dialogs

TEST_F(ExtensionsTest, KvbImportLinesNameTheBundlesFullPathAndRedactTheErrorText)
{
    auto& events = logger();
    // The controller is only the sender here: the test calls the logger's callbacks itself and
    // runs no import.
    auto controller = KvbImportUIFlowController::create([] { return true; }, login, QVKevraIOManager::create({}));
    // The path has folders and a space, so a line that named only the file would not match.
    const std::filesystem::path file = "/home/ada.lovelace/Documents/Plan 2027.kvb";
    events.kvbImportUIFlowDidSelectKvbURL(*controller, file);
    events.kvbImportUIFlowDidStart(*controller, file, false, false);
    // The error has no localized description, only a user info value that is expected to stay out
    // of the line.
    events.kvbImportUIFlowDidFail(*controller, file, false, false,
        Error("QVKvbImportOperationErrorDomain", -9, { { "kevra", std::string("owner ada.lovelace@example.com") } }));
    events.kvbImportUIFlowWillShowConflictDialog(*controller, file, syncedKevra());
    events.kvbImportUIFlowDidResolveConflictByImportingAsNew(*controller, file);
    events.kvbImportUIFlowDidFinish(*controller, file, false, true);
    // A kevra is passed here as well, yet the expected line has no kevra_oid; of these lines just
    // the conflict dialog's has one.
    events.kvbImportUIFlowDidResolveConflictByOpeningExisting(*controller, syncedKevra(), file);
    // Here the cancellation comes without a path; the line keeps an empty filename rather than
    // dropping the field.
    events.kvbImportUIFlowDidCancel(*controller, std::nullopt);

    const std::string named = "filename=" + file.string();
    EXPECT_EQ(shapes({ "filename", "status", "kevra_oid" }),
        (std::vector<std::string> { "import kvb_file_path button " + named, "import kvb machine " + named + " status=started",
            "import kvb machine " + named + " status=failed", "show kvb_conflict_dialog machine " + named + " kevra_oid=k1",
            "select_import_as_new kvb_conflict_dialog button " + named, "import kvb machine " + named + " status=successful",
            "select_open_existing kvb_conflict_dialog button " + named, "import kvb machine filename= status=cancelled" }));
    // Index 2 is the failure. With no localized description the text falls back to a sentence made
    // of the domain and the code, here -9.
    EXPECT_EQ(parsedLines()[2]["errorcode"].asString(),
        "Error Domain=QVKvbImportOperationErrorDomain Code=-9 \"The operation couldn't be completed. (QVKvbImportOperationErrorDomain error -9.)\"");
}

TEST_F(ExtensionsTest, KvbExportLinesFollowOneKevrasFlow)
{
    auto& events = logger();
    auto made = syncedKevra();
    int sender = 0;
    events.kvbExportUIFlowDidSelectDestination(&sender, "/home/ada.lovelace/Desktop/Plan.kvb", *made);
    events.kvbExportUIFlowDidStart(&sender, *made, false);
    // Built without user info, so its text is the fallback sentence with the domain and code 2.
    events.kvbExportUIFlowDidFail(&sender, *made, false, Error(QVKvbExportUIFlowController::kErrorDomain, 2));
    events.kvbExportUIFlowDidSelectForceSave(&sender, *made);
    events.kvbExportUIFlowDidFinish(&sender, *made, true);

    // The forced field is false for the first attempt and true for the finish after the forced
    // save; the two button lines carry neither forced nor status.
    EXPECT_EQ(shapes({ "filename", "forced", "status", "errorcode" }),
        (std::vector<std::string> { "export kvb_file_path button filename=/home/ada.lovelace/Desktop/Plan.kvb", "export kvb machine forced=false status=started",
            "export kvb machine forced=false status=failed errorcode=Error Domain=QVKvbExportUIFlowControllerErrorDomain Code=2 \"The operation "
            "couldn't be completed. (QVKvbExportUIFlowControllerErrorDomain error 2.)\"",
            "force_export kvb button", "export kvb machine forced=true status=successful" }));
    // Index 3 is the force_export line. It identifies the kevra by folder ID, local ID and oid and
    // adds nothing else.
    EXPECT_EQ(lines()[3], lineStart("export", "force_export", "kvb", "button")
                              + R"(,"kevra_folder_id":"S1","kevra_local_id":"L1","kevra_oid":"k1"})");
}

TEST_F(ExtensionsTest, PortableExportLinesNameThePlatformsAndTheDestinationsFullPath)
{
    auto& events = logger();
    auto made = syncedKevra();
    int sender = 0;
    events.portableExportUIFlowDidLoadDialog(&sender, *made);
    EXPECT_EQ(count(), 0u) << "a new dialog writes nothing";
    // Platform 0 is logged as mac and 1 as windows; the two together become the one word both, not
    // a list.
    events.portableExportUIFlowDidSelectPlatforms(&sender, { 0, 1 }, *made);
    events.portableExportUIFlowDidSelectPlatforms(&sender, { 0 }, *made);
    events.portableExportUIFlowDidSelectPlatforms(&sender, { 1 }, *made);
    events.portableExportUIFlowDidSelectDestination(&sender, "/home/ada.lovelace/Desktop/Plan", *made);
    events.portableExportUIFlowDidStart(&sender, *made, { 0, 1 }, false);
    events.portableExportUIFlowDidFail(&sender, *made, { 0, 1 }, false, Error(QVPortableExportUIFlowController::kErrorDomain, 2));
    events.portableExportUIFlowDidFinish(&sender, *made, { 1 }, true);

    // The start, failure and finish lines repeat the platforms, so each can be read without the
    // select line before it. The destination line has none.
    EXPECT_EQ(shapes({ "filename", "forced", "portable_platforms", "status", "errorcode" }),
        (std::vector<std::string> { "select portable_platforms button portable_platforms=both", "select portable_platforms button portable_platforms=mac",
            "select portable_platforms button portable_platforms=windows", "export portable_file_path button filename=/home/ada.lovelace/Desktop/Plan",
            "export portable_kevra machine forced=false portable_platforms=both status=started",
            "export portable_kevra machine forced=false portable_platforms=both status=failed errorcode=Error "
            "Domain=QVPortableExportUIFlowControllerErrorDomain Code=2 \"The operation couldn't be completed. "
            "(QVPortableExportUIFlowControllerErrorDomain error 2.)\"",
            "export portable_kevra machine forced=true portable_platforms=windows status=successful" }));
    // Index 4 is the start line, after three platform choices and the destination. A substring
    // check is enough here because the shapes above cover its other fields.
    EXPECT_THAT(lines()[4], testing::HasSubstr(R"("kevra_folder_id":"S1","kevra_local_id":"L1","kevra_oid":"k1")"));
}

} // namespace

namespace {

// An editor window controller the loading notifications can name; nothing of it runs.
class UnusedFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override
    {
        return platform::reactive::Signal<std::filesystem::path>::empty();
    }
};
class NoCoeditSessions final : public QVCoeditSessionManagerProtocol {
public:
    bool containsID(const std::string&) const override { return false; }
};
class NoConflicts final : public QVConflictManagerProtocol {
public:
    // The three answers to a conflict do nothing, and no delegate is called back.
    void saveACopyOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void discardMyChangesOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void keepMyVersionOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
};
class NoOpener final : public QVExternalURLOpening {
public:
    // The answer is false for each URL and nothing is opened, so the test cannot start a browser.
    bool openURL(const URL&) const override { return false; }
};

} // namespace

// The editor's loading makes one entry per notification: started and successful with the four
// event fields only, failed with the error code of the window controller's own failure (domain
// "QVZUIKevraWindowController", code -1), whatever made the editor fail.
TEST_F(ExtensionsTest, EditorLoadingEntriesAndTheFailuresErrorCode)
{
    // The callbacks take a real window controller, so one is built with its collaborators, but no
    // loading is started: the three notifications are sent by hand below.
    QVDezavUradezWindowController::Collaborators c;
    c.cefClient = QVCEFClient::create();
    c.fontManager = std::make_shared<UnusedFonts>();
    // Storage is placed under the fixture's temporary folder, away from the user's own files.
    c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp.path() / "storage"), QVFileManager::defaultManager());
    c.localizer = localizer;
    c.httpRequestUtils = QVHTTPRequestUtils::create();
    c.csrfTokenManager = QVCSRFTokenManager::create();
    c.coeditSessionManager = std::make_shared<NoCoeditSessions>();
    c.conflictManager = std::make_shared<NoConflicts>();
    auto host = *QVHost::hostWithString("https://127.0.0.1");
    c.presentationService = QVPresentationService::create(std::make_shared<IdleNetworkSession>(), host, host);
    c.urlOpener = std::make_shared<NoOpener>();
    c.loginManager = login;
    auto controller = QVDezavUradezWindowController::create(std::move(c));

    auto& events = logger();
    // This local name hides the fixture's kevra function for the rest of the test.
    auto kevra = syncedKevra();
    events.zuiEditorDidStartLoadingForKevra(*controller, kevra);
    events.zuiEditorDidFinishLoadingForKevra(*controller, kevra);
    // No error is passed in: the logger supplies the one behind the errorcode field itself.
    events.zuiEditorDidFailToLoadForKevra(*controller, kevra);
    auto entries = parsedLines();
    ASSERT_EQ(entries.size(), 3u);
    const std::map<std::string, std::string> open { { "_action", "open" }, { "object", "kevra" }, { "trigger", "machine" } };
    // Copies open on each call, so the three expected maps differ only in status and, for the
    // failure, errorcode. The comparison is exact, so a field about the kevra, such as kevra_oid,
    // would fail it.
    auto with = [&](const char* status) {
        auto fields = open;
        fields["status"] = status;
        return fields;
    };
    EXPECT_EQ(withoutBase(textsOf(entries[0])), with("started"));
    EXPECT_EQ(withoutBase(textsOf(entries[1])), with("successful"));
    auto failed = with("failed");
    // The expected text comes from description(), not from a literal, so the test follows that
    // format if it changes.
    failed["errorcode"] = Error("QVZUIKevraWindowController", -1).description();
    EXPECT_EQ(withoutBase(textsOf(entries[2])), failed);
    // The controller has a window even though nothing was loaded; it is closed here, before the
    // controller goes out of scope.
    controller->window()->close();
}
