/*
 * Implements the test providers, whose getters first record their own name in an optional journal
 * and then return the value the test stored. One journal can serve an environment and a kevra
 * together, so its list keeps the order of reads across both. The helpers at the end build the
 * expected JSON from the stored values directly, without going through the getters.
 */
#include "providers.h"

#include <algorithm>

namespace eventry::testing {

// Counts exact matches of the name; a member that was never read gives 0.
std::size_t ReadJournal::count(const std::string& member) const
{
    return static_cast<std::size_t>(std::count(reads.begin(), reads.end(), member));
}

// Can be const although it appends, because the journal is reached through a pointer and is not
// part of this object. The journal is not owned and must outlive the reads; with a null pointer
// nothing is recorded.
void TestEnvironment::note(const char* member) const
{
    if (journal)
        journal->reads.emplace_back(member);
}

std::string TestEnvironment::appLanguage() const
{
    // The recorded text is what tests compare against, so renaming a getter means changing this
    // string and their expected lists too.
    note("appLanguage");
    return appLanguageValue;
}

std::string TestEnvironment::appVersion() const
{
    note("appVersion");
    return appVersionValue;
}

std::string TestEnvironment::clientDateTime() const
{
    note("clientDateTime");
    return clientDateTimeValue;
}

std::string TestEnvironment::deviceID() const
{
    note("deviceID");
    return deviceIDValue;
}

LogField::NetworkStatusValue TestEnvironment::networkStatus() const
{
    note("networkStatus");
    return networkStatusValue;
}

std::optional<std::int64_t> TestEnvironment::organizationID() const
{
    note("organizationID");
    return organizationIDValue;
}

std::string TestEnvironment::osVersion() const
{
    note("osVersion");
    return osVersionValue;
}

std::optional<std::int64_t> TestEnvironment::userID() const
{
    note("userID");
    return userIDValue;
}

void TestKevra::note(const char* member) const
{
    if (journal)
        journal->reads.emplace_back(member);
}

std::string TestKevra::localID() const
{
    note("localID");
    return localIDValue;
}

std::optional<std::string> TestKevra::oid() const
{
    note("oid");
    return oidValue;
}

// An empty optional is returned as it stands, so a test can tell a missing identifier from an
// empty text.
std::optional<std::string> TestKevra::storageID() const
{
    note("storageID");
    return storageIDValue;
}

KevraOwnership TestKevra::ownership() const
{
    note("ownership");
    return ownershipValue;
}

KevraPrivacy TestKevra::privacy() const
{
    note("privacy");
    return privacyValue;
}

KevraType TestKevra::type() const
{
    note("type");
    return typeValue;
}

KevraUserRights TestKevra::userRights() const
{
    note("userRights");
    return userRightsValue;
}

namespace {

// Only for the plain sample texts the tests use; escaping has tests of its own.
std::string literal(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string optionalNumber(const std::optional<std::int64_t>& value)
{
    // Tests for presence, not for the number: an optional holding 0 gives "0", and an empty one
    // gives "null".
    return value ? std::to_string(*value) : "null";
}

} // namespace

std::string commonKeys(const TestEnvironment& environment, const std::string& action, const std::string& object,
    const std::string& trigger, const std::string& feature)
{
    // Returns the keys without the surrounding braces or a trailing comma, so the caller adds
    // these. The order here has to match the rendered line, since the result is plain text. With a
    // userIDValue of 7 it ends in "user_id":7.
    return "\"version\":0,\"_action\":" + literal(action) + ",\"object\":" + literal(object) + ",\"trigger\":"
        + literal(trigger) + ",\"platform\":\"mac\",\"_category\":\"desktop_client_structured\",\"feature\":"
        + literal(feature) + ",\"app_language\":" + literal(environment.appLanguageValue)
        + ",\"app_version\":" + literal(environment.appVersionValue)
        + ",\"client_datetime\":" + literal(environment.clientDateTimeValue)
        + ",\"device_id\":" + literal(environment.deviceIDValue) + ",\"network_status\":"
        + (environment.networkStatusValue == LogField::NetworkStatusValue::offline ? "\"offline\"" : "\"online\"")
        + ",\"organization_id\":" + optionalNumber(environment.organizationIDValue)
        + ",\"os_version\":" + literal(environment.osVersionValue)
        + ",\"user_id\":" + optionalNumber(environment.userIDValue);
}

} // namespace eventry::testing
