/*
 * Builds log lines from a test environment and checks the JSON text, the field list and the
 * provider calls they cause. Most tests set values on a TestEnvironment, pass it through plainLine
 * and inspect the result. Where the order of reads matters, a ReadJournal is attached before the
 * line is built, because the reads happen during construction.
 */
#include "providers.h"

#include <eventry/log_line.h>

#include <gtest/gtest.h>

using namespace eventry;
using namespace eventry::testing;

namespace {

// The six arguments before the environment are fixed, so differences between lines built here come
// from the environment alone.
MacLogLineBase plainLine(const MacLogEnvironmentProvider& environment)
{
    return MacLogLineBase(LogField::Action("act"), LogField::Object("obj"), LogField::Trigger("trg"),
        LogField::Feature("feat"), LogField::Category("desktop_client_structured"), LogField::Version(0), environment);
}

TEST(MacLogLineBase, ReadsEachEnvironmentMemberOnceInOrder)
{
    ReadJournal journal;
    TestEnvironment environment;
    environment.journal = &journal;
    auto line = plainLine(environment);
    EXPECT_EQ(journal.reads,
        (std::vector<std::string> { "appLanguage", "appVersion", "clientDateTime", "deviceID", "networkStatus",
            "organizationID", "osVersion", "userID" }));
    // The results are dropped on purpose: the calls are made to show that the journal stays at the
    // eight reads of construction.
    line.jsonRepresentation();
    line.fields();
    EXPECT_EQ(journal.reads.size(), 8u) << "rendering reads no provider";
}

TEST(MacLogLineBase, ListsTheBaseFieldsThenTheEnvironment)
{
    TestEnvironment environment;
    auto line = plainLine(environment);
    std::vector<std::string> keys;
    // The cast is to a reference, so a field that is not a LogFieldBase throws std::bad_cast and
    // fails the test instead of yielding a null pointer.
    for (auto* field : line.fields())
        keys.emplace_back(dynamic_cast<const LogFieldBase&>(*field).key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "version", "_action", "object", "trigger", "platform", "_category", "feature",
            "app_language", "app_version", "client_datetime", "device_id", "network_status", "organization_id",
            "os_version", "user_id" }));
    EXPECT_NE(line.fields().front(), nullptr);
    EXPECT_EQ(line.fields(), line.fields()) << "a new list of the same field objects";
}

TEST(MacLogLineBase, WritesIdentifiersAsBareIntegersAndTheNetworkStatus)
{
    TestEnvironment environment;
    // Zero must be written as 0, distinct from the null of an empty optional; the user identifier
    // below does not fit in 32 bits, so a narrowed integer would show.
    environment.organizationIDValue = 0;
    environment.userIDValue = -9000000000;
    environment.networkStatusValue = LogField::NetworkStatusValue::offline;
    auto text = plainLine(environment).jsonRepresentation();
    // The closing brace is part of the expected text, which pins user_id as the last key.
    EXPECT_NE(text.find("\"network_status\":\"offline\",\"organization_id\":0,\"os_version\":\"\",\"user_id\":-9000000000}"),
        std::string::npos)
        << text;
}

TEST(MacLogLineBase, EscapesEnvironmentTextsAndStaysOnOneLine)
{
    TestEnvironment environment;
    environment.appLanguageValue = "en\"US";
    environment.appVersionValue = "6.0\\beta";
    environment.clientDateTimeValue = "2026-01-01\n12:00";
    environment.deviceIDValue = "[id]";
    environment.osVersionValue = "\t13/1";
    auto line = plainLine(environment);
    auto text = line.jsonRepresentation();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Quotes, backslashes, control characters and the slash are escaped, while the square brackets
    // of the device identifier pass unchanged.
    EXPECT_NE(text.find("\"app_language\":\"en\\\"US\",\"app_version\":\"6.0\\\\beta\",\"client_datetime\":\"2026-01-01\\n12:00\","
                        "\"device_id\":\"[id]\",\"network_status\":\"online\",\"organization_id\":null,\"os_version\":\"\\t13\\/1\""),
        std::string::npos)
        << text;
    EXPECT_EQ(line.jsonRepresentation(), text);
}

TEST(MacLogLineBase, EveryLineStartsWithVersionZeroAndTheMacPlatform)
{
    TestEnvironment environment;
    auto text = LogLine::Settings::OpenPreferencesFromMenu(environment).jsonRepresentation();
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a matching prefix and npos otherwise.
    EXPECT_EQ(text.rfind("{\"version\":0,\"_action\":\"open\",\"object\":\"preferencesmenu\",\"trigger\":\"mainmenu\","
                         "\"platform\":\"mac\",\"_category\":\"desktop_client_structured\",\"feature\":\"settings\",",
                  0),
        0u)
        << text;
}

TEST(LineBuilding, ReadsTheKevraBeforeTheEnvironment)
{
    ReadJournal journal;
    TestEnvironment environment;
    TestKevra kevra;
    environment.journal = &journal;
    kevra.journal = &journal;
    LogLine::Folders::UserAddsKevraToFolder line("name", "uuid", kevra, environment);
    // Both providers write to one journal, which makes the order between them visible: three kevra
    // reads, then the eight of the environment.
    EXPECT_EQ(journal.reads,
        (std::vector<std::string> { "storageID", "localID", "oid", "appLanguage", "appVersion", "clientDateTime",
            "deviceID", "networkStatus", "organizationID", "osVersion", "userID" }));
}

} // namespace
