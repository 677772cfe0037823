// Walks every line class of the catalogue: builds it through the generated registry and checks
// its text against what the catalogue table says it must be, worked out here on its own.

#include "catalogue_registry.h"
#include "catalogue_table.h"
#include "providers.h"

#include <eventry/log_field_base.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <ostream>
#include <cctype>
#include <map>
#include <memory>
#include <set>

using namespace eventry;
using namespace eventry::testing;

// Names the line in a failure report instead of dumping the entry's bytes.
void PrintTo(const CatalogueEntry& entry, std::ostream* out)
{
    *out << entry.group << "." << entry.name;
}

namespace {

// A short name for the shared table; the reference stays valid for the whole run.
const CatalogueTable& table()
{
    return CatalogueTable::get();
}

// The two sets of values each line is built with: every optional value given, or none.
enum class Optionals { given, absent };

std::string lowercase(std::string text)
{
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string literal(const std::string& text)
{
    // Nothing is escaped here, so the sample values must not hold quotes, backslashes or control
    // characters.
    return "\"" + text + "\"";
}

// Makes an argument for each labelled entry of the line, derived from its label or its position so
// that mixed-up arguments tend to show in the text. Entries without a label are skipped, as their
// values come from the kevra.
SampleValues samplesFor(const TableLine& line, Optionals optionals)
{
    const bool given = optionals == Optionals::given;
    SampleValues s;
    int position = 0;
    for (auto& entry : line.entries) {
        if (entry.label.empty())
            continue;
        // Counts labelled entries only, starting at 1.
        ++position;
        auto& field = table().field(entry.fieldClass);
        // The optional mark is tested first: such an entry takes an optional text whatever the
        // kind of its field.
        if (entry.optionalObject || field.kind == "optional-text")
            s.optionalTexts[entry.label] = given ? std::optional(entry.label + "-text") : std::nullopt;
        else if (field.kind == "text")
            s.texts[entry.label] = entry.label + "-text";
        else if (field.kind == "integer")
            s.integers[entry.label] = (position % 2 ? -111 : 111) * position;
        else if (field.kind == "boolean")
            s.booleans[entry.label] = position % 2 == 1;
        else if (field.kind == "optional-integer")
            s.optionalIntegers[entry.label] = given ? std::optional<std::int64_t>(13 * position) : std::nullopt;
        else if (field.kind.rfind("enum:", 0) == 0)
            s.enumRaws[entry.label] = table().enumeration(field.kind.substr(5)).cases.back().second;
    }
    return s;
}

TestEnvironment environmentFor(Optionals optionals)
{
    TestEnvironment environment;
    // Leaves the environment just as `TestEnvironment` sets itself up.
    if (optionals == Optionals::absent)
        return environment;
    environment.appLanguageValue = "de";
    environment.appVersionValue = "6.1.0";
    environment.clientDateTimeValue = "2026-01-02T03:04:05.678+0100";
    environment.deviceIDValue = "device-1";
    environment.networkStatusValue = LogField::NetworkStatusValue::offline;
    environment.organizationIDValue = 42;
    environment.osVersionValue = "12.6";
    environment.userIDValue = -7;
    return environment;
}

TestKevra kevraFor(Optionals optionals)
{
    TestKevra kevra;
    // Set in both runs, since the local ID is not optional.
    kevra.localIDValue = "local-1";
    if (optionals == Optionals::given) {
        kevra.oidValue = "oid-2";
        kevra.storageIDValue = "folder-3";
        kevra.ownershipValue = KevraOwnership::shared;
        kevra.privacyValue = KevraPrivacy::hidden;
        kevra.typeValue = KevraType::local;
        kevra.userRightsValue = KevraUserRights { KevraUserRights::canView, KevraUserRights::canEdit };
    } else {
        // Differs from the `hidden` of the other run, so two privacy texts get rendered.
        kevra.privacyValue = KevraPrivacy::private_;
    }
    return kevra;
}

std::string optionalJSON(const std::optional<std::string>& text)
{
    return text ? literal(*text) : "null";
}

// Works out a fact's JSON from the test's stored values, without going through `factText`, so that
// a mistake there is not repeated here. It reads the values directly and not through the provider
// calls that the journal records.
std::string factJSON(const std::string& member, const TestKevra& kevra)
{
    if (member == "storageID")
        return optionalJSON(kevra.storageIDValue);
    if (member == "localID")
        return literal(kevra.localIDValue);
    if (member == "oid")
        return optionalJSON(kevra.oidValue);
    if (member == "ownership")
        return kevra.ownershipValue == KevraOwnership::shared ? "\"shared\"" : "\"owned\"";
    if (member == "privacy") {
        if (kevra.privacyValue == KevraPrivacy::hidden)
            return "\"hidden\"";
        return kevra.privacyValue == KevraPrivacy::private_ ? "\"private\"" : "\"public\"";
    }
    if (member == "type")
        return kevra.typeValue == KevraType::local ? "\"local\"" : "\"synced\"";
    // Reached by every other member name, thus also by the rights. Only the bit of value 2 counts,
    // whatever other bits are set.
    return kevra.userRightsValue.rawValue() & 2 ? "\"can_edit\"" : "\"can_view\"";
}

// What a built line must show. `keys` and `types` run in parallel, one element for each rendered
// field; `reads` names the provider values in the order they are asked for.
struct ExpectedLine {
    std::string text;
    std::vector<std::string> keys;
    std::vector<LogFieldType> types;
    std::vector<std::string> reads;
};

LogFieldType typeNamed(const std::string& name)
{
    if (name == "integer")
        return LogFieldType::integer;
    if (name == "boolean")
        return LogFieldType::boolean;
    // Any other type name in the table counts as a string.
    return LogFieldType::string;
}

// Puts together the text, keys, types and provider reads that one build must give. The common keys
// come first, then the line's own entries in table order. The rules for members are tested before
// the general ones, because a member sets its own status and error code whatever the samples hold.
ExpectedLine expectedLine(const TableLine& line, const CatalogueEntry& entry, const SampleValues& s,
    const TestKevra& kevra, const TestEnvironment& environment)
{
    ExpectedLine expected;
    expected.text = "{" + commonKeys(environment, line.action, line.object, line.trigger, line.feature);
    expected.keys = { "version", "_action", "object", "trigger", "platform", "_category", "feature", "app_language",
        "app_version", "client_datetime", "device_id", "network_status", "organization_id", "os_version", "user_id" };
    expected.types.assign(15, LogFieldType::string);
    // Indices 0, 12 and 14 are `version`, `organization_id` and `user_id` in the list above.
    expected.types[0] = expected.types[12] = expected.types[14] = LogFieldType::integer;
    const bool isMember = entry.kind == CatalogueEntry::Kind::member;
    for (auto& own : line.entries) {
        auto& field = table().field(own.fieldClass);
        std::optional<std::string> value;
        if (own.label.empty()) {
            value = factJSON(field.kevraInfoMember, kevra);
            expected.reads.push_back(field.kevraInfoMember);
        } else if (own.label == "status" && isMember) {
            // The suffix gives the status, so `Started` becomes `"started"`; the status in the
            // samples is ignored.
            value = literal(lowercase(std::string(entry.suffix)));
        } else if (own.label == "errorCode" && isMember && entry.suffix != "Failed") {
            // Of the members only `Failed` carries an error code; for the others the key is left
            // out.
            value = std::nullopt;
        } else if (own.optionalObject) {
            if (auto text = s.optionalText(own.label))
                value = literal(*text);
        } else if (field.kind == "text") {
            value = literal(s.text(own.label));
        } else if (field.kind == "optional-text") {
            value = optionalJSON(s.optionalText(own.label));
        } else if (field.kind == "integer") {
            value = std::to_string(s.integer(own.label));
        } else if (field.kind == "optional-integer") {
            auto number = s.optionalInteger(own.label);
            value = number ? std::to_string(*number) : "null";
        } else if (field.kind == "boolean") {
            value = s.boolean(own.label) ? "true" : "false";
        } else {
            value = literal(s.enumRaw(own.label));
        }
        // No value means no key. An absent `optional-text` or `optional-integer` has already
        // become the word `null` here and does stay in the line.
        if (!value)
            continue;
        expected.text += ",\"" + field.key + "\":" + *value;
        expected.keys.push_back(field.key);
        expected.types.push_back(typeNamed(field.type));
    }
    expected.text += "}";
    // The environment is read after the line's own facts, in the order in which `MacLogLineBase`
    // lists its fields.
    for (auto member : { "appLanguage", "appVersion", "clientDateTime", "deviceID", "networkStatus", "organizationID",
             "osVersion", "userID" })
        expected.reads.emplace_back(member);
    return expected;
}

// The status raw texts a family base is built with: every case of its enumeration.
std::vector<std::string> statusesOf(const TableLine& line)
{
    for (auto& own : line.entries) {
        if (own.label == "status") {
            std::vector<std::string> raws;
            for (auto& [name, raw] : table().enumeration(table().field(own.fieldClass).kind.substr(5)).cases)
                raws.push_back(raw);
            return raws;
        }
    }
    // No status entry gives an empty list, which the table test below expects of lines without
    // members.
    return {};
}

// Runs once for each registry entry, be it a single line, a family base or a member.
class CatalogueLine : public ::testing::TestWithParam<CatalogueEntry> {
protected:
    const TableLine& row() const
    {
        auto& entry = GetParam();
        // A family base and its members share one table row, stored under the family's name; a
        // single line has its own.
        return table().line(std::string(entry.group), std::string(entry.kind == CatalogueEntry::Kind::single ? entry.name : entry.family));
    }

    // Builds the entry once and checks its text, its provider reads, its field list, that the text
    // parses as JSON, and that the line no longer depends on its providers.
    void checkBuild(const SampleValues& s, Optionals optionals)
    {
        auto& entry = GetParam();
        ReadJournal journal;
        auto environment = environmentFor(optionals);
        auto kevra = kevraFor(optionals);
        // The journals must be attached before `make`, since the providers are read while the line
        // is built.
        environment.journal = &journal;
        kevra.journal = &journal;

        auto line = entry.make(s, kevra, environment);
        auto expected = expectedLine(row(), entry, s, kevra, environment);
        auto text = line->jsonRepresentation();
        EXPECT_EQ(text, expected.text);
        // Compared after rendering, so a provider read made by `jsonRepresentation` would show up
        // as an extra entry.
        EXPECT_EQ(journal.reads, expected.reads) << "each fact the line carries, then the environment, once each";

        auto fields = line->fields();
        // Stops the test on a mismatch, as the loop indexes `keys` and `types` by the position in
        // `fields`.
        ASSERT_EQ(fields.size(), expected.keys.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // `fields` hands out protocol pointers; the key and type are reached through
            // `LogFieldBase`.
            auto* field = dynamic_cast<const LogFieldBase*>(fields[i]);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->key(), expected.keys[i]);
            EXPECT_EQ(field->type(), expected.types[i]) << expected.keys[i];
        }

        Json::Value parsed;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) << errors;
        // The parsed object holds a repeated key once, so a key written twice makes this count too
        // small.
        EXPECT_EQ(parsed.size(), expected.keys.size());

        // The line copied what it needed: later changes of the providers do not reach it.
        environment.appLanguageValue = "fr";
        environment.userIDValue = 99;
        kevra.localIDValue = "changed";
        kevra.oidValue = "changed";
        EXPECT_EQ(line->jsonRepresentation(), text);
    }
};

