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

} // namespace
