// The lines as the catalogue's own examples write them, character for character, and the
// literal spellings the catalogue keeps.

#include "providers.h"

#include <eventry/log_line.h>

#include <gtest/gtest.h>

using namespace eventry;
using namespace eventry::testing;

namespace {

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LineExamples : public ::testing::Test {
protected:
    TestEnvironment environment; // empty texts, online, no identifiers
    TestKevra kevra; // empty local identifier, no oid, no folder
};

TEST_F(LineExamples, ALineWithoutOwnFields)
{
    EXPECT_EQ(LogLine::Folders::UserClicksCreateFolderOnSidebar(environment).jsonRepresentation(),
        R"({"version":0,"_action":"create","object":"remote_folder","trigger":"button","platform":"mac","_category":"desktop_client_structured","feature":"folders","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null})");
}

TEST_F(LineExamples, AFailedLineWithAndWithoutAnErrorCode)
{
    environment.networkStatusValue = LogField::NetworkStatusValue::offline;
    const std::string without
        = R"({"version":0,"_action":"create","object":"remote_folder","trigger":"machine","platform":"mac","_category":"desktop_client_structured","feature":"folders","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"offline","organization_id":null,"os_version":"","user_id":null,"folder_name":"","status":"failed"})";
    EXPECT_EQ(LogLine::Folders::CreateFolderBackgroundProcessFailed("", std::nullopt, environment).jsonRepresentation(), without);
    EXPECT_EQ(LogLine::Folders::CreateFolderBackgroundProcessFailed("", "", environment).jsonRepresentation(),
        without.substr(0, without.size() - 1) + R"(,"errorcode":""})");
}

TEST_F(LineExamples, AConflictLineWithTheKevraIdentifiers)
{
    EXPECT_EQ(LogLine::Conflict::UserResolvesConflictByKeepingBoth(kevra, environment).jsonRepresentation(),
        R"({"version":0,"_action":"select_both","object":"options_conflict","trigger":"button","platform":"mac","_category":"desktop_client_structured","feature":"conflict","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"kevra_local_id":"","kevra_oid":null})");
}

TEST_F(LineExamples, AllSevenFactsThenTheView)
{
    kevra.ownershipValue = KevraOwnership::shared;
    kevra.privacyValue = KevraPrivacy::hidden;
    kevra.typeValue = KevraType::local;
    auto text = LogLine::Folders::UserSelectsAddToFolderForAKevra("", kevra, environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("user_id":null,"kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"kevra_ownership":"shared","kevra_privacy":"hidden","kevra_type":"local","user_rights":"can_view","view":""})"))
        << text;
}

TEST_F(LineExamples, AMigrationFailureWithCounts)
{
    EXPECT_EQ(LogLine::Migration::VO5KevraMigrationBackgroundProcessFailed(4, 1, "", "", environment).jsonRepresentation(),
        R"({"version":0,"_action":"migrate","object":"vo5_kevras","trigger":"machine","platform":"mac","_category":"desktop_client_structured","feature":"migration","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"num_local_kevra_own":4,"num_synced_kevra_own":1,"previous_desktop_version":"","status":"failed","errorcode":""})");
}

TEST_F(LineExamples, LinesWhoseOnlyOwnFieldIsAnOptionalErrorCode)
{
    const std::string common = commonKeys(environment, "send", "migration_error", "machine", "migration");
    EXPECT_EQ(LogLine::Migration::MigrationErrorReport(std::nullopt, environment).jsonRepresentation(), "{" + common + "}");
    EXPECT_EQ(LogLine::Migration::MigrationErrorReport("E1", environment).jsonRepresentation(),
        "{" + common + R"(,"errorcode":"E1"})");
    EXPECT_EQ(LogLine::Diagnostics::DesktopDiagnosticsLogs(std::nullopt, environment).jsonRepresentation(),
        "{" + commonKeys(environment, "send", "warning", "machine", "diagnostics") + "}");
}

// Fields are written into the line's text as it grows; one that needs escaping after others
// went in plainly must leave those as they were.
TEST_F(LineExamples, LongAndEscapedTextsAmongPlainFields)
{
    environment.deviceIDValue = "8F3E2A51-6C1D-4B7A-9E0F-2D4C6B8A1E3F";
    environment.appVersionValue = "6.3 (beta)";
    environment.osVersionValue = "13.6\n";
    environment.organizationIDValue = 4211;
    environment.userIDValue = -9;
    std::string common = commonKeys(environment, "send", "migration_error", "machine", "migration");
    const std::string rawOS = "\"os_version\":\"13.6\n\"";
    ASSERT_NE(common.find(rawOS), std::string::npos);
    common.replace(common.find(rawOS), rawOS.size(), R"("os_version":"13.6\n")");
    for (const std::string& code : { std::string(2000, 'E'), std::string(2000, 'E') + "/", "\t" + std::string(1500, 'E') }) {
        EXPECT_EQ(LogLine::Migration::MigrationErrorReport(code, environment).jsonRepresentation(),
            "{" + common + ",\"errorcode\":" + jsonRepresentation(code) + "}");
    }
}