// Checks each entry with the optional values given and absent. Single lines and members are built
// once per round, while a family base takes its status as an argument and is built once for each
// status.
TEST_P(CatalogueLine, RendersWhatTheTableSays)
{
    for (auto optionals : { Optionals::given, Optionals::absent }) {
        SCOPED_TRACE(optionals == Optionals::given ? "optional values given" : "optional values absent");
        auto s = samplesFor(row(), optionals);
        if (GetParam().kind != CatalogueEntry::Kind::family) {
            checkBuild(s, optionals);
            continue;
        }
        for (auto& status : statusesOf(row())) {
            SCOPED_TRACE("status " + status);
            // Replaces the last case, which `samplesFor` had chosen.
            s.enumRaws["status"] = status;
            checkBuild(s, optionals);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueLine, ::testing::ValuesIn(catalogueEntries()),
    [](const ::testing::TestParamInfo<CatalogueEntry>& info) {
        // Test names allow no dot, so group and name are joined by an underscore.
        return std::string(info.param.group) + "_" + std::string(info.param.name);
    });

// Keeps the registry's order, which puts the base ahead of its members. It matches the family name
// without the group, so a name used in two groups would give too many entries and fail the count
// in the next test.
std::vector<const CatalogueEntry*> entriesOfFamily(std::string_view family)
{
    std::vector<const CatalogueEntry*> entries;
    for (auto& entry : catalogueEntries()) {
        if (entry.family == family)
            entries.push_back(&entry);
    }
    return entries;
}

// Builds each member and then its family base with the matching status from otherwise equal
// samples, and expects the same text from both.
TEST(CatalogueFamilies, MembersRenderAsTheirBaseBuiltWithTheirStatus)
{
    TestEnvironment environment = environmentFor(Optionals::given);
    TestKevra kevra = kevraFor(Optionals::given);
    for (auto& line : table().lines) {
        if (line.members.empty())
            continue;
        SCOPED_TRACE(line.group + "." + line.name);
        auto entries = entriesOfFamily(line.name);
        // The extra one is the family base itself.
        ASSERT_EQ(entries.size(), line.members.size() + 1);
        std::map<std::string, std::string> texts;
        for (auto* member : entries) {
            if (member->kind != CatalogueEntry::Kind::member)
                continue;
            auto s = samplesFor(line, Optionals::given);
            auto memberText = member->make(s, kevra, environment)->jsonRepresentation();
            s.enumRaws["status"] = lowercase(std::string(member->suffix));
            // The base renders whatever error code it is given, while these members have none, so
            // it must be cleared before the texts can match.
            if (member->suffix != "Failed")
                s.optionalTexts["errorCode"] = std::nullopt;
            EXPECT_EQ(entries.front()->make(s, kevra, environment)->jsonRepresentation(), memberText) << member->name;
            texts[std::string(member->suffix)] = memberText;
        }
        // Members built from the same values differ in the status alone.
        auto started = texts.at("Started");
        auto at = started.find("\"status\":\"started\"");
        ASSERT_NE(at, std::string::npos);
        // 18 is the length of `"status":"started"`: 8 for the quoted key, 1 for the colon and 9
        // for the quoted value.
        EXPECT_EQ(started.replace(at, 18, "\"status\":\"successful\""), texts.at("Successful"));
        // The closing brace in the search text pins the status and error code to the end of the
        // line.
        EXPECT_NE(texts.at("Failed").find("\"status\":\"failed\",\"errorcode\":\"errorCode-text\"}"), std::string::npos);
    }
}

// Ties the member names to the status enumeration: the first three are fixed, and `Cancelled` is
// there exactly when the enumeration has the raw text `cancelled`.
TEST(CatalogueTable, OnlyFamiliesWithTheFourCaseStatusHaveACancelledMember)
{
    for (auto& line : table().lines) {
        SCOPED_TRACE(line.group + "." + line.name);
        auto statuses = statusesOf(line);
        if (line.members.empty()) {
            EXPECT_TRUE(statuses.empty()) << "a status goes with members";
            continue;
        }
        std::vector<std::string> expected { "Started", "Successful", "Failed" };
        if (std::find(statuses.begin(), statuses.end(), "cancelled") != statuses.end())
            expected.push_back("Cancelled");
        EXPECT_EQ(line.members, expected);
        // Must come before the next check, since `size() - 2` would wrap round for a shorter list.
        ASSERT_GE(line.entries.size(), 2u);
        EXPECT_EQ(line.entries[line.entries.size() - 2].label, "status");
        EXPECT_EQ(line.entries.back().label, "errorCode");
        EXPECT_TRUE(line.entries.back().optionalObject);
    }
}

// Compares the names in order, not just as sets. A row gives its own name and then one for each
// member, the suffix joined on: `Open` with `Started` gives `OpenStarted`. The family test relies
// on this order when it takes the first entry as the base.
TEST(CatalogueTable, TheRegistryHoldsExactlyTheClassesOfTheTable)
{
    std::vector<std::string> fromTable;
    for (auto& line : table().lines) {
        fromTable.push_back(line.group + "." + line.name);
        for (auto& member : line.members)
            fromTable.push_back(line.group + "." + line.name + member);
    }
    std::vector<std::string> fromRegistry;
    for (auto& entry : catalogueEntries())
        fromRegistry.push_back(std::string(entry.group) + "." + std::string(entry.name));
    EXPECT_EQ(fromRegistry, fromTable);
    // The set drops repeats, so its size falls short if a name occurs twice.
    EXPECT_EQ(std::set<std::string>(fromTable.begin(), fromTable.end()).size(), fromTable.size()) << "a class twice";
}

// Pins the number of classes by group, counting single lines, family bases and members alike.
// Adding or removing a class means changing its group's number and the total of 306 together.
TEST(CatalogueCounts, EachGroupHoldsTheClassesItsLinesName)
{
    const std::map<std::string, std::size_t> expected {
        { "Upload", 40 },
        { "Homescreen", 55 },
        { "Update", 30 },
        { "Share", 23 },
        { "Folders", 29 },
        { "Filter", 5 },
        { "Settings", 3 },
        { "Diagnostics", 1 },
        { "Download", 40 },
        { "Initialisation", 17 },
        { "Sync", 8 },
        { "Export", 14 },
        { "Import", 11 },
        { "Login", 15 },
        { "Conflict", 5 },
        { "Migration", 5 },
        { "MakeACopy", 5 },
    };
    std::map<std::string, std::size_t> counted;
    for (auto& entry : catalogueEntries())
        ++counted[std::string(entry.group)];
    // Comparing whole maps also catches a group that is missing or not listed.
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(catalogueEntries().size(), 306u);

    // Seventeen families of four in the funnels of sync, upload and download.
    std::size_t funnelMembers = 0;
    for (auto& entry : catalogueEntries()) {
        bool funnelGroup = entry.group == "Sync" || entry.group == "Upload" || entry.group == "Download";
        // The condition adds 1 or 0, so family bases and single lines in these groups are not
        // counted.
        funnelMembers += funnelGroup && entry.kind == CatalogueEntry::Kind::member;
    }
    EXPECT_EQ(funnelMembers, 68u);
}

} // namespace
