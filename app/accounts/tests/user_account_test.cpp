#include <app/accounts/user_account_coder.h>

#include <testing/foundation/log_capture.h>

#include <platform/foundation/keyed_archive.h>

#include <gtest/gtest.h>
#include <json/reader.h>


namespace pf = platform::foundation;
using pf::makeArchivedObject;
using pf::PropertyArray;
using pf::PropertyDictionary;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &json, nullptr)) << text;
    return json;
}

struct MappingCase {
    const char* name;
    const char* json;
    std::optional<std::int64_t> userID; // none: the mapping fails
    long errorCode = 0;
    bool coreOrganization = false;
    bool organizationAdmin = false;
};

class AccountMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(AccountMappingTest, MapsTheAccountAnswer)
{
    const auto& c = GetParam();
    auto account = QVUserAccount::modelFromJSONDictionary(parse(c.json));
    if (!c.userID) {
        ASSERT_FALSE(account);
        EXPECT_EQ(account.error().domain(), QVValidatorErrorDomain);
        EXPECT_EQ(account.error().code(), c.errorCode);
        return;
    }
    ASSERT_TRUE(account) << account.error().description();
    EXPECT_EQ(account->userID(), *c.userID);
    EXPECT_EQ(account->coreOrganization().has_value(), c.coreOrganization);
    EXPECT_EQ(account->isOrganizationAdmin(), c.organizationAdmin);
    EXPECT_FALSE(account->isGuest());
}

INSTANTIATE_TEST_SUITE_P(Account, AccountMappingTest,
    ::testing::Values(MappingCase { "id as digits", R"({"user_id":"9007199254740993","email":"a@b.c"})", 9007199254740993 },
        MappingCase { "id as number", R"({"user_id":9007199254740993,"email":"a@b.c"})", 9007199254740993 },
        MappingCase { "id not a number", R"({"user_id":"abc","email":"a@b.c"})", 0 },
        MappingCase { "no email", R"({"user_id":5})", std::nullopt, QVValidatorErrorMissing },
        MappingCase { "null email", R"({"user_id":5,"email":null})", std::nullopt, QVValidatorErrorMissing },
        MappingCase { "no id", R"({"email":"a@b.c"})", std::nullopt, QVValidatorErrorMissing },
        MappingCase { "unknown keys", R"({"user_id":5,"email":"a@b.c","plan":"edu","core":{"x":1}})", 5 },
        MappingCase { "core organisation", R"({"user_id":5,"email":"a@b.c","core":{"organization":{"organization_id":3}}})", 5, 0, true },
        MappingCase { "brio admin only", R"({"user_id":5,"email":"a@b.c","brio":{"organization":{"is_admin":true,"extra":1}}})", 5, 0, false,
            true }),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(AccountTest, WritesTheIdBackAsDigitsAndComparesTheRawAnswer)
{
    auto json = parse(R"({"user_id":42,"email":"a@b.c","firstname":"Ada","brio":{"organization":{"organization_id":8,
        "analytics_disabled":true,"admins":[{"email":"boss@b.c","user_id":7}]}}})");
    auto account = QVUserAccount::modelFromJSONDictionary(json);
    ASSERT_TRUE(account);
    auto written = account->JSONDictionary();
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["user_id"], Json::Value("42"));
    ASSERT_TRUE(account->brioOrganization());
    EXPECT_TRUE(account->brioOrganization()->isAnalyticsDisabled());
    ASSERT_TRUE(account->brioOrganization()->admins());
    EXPECT_EQ(account->brioOrganization()->admins()->at(0).userID(), 7);

    auto bare = QVUserAccount::modelFromJSONDictionary(parse(R"({"user_id":1,"email":"x@y.z","core":{"organization":{}}})"));
    ASSERT_TRUE(bare && bare->coreOrganization());
    EXPECT_EQ(bare->coreOrganization()->organizationID(), 0);
    EXPECT_FALSE(bare->coreOrganization()->isAdmin() || bare->coreOrganization()->isPublicKevrasDisabled());
    EXPECT_FALSE(bare->coreOrganization()->admins());

    auto one = account->withRawValue(qv_propertyValueFromJSON(json));
    auto other = account->withRawValue(qv_propertyValueFromJSON(parse(R"({"user_id":42,"email":"a@b.c","seen":1})")));
    EXPECT_NE(one, other) << "the raw answers differ";
    EXPECT_EQ(one, account->withRawValue(qv_propertyValueFromJSON(json)));
}

