/*
 * Checks that analytics log fields produce the expected keys and texts, both for fixed values and
 * for fields whose value can change after they are handed out. The helpers turn a field into plain
 * text and build accounts from JSON, so expectations can be written as string comparisons. Live
 * fields are tested by taking the entry field once, changing its source and reading the same entry
 * field again. The later tests compare date texts with a formatter as reference and read fields
 * while other threads are working.
 */
#include <app/analytics/log_fields.h>

#include <testing/foundation/log_capture.h>

#include <platform/base/assert.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/locale.h>

#include <json/value.h>

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>
#include <vector>

namespace pf = platform::foundation;

namespace {

// Missing and non-text values become marker strings, so a wrong field shows up as a readable
// mismatch instead of a dereference of an empty result.
std::string text(const QVLogFieldBase& field)
{
    auto value = field.value();
    if (!value)
        return "<no value>";
    auto string = value->string();
    return string ? *string : "<not text>";
}

// An absent organization id leaves its whole JSON branch out, rather than writing null or zero.
// The result is dereferenced unchecked, so the JSON must stay acceptable to the model.
QVUserAccount account(std::int64_t userID, std::optional<std::int64_t> core, std::optional<std::int64_t> brio)
{
    Json::Value json;
    json["user_id"] = Json::Int64(userID);
    json["email"] = "ada@example.com";
    if (core)
        json["core"]["organization"]["organization_id"] = Json::Int64(*core);
    if (brio)
        json["brio"]["organization"]["organization_id"] = Json::Int64(*brio);
    return *QVUserAccount::modelFromJSONDictionary(json);
}

TEST(LogFieldsTest, ConstructorsWriteTheirKeysAndTexts)
{
    struct Case {
        QVLogFieldBase field;
        const char* key;
        // Null marks a row whose exact text is not pinned; the loop then only requires the error
        // domain to appear in it.
        const char* value;
    };
    // Flags come in two spellings: forced and kevra_reusable use true or false, confirm and
    // reset_analytics use y or n. Whole seconds lose their decimals, so 2.0 reads "2" while 0.5
    // stays "0.5".
    const Case cases[] = {
        { QVStatusLogField::startedValue(), "status", "started" },
        { QVActionLogField::openForKevraRemote(), "_action", "open_for_kevra_remote" },
        { QVObjectLogField::viewAnalyticsValue(), "object", "your_analytics_page" },
        { QVTriggerLogField::searchFieldXValue(), "trigger", "searchfieldX" },
        { QVCategoryLogField::desktopClientStucturedValue(), "_category", "desktop_client_structured" },
        { QVSelectedFilterLogField::noneValue(), "selectedfilter", "none" },
        { QVContactIDLogField::logFieldWithContactID(17), "contact_id", "17" },
        { QVNumberOfFramesLogField::logFieldWithCount(0), "frames", "0" },
        { QVVersionLogField::versionLogFieldWithValue(2), "version", "2" },
        { QVAvgRenderingLogField::logFieldWithSecs(0.5), "average", "0.5" },
        { QVAvgRenderingLogField::logFieldWithSecs(2.0), "average", "2" },
        { QVTemplateCountLogField::countFieldWithValue(-3), "count", "-3" },
        { QVLinkIDLogField::logFieldWithLinkID(908), "link_id", "908" },
        { QVForcedLogField::logFieldWithForcedFlag(true), "forced", "true" },
        { QVKevraReusableLogField::logFieldWithReusableFlag(false), "kevra_reusable", "false" },
        { QVConfirmLogField::logFieldWithConfirmFlag(true), "confirm", "y" },
        { QVResetAnalyticsLogField::logFieldWithResetFlag(false), "reset_analytics", "n" },
        { QVErrorCodeLogField::logFieldWithError(Error("QVServiceErrorDomain", -3)), "errorcode", nullptr },
        { QVEmailLogField::fieldWithValue("ada@example.com"), "email", "ada@example.com" },
    };
    for (const auto& c : cases) {
        // All rows share the same expectations, so the key is what tells a failing row apart.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.field.key(), c.key);
        if (c.value)
            EXPECT_EQ(text(c.field), c.value);
        else
            EXPECT_NE(text(c.field).find("QVServiceErrorDomain"), std::string::npos) << text(c.field);
    }
    EXPECT_EQ(QVStatusLogField::classKey(), "status");
    // The base type has no key of its own, and asking for it asserts.
    EXPECT_THROW(QVLogFieldBase::classKey(), platform::base::AssertionFailure);
}

TEST(LogFieldsTest, EqualityAndHashFollowKeyAndValue)
{
    auto started = QVStatusLogField::startedValue();
    EXPECT_EQ(started, QVStatusLogField::startedValue());
    EXPECT_EQ(started.hash(), QVStatusLogField::startedValue().hash());
    // The hash is that of key, one space and value joined, here "status started", which ties it to
    // the same two parts that equality compares.
    EXPECT_EQ(started.hash(), std::hash<std::string>()("status started"));
    EXPECT_NE(started, QVStatusLogField::failedValue());
    EXPECT_NE(QVTypeLogField::fieldWithValue("started"), started);
    EXPECT_EQ(started.description(), "<status, started>");

    // Without a value a field equals only itself, and its copies.
    auto empty = QVStatusLogField::field();
    auto copy = empty;
    EXPECT_EQ(empty, copy);
    EXPECT_NE(empty, QVStatusLogField::field());
    EXPECT_EQ(empty.description(), "<status, (null)>");
}

TEST(LogFieldsTest, BlankKeysAndValuesAreWiringErrors)
{
    EXPECT_THROW(QVStatusLogField::fieldWithValue(" \n\t"), platform::base::AssertionFailure);
    EXPECT_THROW(QVStatusLogField::fieldWithValue(""), platform::base::AssertionFailure);
    EXPECT_THROW(QVLogFieldBase(" ", pf::PropertyValue("x")), platform::base::AssertionFailure);
    // Only wholly blank text is refused; spaces around real content are accepted.
    EXPECT_NO_THROW(QVLogFieldBase("key", pf::PropertyValue(" x ")));
}

TEST(LogFieldsTest, BlankTextFromOutsideBecomesAFallbackWithOneRecord)
{
    // The recorder is shared, so only what is logged between start and stop belongs to this test.
    // The two blank inputs give one record each and "Gill Sans" gives none, hence 2.
    auto& recorder = DiagnosticLogRecorder::shared();
    recorder.start();
    EXPECT_EQ(text(QVFontNameLogField::logFieldWithFontName("")), "none");
    EXPECT_EQ(text(QVPreviousDesktopVersionLogField::logFieldWithVersion(" ")), "unknown");
    EXPECT_EQ(text(QVFontNameLogField::logFieldWithFontName("Gill Sans")), "Gill Sans");
    EXPECT_EQ(recorder.stop().size(), 2u);
}

TEST(LogFieldsTest, AccountFieldsFollowTheirAccount)
{
    EXPECT_EQ(QVUserIDLogField::logFieldWithUserAccount(std::nullopt)->value(), "none");
    auto userID = QVUserIDLogField::logFieldWithUserAccount(account(12345, 7, 9));
    // Taken once and read after each account change: the entry field looks up the current account
    // when read, giving 12345, then 42, then none.
    auto entryField = userID->logField();
    EXPECT_EQ(text(entryField), "12345");
    userID->setUserAccount(account(42, std::nullopt, std::nullopt));
    EXPECT_EQ(text(entryField), "42");
    userID->setUserAccount(std::nullopt);
    EXPECT_EQ(text(entryField), "none");

    EXPECT_EQ(QVOrganizationIDLogField::valueForAccount(account(1, 7, 9)), "7");
    EXPECT_EQ(QVOrganizationIDLogField::valueForAccount(account(1, 7, 9), QVLogFieldEdition::brio), "9");
    // The default edition reads the core organization and does not fall back to brio, so an
    // account with only brio id 9 gives "none".
    EXPECT_EQ(QVOrganizationIDLogField::valueForAccount(account(1, std::nullopt, 9)), "none");
    EXPECT_EQ(QVOrganizationIDLogField::valueForAccount(std::nullopt), "none");
}

TEST(LogFieldsTest, BindableFieldsAnswerOnlyOnceBound)
{
    auto ip = QVIPAddressLogField::field();
    // A plain throw expectation could not inspect the message, which has to name the field that
    // was left unbound.
    try {
        ip->logField();
        FAIL() << "an unbound field answered";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("You have to bind the 'value' property of logfield:'QVIPAddressLogField'!"), std::string::npos);
    }
    ip->bind();
    auto field = ip->logField();
    EXPECT_EQ(field.key(), "IPaddress");
    // Binding alone is enough to answer; until an address is set the text is "none".
    EXPECT_EQ(text(field), "none");
    ip->setIPAddress("192.0.2.1");
    EXPECT_EQ(text(field), "192.0.2.1");

