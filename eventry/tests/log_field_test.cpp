#include "catalogue_registry.h"
#include "catalogue_table.h"

#include <eventry/log_field.h>

#include <gtest/gtest.h>

#include <cctype>

using namespace eventry;

namespace {

TEST(LogField, AFieldWithoutAValueWritesNullUnderItsKey)
{
    EXPECT_EQ(LogField::OrganizationID(std::nullopt).jsonRepresentation(), "\"organization_id\":null");
    EXPECT_EQ(LogField::UserID(std::nullopt).jsonRepresentation(), "\"user_id\":null");
    EXPECT_EQ(LogField::ContactID_2(std::nullopt).jsonRepresentation(), "\"contact_id\":null");
    EXPECT_FALSE(LogField::ContactID_2(std::nullopt).value());
    EXPECT_EQ(LogField::ContactID_2(-12).jsonRepresentation(), "\"contact_id\":-12");
    EXPECT_EQ(LogField::ContactID(0).jsonRepresentation(), "\"contact_id\":0");
}

TEST(LogField, KeepsItsKindOfValue)
{
    LogField::Numberofkevras count(3);
    EXPECT_EQ(count.key(), "numberofkevras");
    EXPECT_EQ(count.type(), LogFieldType::integer);
    ASSERT_TRUE(count.value());
    EXPECT_EQ(std::get<std::int64_t>(*count.value()), 3);
    EXPECT_EQ(LogField::KevraReusable(true).type(), LogFieldType::boolean);
    EXPECT_EQ(LogField::KevraReusable(false).jsonRepresentation(), "\"kevra_reusable\":false");
    EXPECT_EQ(LogField::Email("a@b").type(), LogFieldType::string);
}

TEST(LogField, TextValuesAreEscaped)
{
    EXPECT_EQ(LogField::Email("\"x\"@y/z").jsonRepresentation(), "\"email\":\"\\\"x\\\"@y\\/z\"");
    EXPECT_EQ(LogField::FolderName("a\nb").jsonRepresentation(), "\"folder_name\":\"a\\nb\"");
}

// A field writes a text with nothing to escape in one step and any other through the
// general escaping; both must give what the text rendering gives, at every length and with
// the byte that needs a look at every place (the fast copy takes a text of 4 to 16 bytes as two
// overlapping words and a longer one sixteen bytes at a time).
TEST(LogField, WritesEveryTextAsTheTextRenderingDoes)
{
    const std::string marks[] = { "", "\"", "/", "\\", "\n", std::string(1, '\0'), "\x1f", " ", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
        "\xff", "\xc3" };
    for (std::size_t length : { 0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40, 300 }) {
        for (const auto& mark : marks) {
            for (std::size_t at = 0; at <= length; at += (length > 40 ? 37 : 1)) {
                std::string text(length, 'a');
                text.insert(at, mark);
                EXPECT_EQ(LogField::Email(text).jsonRepresentation(), "\"email\":" + jsonRepresentation(text))
                    << "length " << length << ", mark " << ::testing::PrintToString(mark) << " at " << at;
            }
        }
    }
}

TEST(LogField, EnumerationFieldsHoldTheRawTextOfTheCase)
{
    EXPECT_EQ(LogField::View_2(LogField::View_2_Value::syncedAll).jsonRepresentation(), "\"view\":\"synced_all\"");
    EXPECT_EQ(LogField::SyncTrigger(LogField::SyncTriggerValue::resolveConflict).jsonRepresentation(),
        "\"sync_trigger\":\"resolve_conflict\"");
    EXPECT_EQ(LogField::NetworkStatus(LogField::NetworkStatusValue::offline).jsonRepresentation(),
        "\"network_status\":\"offline\"");
    // Different classes under one key render alike for the same text.
    EXPECT_EQ(LogField::Status(LogField::StatusValue::failed).jsonRepresentation(),
        LogField::Status_2(LogField::Status_2_Value::failed).jsonRepresentation());
    EXPECT_EQ(LogField::NewKevraPrivacy(LogField::NewKevraPrivacyValue::private_).jsonRepresentation(),
        "\"new_kevra_privacy\":\"private\"");
}

const EnumerationEntry& enumerationNamed(const std::string& name)
{
    for (auto& entry : enumerationEntries()) {
        if (entry.name == name)
            return entry;
    }
    throw std::out_of_range(name);
}

TEST(ValueEnumerations, EveryRawTextGivesItsCaseInTableOrder)
{
    auto& table = CatalogueTable::get();
    ASSERT_EQ(enumerationEntries().size(), table.enumerations.size());
    for (auto& enumeration : table.enumerations) {
        SCOPED_TRACE(enumeration.name);
        auto& entry = enumerationNamed(enumeration.name);
        for (std::size_t i = 0; i < enumeration.cases.size(); ++i) {
            auto& raw = enumeration.cases[i].second;
            auto value = entry.fromRawValue(raw);
            ASSERT_TRUE(value) << raw;
            EXPECT_EQ(value->rawValue, raw);
            EXPECT_EQ(value->hash, i) << "a value hashes to the position of its case";
        }
    }
}

TEST(ValueEnumerations, AnyOtherTextGivesNoCase)
{
    auto& table = CatalogueTable::get();
    for (auto& enumeration : table.enumerations) {
        SCOPED_TRACE(enumeration.name);
        auto& entry = enumerationNamed(enumeration.name);
        EXPECT_FALSE(entry.fromRawValue(""));
        for (auto& [name, raw] : enumeration.cases) {
            auto upper = raw;
            upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
            for (auto& nearMiss : { upper, raw + " ", " " + raw, raw.substr(0, raw.size() - 1) })
                EXPECT_FALSE(entry.fromRawValue(nearMiss)) << "'" << nearMiss << "'";
        }
    }
    EXPECT_FALSE(LogField::StatusValue::fromRawValue("cancelled"));
    EXPECT_EQ(LogField::Status_2_Value::fromRawValue("cancelled"), LogField::Status_2_Value::cancelled);
    EXPECT_FALSE(LogField::SyncTriggerValue::fromRawValue("resolveConflict"));
    EXPECT_EQ(LogField::SyncTriggerValue::fromRawValue("resolve_conflict"), LogField::SyncTriggerValue::resolveConflict);
    EXPECT_FALSE(LogField::View_2_Value::fromRawValue("syncedAll"));
}

TEST(ValueEnumerations, EqualityIsByCase)
{
    EXPECT_EQ(LogField::CollaboratorRoleValue(LogField::CollaboratorRoleValue::editor), LogField::CollaboratorRoleValue::editor);
    EXPECT_NE(LogField::CollaboratorRoleValue(LogField::CollaboratorRoleValue::editor), LogField::CollaboratorRoleValue::owner);
    EXPECT_EQ(LogField::NewKevraPrivacyValue(LogField::NewKevraPrivacyValue::private_).rawValue(), "private");
}

} // namespace