TEST_F(LineExamples, FamilyMembersEndWithTheirStatus)
{
    auto text = LogLine::Folders::RenameFolderBackgroundProcessSuccessful("a", "b", "c", environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("user_id":null,"folder_name":"a","folder_uuid":"b","new_name":"c","status":"successful"})")) << text;
    text = LogLine::Folders::AddKevraToFolderBackgroundProcessStarted("n", "u", kevra, environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("folder_name":"n","folder_uuid":"u","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"status":"started"})"))
        << text;
    text = LogLine::MakeACopy::MakeACopyOfAKevraBackgroundProcessFailed("E", environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("user_id":null,"status":"failed","errorcode":"E"})")) << text;
}

TEST_F(LineExamples, SpellingsStayAsTheSystemWritesThem)
{
    EXPECT_NE(LogLine::Filter::UserClearsTheQueryByClickingOnX(environment).jsonRepresentation().find(R"("trigger":"searchfieldX")"),
        std::string::npos);
    EXPECT_TRUE(endsWith(LogLine::Login::UserAuthenticationBackgroundProcessSuccessful("sso", "401", environment).jsonRepresentation(),
        R"("auth_type":"sso","httpstatuscode":"401","status":"successful"})"));
    EXPECT_TRUE(endsWith(LogLine::Filter::DisplayKevrasOnHomescreenByViewsDefault(-3, LogField::View_2_Value::syncedShared, environment)
                             .jsonRepresentation(),
        R"("numberofkevras":-3,"view":"synced_shared"})"));
    EXPECT_TRUE(endsWith(LogLine::Settings::SelectLanguage("pt-BR", environment).jsonRepresentation(), R"("selectedlanguage":"pt-BR"})"));
    EXPECT_NE(LogLine::MakeACopy::UserSelectsMakeACopyForAKevra("v", kevra, environment)
                  .jsonRepresentation()
                  .find(R"("_action":"make_a_copy","object":"kevra","trigger":"rightclickmenu","platform":"mac","_category":"desktop_client_structured","feature":"make_a_copy")"),
        std::string::npos);
}

TEST_F(LineExamples, ADownloadStepFailedWithoutAnErrorCode)
{
    EXPECT_EQ(LogLine::Download::DownloadFunnelStep2ParseXMLFailed("", std::nullopt, environment).jsonRepresentation(),
        R"({"version":0,"_action":"parse","object":"XML","trigger":"syncmanager","platform":"mac","_category":"desktop_client_structured","feature":"download","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"process_id":"","status":"failed"})");
}

TEST_F(LineExamples, AFontListCheckWithItsCounts)
{
    EXPECT_EQ(LogLine::Initialisation::FontLoadFunnelStep2CheckFontListSuccessful(3, 0, 2, environment).jsonRepresentation(),
        R"({"version":0,"_action":"check","object":"fontlist","trigger":"machine","platform":"mac","_category":"desktop_client_structured","feature":"initialisation","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"numberofexsitingfonts":3,"numberofmissingfonts":0,"numberofsuccessfullydownloadedfonts":2,"status":"successful"})");
}

TEST_F(LineExamples, ACancelledUpload)
{
    EXPECT_EQ(LogLine::Sync::UploadFunnelBackgroundProcessCancelled("", environment).jsonRepresentation(),
        R"({"version":0,"_action":"upload","object":"kevra","trigger":"syncmanager","platform":"mac","_category":"desktop_client_structured","feature":"sync","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"process_id":"","status":"cancelled"})");
}

TEST_F(LineExamples, APortableExportWithItsPlatformsAndIdentifiers)
{
    EXPECT_EQ(LogLine::Export::ExportingKevraToPortableBackgroundProcessStarted(
                  false, LogField::PortablePlatformsValue::both, kevra, environment)
                  .jsonRepresentation(),
        R"({"version":0,"_action":"export","object":"portable_kevra","trigger":"machine","platform":"mac","_category":"desktop_client_structured","feature":"export","app_language":"","app_version":"","client_datetime":"","device_id":"","network_status":"online","organization_id":null,"os_version":"","user_id":null,"forced":false,"portable_platforms":"both","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"status":"started"})");
}

std::string objectOf(const std::string& text)
{
    auto at = text.find("\"object\":\"") + 10;
    return text.substr(at, text.find('"', at) - at);
}

