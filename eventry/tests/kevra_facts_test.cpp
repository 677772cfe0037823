#include <eventry/kevra_facts.h>
#include <eventry/log_field.h>

#include <gtest/gtest.h>

using namespace eventry;

namespace {

TEST(KevraFacts, EnumerationsAcceptOnlyTheirRawValues)
{
    EXPECT_EQ(KevraOwnership::fromRawValue(0), KevraOwnership::owned);
    EXPECT_EQ(KevraOwnership::fromRawValue(1), KevraOwnership::shared);
    EXPECT_FALSE(KevraOwnership::fromRawValue(2));
    EXPECT_EQ(KevraPrivacy::fromRawValue(0), KevraPrivacy::public_);
    EXPECT_EQ(KevraPrivacy::fromRawValue(1), KevraPrivacy::private_);
    EXPECT_EQ(KevraPrivacy::fromRawValue(2), KevraPrivacy::hidden);
    EXPECT_FALSE(KevraPrivacy::fromRawValue(3));
    EXPECT_EQ(KevraType::fromRawValue(0), KevraType::synced);
    EXPECT_EQ(KevraType::fromRawValue(1), KevraType::local);
    EXPECT_FALSE(KevraType::fromRawValue(2));
    EXPECT_FALSE(KevraType::fromRawValue(std::uint64_t(1) << 40)) << "no truncation to a small raw value";
    EXPECT_EQ(std::hash<KevraPrivacy>()(KevraPrivacy::hidden), 2u);
}

TEST(KevraFacts, FieldsWriteTheTextOfTheirCase)
{
    struct Case {
        LogFieldBase field;
        const char* text;
    };
    const Case cases[] = {
        { LogField::KevraOwnership(KevraOwnership::owned), "\"kevra_ownership\":\"owned\"" },
        { LogField::KevraOwnership(KevraOwnership::shared), "\"kevra_ownership\":\"shared\"" },
        { LogField::KevraPrivacy(KevraPrivacy::public_), "\"kevra_privacy\":\"public\"" },
        { LogField::KevraPrivacy(KevraPrivacy::private_), "\"kevra_privacy\":\"private\"" },
        { LogField::KevraPrivacy(KevraPrivacy::hidden), "\"kevra_privacy\":\"hidden\"" },
        { LogField::KevraType(KevraType::synced), "\"kevra_type\":\"synced\"" },
        { LogField::KevraType(KevraType::local), "\"kevra_type\":\"local\"" },
        { LogField::KevraFolderID(std::nullopt), "\"kevra_folder_id\":null" },
        { LogField::KevraFolderID("f"), "\"kevra_folder_id\":\"f\"" },
        { LogField::KevraOID(std::nullopt), "\"kevra_oid\":null" },
        { LogField::KevraLocalID("a\"b"), "\"kevra_local_id\":\"a\\\"b\"" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.field.jsonRepresentation(), c.text);
        EXPECT_EQ(c.field.type(), LogFieldType::string);
    }
}

TEST(KevraFacts, OnlyTheEditBitDecidesTheRights)
{
    struct Case {
        KevraUserRights rights;
        const char* text;
    };
    const Case cases[] = {
        { KevraUserRights {}, "can_view" },
        { KevraUserRights::canView, "can_view" },
        { KevraUserRights::canEdit, "can_edit" },
        { KevraUserRights { KevraUserRights::canView, KevraUserRights::canEdit }, "can_edit" },
        { KevraUserRights(6), "can_edit" },
        { KevraUserRights(5), "can_view" },
    };
    for (auto& c : cases)
        EXPECT_EQ(LogField::UserRights(c.rights).jsonRepresentation(), std::string("\"user_rights\":\"") + c.text + "\"");
}

TEST(KevraUserRights, IsAPlainBitSet)
{
    const KevraUserRights view = KevraUserRights::canView;
    const KevraUserRights edit = KevraUserRights::canEdit;
    const KevraUserRights both { view, edit };
    EXPECT_EQ(both.rawValue(), 3u);
    EXPECT_EQ(KevraUserRights(12).rawValue(), 12u) << "keeps bits it has no name for";
    EXPECT_TRUE(KevraUserRights {}.isEmpty());
    EXPECT_EQ(view.unionWith(edit), both);
    EXPECT_EQ(both.intersection(edit), edit);
    EXPECT_EQ(both.symmetricDifference(KevraUserRights(6)), KevraUserRights(5));
    EXPECT_EQ(both.subtracting(view), edit);
    EXPECT_TRUE(both.contains(edit));
    EXPECT_FALSE(view.contains(both));
    EXPECT_TRUE(both.isSupersetOf(view));
    EXPECT_TRUE(view.isSubsetOf(both));
    EXPECT_FALSE(both.isSubsetOf(view));
    EXPECT_TRUE(view.isDisjointWith(edit));
    EXPECT_FALSE(both.isDisjointWith(edit));
}

TEST(KevraUserRights, InsertRemoveAndUpdateReportWhatWasThere)
{
    KevraUserRights rights = KevraUserRights::canView;
    EXPECT_TRUE(rights.insert(KevraUserRights::canEdit));
    EXPECT_FALSE(rights.insert(KevraUserRights::canEdit));
    EXPECT_EQ(rights.rawValue(), 3u);

    EXPECT_EQ(rights.remove(KevraUserRights::canView), KevraUserRights::canView);
    EXPECT_EQ(rights, KevraUserRights::canEdit);
    EXPECT_FALSE(rights.remove(KevraUserRights::canView));
    EXPECT_FALSE(rights.remove(KevraUserRights(3))) << "not all of its bits were there";
    EXPECT_TRUE(rights.isEmpty()) << "the bits that were there are cleared all the same";

    EXPECT_FALSE(rights.updateWith(KevraUserRights::canView));
    EXPECT_EQ(rights.updateWith(KevraUserRights(3)), KevraUserRights::canView);
    EXPECT_EQ(rights.rawValue(), 3u);
}

} // namespace