TEST(AccountArchiveTest, RoundTripsEveryField)
{
    auto json = parse(R"({"user_id":"77","email":"a@b.c","firstname":"Ada","lastname":"L","username":"ada","use_ssl":true,
        "core":{"organization":{"organization_id":3,"is_admin":true,"admins":[{"email":"a@b.c","user_id":77}]}},
        "brio":{"organization":{"organization_id":4,"public_kevras_disabled":true}}})");
    auto account = QVUserAccount::modelFromJSONDictionary(json)->withRawValue(qv_propertyValueFromJSON(json));
    auto decoded = QVUserAccountCoder::decodeUserAccount(QVUserAccountCoder::encodeUserAccount(account));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, account);

    auto archived = *QVUserAccountCoder::archivedValue(account).dictionary();
    EXPECT_EQ(archived.at("prefersSSL"), pf::PropertyValue(1)) << "flags are archived as numbers";
    EXPECT_EQ(pf::archivedClassName(archived.at("coreOrganization")), "QVOrganization");
    EXPECT_FALSE(QVUserAccountCoder::decodeUserAccount(pf::Data { 'n', 'o' }));
}

struct LegacyCase {
    const char* name;
    PropertyArray members;
    std::optional<std::int64_t> organizationID;
    bool isAdmin;
};

class LegacyArchiveTest : public ::testing::TestWithParam<LegacyCase> {};

// Earlier versions kept the zooming edition's organisation flat on the account, and their
// administrator records under another class name.
TEST_P(LegacyArchiveTest, BuildsTheOrganisationFromTheFlatKeys)
{
    const auto& c = GetParam();
    DiagnosticLogRecorder::shared().start();
    PropertyArray admins {
        makeArchivedObject("QVBrioAdminUserData", { { "email", "boss@b.c" }, { "userID", 3 } }),
        makeArchivedObject("QVBrioAdminUserData", { { "email", "me@b.c" }, { "userID", 11 } }),
    };
    auto archive = makeArchivedObject("QVUserAccount",
        { { "userID", 11 }, { "email", "me@b.c" }, { "memberOfOrganizations", c.members }, { "admins", admins } });
    auto account = QVUserAccountCoder::accountWithArchivedValue(archive);
    ASSERT_TRUE(account) << account.error().description();
    auto messages = DiagnosticLogRecorder::shared().stop();
    auto migrated = std::count_if(messages.begin(), messages.end(), [](const Log::Message& m) { return m.text == "Legacy account migration"; });
    if (!c.organizationID) {
        EXPECT_FALSE(account->coreOrganization());
        EXPECT_EQ(migrated, 0);
        return;
    }
    ASSERT_TRUE(account->coreOrganization());
    EXPECT_EQ(account->coreOrganization()->organizationID(), *c.organizationID);
    EXPECT_EQ(account->coreOrganization()->isAdmin(), c.isAdmin);
    ASSERT_TRUE(account->coreOrganization()->admins());
    EXPECT_EQ(account->coreOrganization()->admins()->size(), 2u);
    EXPECT_EQ(migrated, 1);
    auto message = std::find_if(messages.begin(), messages.end(), [](const Log::Message& m) { return m.text == "Legacy account migration"; });
    EXPECT_EQ(message->level, Log::Level::error);
    EXPECT_EQ(message->tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
}

INSTANTIATE_TEST_SUITE_P(Account, LegacyArchiveTest,
    ::testing::Values(LegacyCase { "member_of_two", PropertyArray { 7, 9 }, 7, true }, LegacyCase { "member_of_none", PropertyArray {}, std::nullopt, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyArchiveTest, AnotherUserAmongTheAdminsIsNoAdmin)
{
    auto archive = makeArchivedObject("QVUserAccount", { { "userID", 12 }, { "email", "me@b.c" }, { "memberOfOrganizations", PropertyArray { 7 } },
                                                           { "admins", PropertyArray { makeArchivedObject("QVAdminUserData", { { "userID", 3 } }) } } });
    auto account = QVUserAccountCoder::accountWithArchivedValue(archive);
    ASSERT_TRUE(account && account->coreOrganization());
    EXPECT_FALSE(account->coreOrganization()->isAdmin());
}

} // namespace