TEST_F(LineExamples, DownloadAndUploadFunnelsKeepTheirOwnObjectWords)
{
    EXPECT_EQ(objectOf(LogLine::Download::DownloadFunnelStep1DownloadXMLStarted("p", environment).jsonRepresentation()), "XML");
    EXPECT_EQ(objectOf(LogLine::Upload::UploadFunnelUploadXMLCancelled("p", environment).jsonRepresentation()), "xml");
    EXPECT_EQ(objectOf(LogLine::Upload::UploadFunnelReadXMLFromFileStarted("p", environment).jsonRepresentation()), "xml");
    EXPECT_EQ(objectOf(LogLine::Upload::UploadFunnelUploadMediaFilesStarted("p", environment).jsonRepresentation()), "media_file");
    EXPECT_EQ(objectOf(LogLine::Download::DownloadFunnelStep4DownloadMediaFilesStarted("p", environment).jsonRepresentation()),
        "media_files");
    EXPECT_EQ(objectOf(LogLine::Initialisation::FontLoadFunnelStep3DeployFontsStarted("f", environment).jsonRepresentation()), "font");
    EXPECT_EQ(objectOf(LogLine::Update::UserClicksOnDonTInstallInAutomaticUpdateNotification(
                  LogField::UpdateNotificationTypeValue::critical, "7.0", environment)
                          .jsonRepresentation()),
        "autoupdate_notification");
}

TEST_F(LineExamples, FieldsInTheOrderTheirLinesWriteThem)
{
    auto text = LogLine::Sync::SyncJobCreated(
        LogField::JobtypeValue::upload, "p1", LogField::SyncTriggerValue::resolveConflict, kevra, environment)
                    .jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("user_id":null,"jobtype":"upload","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"process_id":"p1","sync_trigger":"resolve_conflict"})"))
        << text;
    text = LogLine::Sync::SyncJobPriorityChanged("old", "new", environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("old_process_id":"old","process_id":"new"})")) << text;
    text = LogLine::Share::ChangeKevraPrivacyBackgroundProcessFailed(
        LogField::NewKevraPrivacyValue::hidden, true, "E", kevra, environment)
               .jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("new_kevra_privacy":"hidden","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"kevra_reusable":true,"status":"failed","errorcode":"E"})"))
        << text;
    text = LogLine::Share::UserAddsACollaboratorInShareDialog(
        LogField::CollaboratorRoleValue::viewer, std::nullopt, "a@b", kevra, environment)
               .jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("collaborator_role":"viewer","contact_id":null,"email":"a@b","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null})"))
        << text;
    text = LogLine::Share::ChangeCollaboratorRoleBackgroundProcessStarted(LogField::CollaboratorRoleValue::editor, 5, "e",
        LogField::NewCollaboratorRoleValue::editor, kevra, environment)
               .jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("collaborator_role":"editor","contact_id":5,"email":"e","new_collaborator_role":"editor","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"status":"started"})"))
        << text;
    text = LogLine::Homescreen::RefreshRemoteKevraListBackgroundProcessStarted(-40, environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("user_id":null,"offset":-40,"status":"started"})")) << text;
    text = LogLine::Update::UserGetsANotificationAboutAnAutomaticUpdate(LogField::UpdateNotificationTypeValue::timeout, "", environment)
               .jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("update_notification_type":"timeout","update_to":""})")) << text;
    text = LogLine::Import::KvbImportConflictDialogIsShown("a.kvb", kevra, environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text,
        R"("user_id":null,"filename":"a.kvb","kevra_folder_id":null,"kevra_local_id":"","kevra_oid":null,"kevra_ownership":"owned","kevra_privacy":"public","kevra_type":"synced","user_rights":"can_view"})"))
        << text;
    text = LogLine::Update::UpdateFunnelAppUpdateProcessCancelled("p", "7.1", environment).jsonRepresentation();
    EXPECT_TRUE(endsWith(text, R"("process_id":"p","update_to":"7.1","status":"cancelled"})")) << text;
}

TEST_F(LineExamples, TheExportForPresentationNeverReadsTheFolder)
{
    ReadJournal journal;
    kevra.journal = &journal;
    kevra.storageIDValue = "folder";
    auto text = LogLine::Export::UserSelectsExportForPresentationForAKevra("v", kevra, environment).jsonRepresentation();
    EXPECT_EQ(journal.count("storageID"), 0u);
    EXPECT_EQ(text.find("kevra_folder_id"), std::string::npos);
    EXPECT_TRUE(endsWith(text,
        R"("user_id":null,"kevra_local_id":"","kevra_oid":null,"kevra_ownership":"owned","kevra_privacy":"public","kevra_type":"synced","user_rights":"can_view","view":"v"})"))
        << text;
}

} // namespace