    auto status = QVNetworkStatusLogField::field();
    status->bind();
    auto statusField = status->logField();
    EXPECT_EQ(text(statusField), "online");
    status->setIsOffline(true);
    EXPECT_EQ(text(statusField), "offline");
}

TEST(LogFieldsTest, ComputedFieldsReadWhenRendered)
{
    // A clock the test can move. The test keeps its own shared pointer, so changing the date here
    // reaches the field that was given the same clock.
    struct Clock final : DateProviderProtocol {
        pf::Date currentDate() const override { return date; }
        pf::Date date = pf::Date::fromTimeIntervalSince1970(1488719229.031);
    };
    auto clock = std::make_shared<Clock>();
    auto when = QVClientDateTimeLogField::field(clock);
    auto first = text(when);
    clock->date = clock->date.addingTimeInterval(1);
    EXPECT_NE(text(when), first);
    // Only the length is compared, 28 characters, because the hour and offset may depend on the
    // time zone of the machine.
    EXPECT_EQ(first.size(), std::string("2017-03-05T13:07:09.031+0000").size()) << first;

    EXPECT_EQ(text(QVAppLanguageLogField::field()), pf::currentLocaleIdentifier());
    auto version = QVAppVersionLogField::field();
    EXPECT_EQ(text(version), text(version));
}

