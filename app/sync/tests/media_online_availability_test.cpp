/*
 * Checks how an availability answer, a text of ones and zeros, is matched with the ids that were
 * asked, first on the record alone and then through the service double. The desk holds ids and
 * logs queries, `service_` sends them, and `availability` turns the answer into a list of missing
 * ids. A test sets up the desk, waits for the signal and then reads the log to see what was really
 * asked. The log grows during a test, so a later step compares it with its earlier size.
 */
#include <app/sync/media_online_availability.h>
#include <app/sync/media_service.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/media_routes.h>

#include <gtest/gtest.h>

#include <algorithm>

using testing::support::runMainUntil;

namespace {

QVMediaAvailabilityCheckResult vector(const std::string& text)
{
    Json::Value json(Json::objectValue);
    json["available"] = text;
    auto made = QVMediaAvailabilityCheckResult::modelFromJSONDictionary(json);
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

std::vector<std::string> fiveDigitIDs(int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(std::to_string(10000 + i));
    return ids;
}

} // namespace

TEST(MediaAvailabilityCheckResult, PairsIdsWithTheVectorByPosition)
{
    auto result = vector("101");
    EXPECT_EQ(result.availabilityDictionaryWithResourceIDs({ "a", "b", "c" }), (std::map<std::string, bool> { { "a", true }, { "b", false }, { "c", true } }));
    // Digits are matched by index: with "101", "a" reads 1, "b" reads 0 and "c" reads 1. "d" would
    // be index 3, past the end, so it gets no entry rather than false.
    auto four = result.availabilityDictionaryWithResourceIDs({ "a", "b", "c", "d" });
    EXPECT_FALSE(four.count("d"));
    EXPECT_EQ(result.availabilityDictionaryWithResourceIDs({ "a", "b", "a" }).at("a"), true);
    // The argument's digits are appended to the receiver's; joining the answers of a split request
    // relies on that order.
    EXPECT_EQ(vector("10").combineWithResult(vector("01")).availabilityVector(), "1001");
    EXPECT_FALSE(QVMediaAvailabilityCheckResult::modelFromJSONDictionary(Json::Value(Json::objectValue)));
}

TEST(MediaOnlineAvailability, AsksDigitsAsTheirValueAndAnythingElseAsZero)
{
    struct Case {
        const char* id;
        const char* asked;
    };
    // The numeric value is what goes out, so "007" is asked as "7", while the sign in "-3" is
    // enough to make it "0".
    for (auto c : { Case { "12", "12" }, Case { "007", "7" }, Case { "abc", "0" }, Case { "-3", "0" }, Case { "", "0" }, Case { "0", "0" } })
        EXPECT_EQ(QVMediaOnlineAvailability::requestedIDForResourceID(c.id), c.asked) << c.id;
}

class MediaAvailabilityTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::mediaRoutes(desk) });
        service_ = QVMediaService::create(session, *host);
        availability = std::make_shared<QVMediaOnlineAvailability>(service_);
    }

    // Runs the main loop until the signal completes or fails and returns the last value, or
    // nothing if none came. A given `failure` is overwritten on success too, with an empty
    // optional.
    template <typename T>
    std::optional<T> await(const platform::reactive::Signal<T>& signal, std::optional<Error>* failure = nullptr)
    {
        // The callbacks share ownership of these cells, so one that arrives after the wait has run
        // out still writes to live memory.
        auto value = std::make_shared<std::optional<T>>();
        auto error = std::make_shared<std::optional<Error>>();
        auto done = std::make_shared<bool>(false);
        signal.subscribe([value](const T& v) { *value = v; }, [error, done](const Error& e) { *error = e, *done = true; }, [done] { *done = true; });
        EXPECT_TRUE(runMainUntil([&] { return *done; }));
        if (failure)
            *failure = *error;
        return *value;
    }

    std::shared_ptr<testing::service::MediaDesk> desk = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<QVMediaService> service_;
    std::shared_ptr<QVMediaOnlineAvailability> availability;
};

TEST_F(MediaAvailabilityTest, ReportsTheIdsTheServiceDoesNotHold)
{
    desk->hold("12");
    desk->hold("56");
    auto missing = await(availability->getNotAvailableMediaResourceIDsFromArray({ "12", "34", "56", "34" }));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, (std::vector<std::string> { "34" }));
    EXPECT_EQ(desk->availabilityQueries(), (std::vector<std::string> { "12 34 56 34" }));
}

TEST_F(MediaAvailabilityTest, AnEmptyListAsksNothing)
{
    auto missing = await(availability->getNotAvailableMediaResourceIDsFromArray({}));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_TRUE(desk->availabilityQueries().empty());
}

TEST_F(MediaAvailabilityTest, AShortAnswerLeavesTheIdsPastItsEndOut)
{
    // One digit for two ids: "abc" reads the 0 and is missing, while "9" has no digit and is not
    // reported at all.
    desk->setAvailabilityAnswer(testing::service::CannedAnswer { 200, R"({"available":"0"})" });
    auto missing = await(availability->getNotAvailableMediaResourceIDsFromArray({ "abc", "9" }));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, (std::vector<std::string> { "abc" }));
    EXPECT_EQ(desk->availabilityQueries(), (std::vector<std::string> { "0 9" }));

    desk->setAvailabilityAnswer(testing::service::CannedAnswer { 200, R"({"vector":"1"})" });
    std::optional<Error> failure;
    EXPECT_FALSE(await(availability->getNotAvailableMediaResourceIDsFromArray({ "1" }), &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->matches(kQVServiceErrorDomain, -1));
}

TEST_F(MediaAvailabilityTest, SplitsLongListsIntoHalvesAndJoinsTheAnswersInOrder)
{
    struct Case {
        int ids;
        std::size_t requests;
    };
    // 400 ids fit one request. 600 become 300 + 300, and 1000 become 500 + 500, which are still
    // too long and are halved again to four times 250.
    for (auto c : { Case { 600, 2 }, Case { 1000, 4 }, Case { 400, 1 } }) {
        SCOPED_TRACE(c.ids);
        auto before = desk->availabilityQueries().size();
        auto ids = fiveDigitIDs(c.ids);
        // Ids held in an earlier case stay held, but the numbering restarts at 10000, so they fall
        // on the same multiples of three and don't disturb the next case.
        for (int i = 0; i < c.ids; i += 3)
            desk->hold(ids[static_cast<std::size_t>(i)]);
        auto result = await(service_->checkAvailabilityOfMediaFilesWithResourceIDs(ids));
        ASSERT_TRUE(result);
        EXPECT_EQ(desk->availabilityQueries().size() - before, c.requests);
        ASSERT_EQ(result->availabilityVector()->size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(result->isAvailableAtIndex(i), i % 3 == 0) << i;
    }
    auto before = desk->availabilityQueries().size();
    ASSERT_TRUE(await(service_->checkAvailabilityOfMediaFilesWithResourceIDs({ std::string(5000, '7') })));
    EXPECT_EQ(desk->availabilityQueries().size() - before, 1u) << "one id is never split";
}