// The date text reuses the text of the current second; every date must still read exactly
// as the formatter writes it, whatever second came before.
TEST(LogFieldsTest, ClientDateTimeTextMatchesTheFormatterAcrossSeconds)
{
    auto formatter = pf::DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSSZ", "en");
    ASSERT_TRUE(formatter);
    // The order matters, since each date follows another one's cached second. The list moves
    // within a second, on to the next and back again. 1711846800 and 1729990800 are the 2024
    // European clock changes, where the offset can differ between neighbours. The negative values
    // need rounding down: -0.001 belongs to the second before 0.0, and truncating toward zero
    // would put both in the same one.
    const double dates[] = { 1488719229.031, 1488719229.999, 1488719229.0, 1488719230.0005, 1488719229.5, 1711846799.999,
        1711846800.001, 1729990800.25, 0.0, -0.001, -1.5, 4102444800.123, 1488719229.031 };
    for (double seconds : dates) {
        auto date = pf::Date::fromTimeIntervalSince1970(seconds);
        // Fixed notation keeps the failing timestamp readable instead of shortening it to an
        // exponent.
        EXPECT_EQ(QVClientDateTimeLogField::text(date), formatter->string(date)) << std::fixed << seconds;
    }
}

// Each thread keeps the text of its own last second: threads writing dates of different
// seconds at once must never get one another's text.
TEST(LogFieldsTest, ClientDateTimeTextMatchesTheFormatterOnEveryThread)
{
    const double starts[] = { 1488719229.031, 1711846799.5, 4102444800.123 };
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its owner, so no lock is needed. They are read
    // after the joins.
    std::vector<int> mismatches(std::size(starts), 0);
    for (std::size_t t = 0; t < std::size(starts); ++t) {
        threads.emplace_back([&, t] {
            auto formatter = pf::DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSSZ", "en");
            // Counted as a mismatch, so a thread without a reference formatter fails the test
            // instead of passing with nothing compared.
            if (!formatter) {
                ++mismatches[t];
                return;
            }
            for (int i = 0; i < 3000; ++i) {
                // A new second every third date, so the threads' seconds keep changing.
                auto date = pf::Date::fromTimeIntervalSince1970(starts[t] + (i / 3) + (i % 3) * 0.25);
                if (QVClientDateTimeLogField::text(date) != formatter->string(date))
                    ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(std::size(starts), 0));
}

TEST(LogFieldsTest, BoundValuesAreSwappedWholeAcrossThreads)
{
    auto ip = QVIPAddressLogField::field();
    ip->bind();
    auto user = QVUserIDLogField::logFieldWithUserAccount(account(1, std::nullopt, std::nullopt));
    auto ipField = ip->logField();
    auto userField = user->logField();
    // Odd rounds set a value and even rounds clear it, while the main thread reads through entry
    // fields taken beforehand.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            ip->setIPAddress(i % 2 ? std::optional<std::string>("198.51.100.7") : std::nullopt);
            user->setUserAccount(i % 2 ? std::optional<QVUserAccount>(account(2, std::nullopt, std::nullopt)) : std::nullopt);
        }
    });
    // Every complete value a reader may meet. "1" is the account from before the writer's first
    // change. How reads and writes interleave is left open, so membership is all that can be
    // checked.
    const std::unordered_set<std::string> ips { "none", "198.51.100.7" };
    const std::unordered_set<std::string> users { "1", "2", "none" };
    for (int i = 0; i < 2000; ++i) {
        // These must not become ASSERT checks: an early return would destroy a thread that is
        // still joinable, which terminates the program.
        EXPECT_TRUE(ips.count(text(ipField)));
        EXPECT_TRUE(users.count(text(userField)));
    }
    writer.join();
}

} // namespace
