/*
 * Runs requests through the fixture's session against endpoints such as /answer, whose query sets
 * the status, type and body of the answer, and checks what the service layer's signals make of it.
 * A request test subscribes with callbacks that write into local state, then runs the main thread
 * until the signal has ended, and reads that state after the wait. Wrapping sessions stand between
 * the service layer and the real session to count how answers are handed over and how often a
 * cancel is asked for. The later tests on splitting, error codes and response repair send nothing
 * and get their results at once.
 */
#include <testing/foundation/http_fixture.h>

#include <app/foundation/net/service_response.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

#include <atomic>
#include <mutex>

using platform::reactive::Signal;
using testing::support::runMainUntil;

namespace {

// The smallest model that can both map and fail to map. The key "name" is required and other keys
// are ignored, so {"other":1} fails because "name" is absent, not because "other" is present.
class Item final : public QVModel<Item> {
    QV_MODEL(Item);

public:
    const std::optional<std::string>& name() const { return m_name; }
    static void describe(QVModelSchema<Item>& s) { s.property("name", &Item::m_name).requiredKeys({ "name" }).ignoresUnknownKeys(); }

private:
    std::optional<std::string> m_name;
};

class ServiceUtilsTest : public HTTPStackTest {
protected:
    // Collects what one subscription delivered. A value alone does not end it: a request has ended
    // when an error or the completion has come.
    struct Received {
        std::vector<QVServiceModels<Item>> values;
        std::optional<Error> error;
        bool completed = false;
        bool ended() const { return error || completed; }
    };

    // Turns the asynchronous signal into a plain return value by running the main thread until it
    // ends. The callbacks write to a local by reference, so the wait has to come before the
    // return. The wait is checked with EXPECT because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    Received perform(const std::string& endpoint)
    {
        Received received;
        QVServiceUtils::performRequestWithResponseClass<Item>(request(endpoint), session)
            .subscribe([&](const QVServiceModels<Item>& v) { received.values.push_back(v); },
                [&](const Error& e) { received.error = e; }, [&] { received.completed = true; });
        EXPECT_TRUE(runMainUntil([&] { return received.ended(); }));
        return received;
    }
};

TEST_F(ServiceUtilsTest, ObjectsAndArraysMapToModels)
{
    // The body decodes to {"name":"a"}. A JSON object gives one value that holds an Item itself,
    // not a vector of one; std::get throws if the other alternative is held, which also fails the
    // test.
    auto one = perform("/answer?type=application/json&body=%7B%22name%22%3A%22a%22%7D");
    ASSERT_TRUE(one.completed);
    ASSERT_EQ(one.values.size(), 1u);
    EXPECT_EQ(std::get<Item>(one.values[0]).name(), "a");

    // An array comes as a single value with the models inside, so the three objects a, b and c are
    // counted in the vector at index 0 and not in the number of values.
    auto three = perform("/answer?type=application/json&body=" + std::string("%5B%7B%22name%22%3A%22a%22%7D%2C%7B%22name%22%3A%22b%22%7D%2C%7B%22name%22%3A%22c%22%7D%5D"));
    ASSERT_TRUE(three.completed);
    EXPECT_EQ(std::get<std::vector<Item>>(three.values.at(0)).size(), 3u);
}

TEST_F(ServiceUtilsTest, UnmappableAnswersFailWithMinusOne)
{
    // Decodes to [{"other":1}]: well-formed JSON that the model refuses. The validator's error is
    // kept as the cause under the service's own -1, and the body and response stay available in
    // the user info.
    auto lacking = perform("/answer?type=application/json&body=%5B%7B%22other%22%3A1%7D%5D");
    ASSERT_TRUE(lacking.error);
    EXPECT_TRUE(lacking.error->matches(kQVServiceErrorDomain, -1));
    // Has to be an ASSERT, as the next check dereferences the cause.
    ASSERT_TRUE(lacking.error->underlyingError());
    EXPECT_EQ(lacking.error->underlyingError()->domain(), QVValidatorErrorDomain);
    EXPECT_TRUE(lacking.error->value(kQVServiceErrorUserInfoDataKey));
    EXPECT_TRUE(lacking.error->value(kQVServiceErrorUserInfoResponseKey));

    // With no body the code is still -1, but the data entry is left out of the user info.
    auto empty = perform("/answer?type=application/json");
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->code(), -1);
    EXPECT_FALSE(empty.error->value(kQVServiceErrorUserInfoDataKey));

    // 42 parses as JSON but is neither an object nor an array, so there is nothing to map a model
    // from.
    auto literal = perform("/answer?type=application/json&body=42");
    ASSERT_TRUE(literal.error);
    EXPECT_EQ(literal.error->code(), -1);

    // Decodes to {x, which does not parse. The parser's code 3840 stays readable in the cause,
    // while the outer code is -1, the same pair that the code mapper test below lists.
    auto broken = perform("/answer?type=application/json&body=%7Bx");
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->code(), -1);
    EXPECT_EQ(broken.error->underlyingError()->code(), 3840);
}

TEST_F(ServiceUtilsTest, FailedStatusIsMinusThreeWithBodyAndResponse)
{
    auto failed = perform("/answer?status=500&type=text/plain&body=boom");
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->matches(kQVServiceErrorDomain, -3));
    // The body is kept as text even though the type is not JSON, so a caller can still read what
    // the server said.
    EXPECT_EQ(*failed.error->stringValue(kQVServiceErrorUserInfoDataKey), "boom");
    auto* response = failed.error->value(kQVServiceErrorUserInfoResponseKey);
    ASSERT_TRUE(response);
    // The response travels as a std::any inside the user-info variant. The cast must name exactly
    // the stored type or it throws.
    EXPECT_EQ(std::any_cast<platform::net::HTTPResponse>(std::get<std::any>(*response)).statusCode, 500);
    // The cause keeps the transport's -1011, which the code mapper turns into the -3 checked
    // above.
    EXPECT_EQ(failed.error->underlyingError()->code(), -1011);
}

// An answer mapped on a scheduler of its own: the models, and every failure, are made and
// arrive there, not on the main thread, whose queue meanwhile stays free.
TEST_F(ServiceUtilsTest, AMappingSchedulerMapsTheAnswerOffTheMainThread)
{
    auto mapping = platform::reactive::Scheduler::serial("service-utils-test.mapping");
    struct Case {
        std::string endpoint;
        std::optional<long> errorCode; // none: two models
    };
    // One case for each way to end: two models mapped, an answer that does not fit the model (-1),
    // and a failed status (-3). Failures have to arrive on the mapping scheduler as well as
    // models.
    const Case cases[] {
        { "/answer?type=application/json&body=" + std::string("%5B%7B%22name%22%3A%22a%22%7D%2C%7B%22name%22%3A%22b%22%7D%5D"), std::nullopt },
        { "/answer?type=application/json&body=%5B%7B%22other%22%3A1%7D%5D", -1 },
        { "/answer?status=500&type=text/plain&body=boom", -3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The callbacks run on the mapping scheduler while the main thread polls, so the count and
        // the end flag are atomic and the other results are guarded by the lock.
        std::atomic<int> offMapping { 0 };
        std::mutex lock;
        std::optional<std::size_t> models;
        std::optional<Error> error;
        std::atomic<bool> ended { false };
        QVServiceUtils::performRequestWithResponseClass<Item>(request(c.endpoint), session, mapping)
            .subscribe(
                [&](const QVServiceModels<Item>& v) {
                    offMapping += mapping->isCurrent() ? 0 : 1;
                    std::lock_guard guard(lock);
                    models = std::get<std::vector<Item>>(v).size();
                },
                [&](const Error& e) {
                    offMapping += mapping->isCurrent() ? 0 : 1;
                    {
                        std::lock_guard guard(lock);
                        error = e;
                    }
                    // Set after the error has been stored, so that once the main thread sees the
                    // flag the result is there to read.
                    ended = true;
                },
                [&] {
                    offMapping += mapping->isCurrent() ? 0 : 1;
                    ended = true;
                });
        ASSERT_TRUE(runMainUntil([&] { return ended.load(); }));
        // Taken after the wait. Holding it while waiting would block the callbacks, and the end
        // would never be seen.
        std::lock_guard guard(lock);
        EXPECT_EQ(offMapping.load(), 0) << "delivered off the mapping scheduler";
        if (c.errorCode) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->matches(kQVServiceErrorDomain, *c.errorCode)) << error->description();
        } else {
            EXPECT_FALSE(error);
            // Compares an optional with a number: if no value was delivered the optional is empty
            // and unequal to 2, so the check fails without a dereference.
            EXPECT_EQ(models, 2u);
        }
    }
}

// A session that passes everything on to the real one; the counting sessions below override
// what they count.
class PassingSession : public QVNetworkSessionProtocol {
public:
    explicit PassingSession(std::shared_ptr<QVNetworkSessionProtocol> inner) : m_inner(std::move(inner)) {}
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return m_inner->httpCookies(); }
    bool enqueueRequest(const std::shared_ptr<QVRequest>& request, Error* error) override { return m_inner->enqueueRequest(request, error); }
    void cancelAllRequestsWithTag(const std::string& tag) override { m_inner->cancelAllRequestsWithTag(tag); }
    void cancelAllRequests() override { m_inner->cancelAllRequests(); }
    void removeSessionCookies() override { m_inner->removeSessionCookies(); }

private:
    // Shared ownership keeps the real session alive for as long as the wrapper exists.
    std::shared_ptr<QVNetworkSessionProtocol> m_inner;
};

// Records what each answer reached the main thread as: a read JSON tree, or the bytes.
class HandingSession final : public PassingSession {
public:
    using PassingSession::PassingSession;
    // Puts a counting handler in front of the request's own and then passes the same request on.
    // The swap must come before the enqueue, so that the answer meets the new handler.
    bool enqueueRequest(const std::shared_ptr<QVRequest>& request, Error* error) override
    {
        // Copied before the handler is replaced. Reading request->onSuccess inside the new handler
        // would find that handler itself and call it without end.
        auto onSuccess = request->onSuccess;
        // Holds a bare pointer to this session, so the session must outlive the requests it has
        // passed on; the test keeps it in a shared pointer until its run has ended.
        request->onSuccess = [this, onSuccess](const QVHTTPResponse& response, const QVRequestResult& result) {
            // Adds one when the result is a parsed tree. An answer handed over as bytes leaves the
            // count alone, so zero means that no tree came through here.
            readOnMain += std::holds_alternative<Json::Value>(result) ? 1 : 0;
            if (onSuccess)
                onSuccess(response, result);
        };
        return PassingSession::enqueueRequest(request, error);
    }
    int readOnMain = 0;
};

// With a mapping scheduler the main thread hands over the answer's bytes and the JSON is read
// on the scheduler (a library's list is megabytes of it), and every answer ends as it does
// when the session reads the JSON: the same models or the same error.
TEST_F(ServiceUtilsTest, AMappingSchedulerReadsTheJSONThereAndEndsAsTheSessionReadingIt)
{
    auto mapping = platform::reactive::Scheduler::serial("service-utils-test.reading");
    struct Outcome {
        std::optional<std::size_t> models;
        std::optional<Error> error;
        bool ended = false;
    };
    // Performs one request on the given session and returns a copy of how it ended; a null
    // scheduler gives the run without a mapping scheduler. The outcome and lock are shared
    // pointers captured by value, so a callback arriving after a failed wait still has live
    // objects to write to.
    auto run = [&](const std::string& endpoint, const std::shared_ptr<QVNetworkSessionProtocol>& on, std::shared_ptr<platform::reactive::Scheduler> scheduler) {
        auto outcome = std::make_shared<Outcome>();
        auto lock = std::make_shared<std::mutex>();
        auto ended = [outcome, lock] {
            std::lock_guard guard(*lock);
            return outcome->ended;
        };
        QVServiceUtils::performRequestWithResponseClass<Item>(request(endpoint), on, std::move(scheduler))
            .subscribe(
                [outcome, lock](const QVServiceModels<Item>& v) {
                    std::lock_guard guard(*lock);
                    // One object counts as 1 and an array as its length, so both forms can be
                    // compared as a number.
                    outcome->models = std::holds_alternative<Item>(v) ? 1 : std::get<std::vector<Item>>(v).size();
                },
                [outcome, lock](const Error& e) {
                    std::lock_guard guard(*lock);
                    outcome->error = e;
                    outcome->ended = true;
                },
                [outcome, lock] {
                    std::lock_guard guard(*lock);
                    outcome->ended = true;
                });
        EXPECT_TRUE(runMainUntil(ended));
        // The returned copy is made before the guard is destroyed, so it is taken under the lock.
        std::lock_guard guard(*lock);
        return *outcome;
    };
    // In order: an array of two, a single object, an object without the required key, broken JSON,
    // no body, a bare number, a JSON body under an image type, and a failed status.
    const char* const endpoints[] {
        "/answer?type=application/json&body=%5B%7B%22name%22%3A%22a%22%7D%2C%7B%22name%22%3A%22b%22%7D%5D",
        "/answer?type=application/json&body=%7B%22name%22%3A%22a%22%7D",
        "/answer?type=application/json&body=%5B%7B%22other%22%3A1%7D%5D",
        "/answer?type=application/json&body=%7Bx",
        "/answer?type=application/json",
        "/answer?type=application/json&body=42",
        "/answer?type=image/png&body=%7B%7D",
        "/answer?status=500&type=text/plain&body=boom",
    };
    for (const std::string endpoint : endpoints) {
        SCOPED_TRACE(endpoint);
        // A new wrapper for each endpoint starts the count at zero.
        auto handing = std::make_shared<HandingSession>(session);
        const auto read = run(endpoint, handing, mapping);
        EXPECT_EQ(handing->readOnMain, 0) << "the JSON was read on the main thread";
        // The baseline: the same endpoint on the plain session with no scheduler. The checks below
        // compare against this run rather than against fixed codes.
        const auto expected = run(endpoint, session, nullptr);
        EXPECT_EQ(read.models, expected.models);
        // Both runs must agree on whether there is an error before either error is dereferenced
        // below.
        ASSERT_EQ(read.error.has_value(), expected.error.has_value());
        if (!expected.error)
            continue;
        EXPECT_TRUE(read.error->matches(expected.error->domain(), expected.error->code())) << read.error->description();
        // Returns a copy of the text, since comparing the pointers would compare addresses. The
        // optional also keeps a missing body apart from an empty one.
        auto data = [](const Error& e) {
            const auto* text = e.stringValue(kQVServiceErrorUserInfoDataKey);
            return text ? std::optional<std::string>(*text) : std::nullopt;
        };
        EXPECT_EQ(data(*read.error), data(*expected.error));
        // Compares presence alone, because the response is held in a std::any, which has no
        // equality.
        EXPECT_EQ(read.error->value(kQVServiceErrorUserInfoResponseKey) != nullptr, expected.error->value(kQVServiceErrorUserInfoResponseKey) != nullptr);
        const auto readCause = read.error->underlyingError(), expectedCause = expected.error->underlyingError();
        ASSERT_EQ(readCause != nullptr, expectedCause != nullptr);
        if (!expectedCause)
            continue;
        EXPECT_TRUE(readCause->matches(expectedCause->domain(), expectedCause->code())) << readCause->description();
        // The cause has a response entry of its own under a different key from the outer error's,
        // so it is compared separately.
        EXPECT_EQ(readCause->value(kQVRequestErrorResponseKey) != nullptr, expectedCause->value(kQVRequestErrorResponseKey) != nullptr);
    }
}

TEST_F(ServiceUtilsTest, DisposingCancelsTheTransferAndSilencesTheSubscriber)
{
    int events = 0;
    auto subscription = QVServiceUtils::performRequest(request("/slow/1500"), session)
                            .subscribe([&](const QVRequestResult&) { ++events; }, [&](const Error&) { ++events; }, [&] { ++events; });
    // Waits for the transfer to exist. Without this, the dispose could come before there was a
    // task, and the empty task list checked afterwards would prove nothing.
    ASSERT_TRUE(runMainUntil([&] { return !manager->tasks().empty(); }));
    subscription.dispose();
    ASSERT_TRUE(runMainUntil([&] { return manager->tasks().empty(); }));
    // Runs what is still queued on the main thread, so that zero events means the subscriber was
    // silenced and not that an event was yet to be delivered.
    testing::support::drainMain();
    EXPECT_EQ(events, 0);
}

// Counts the searches for a tag to cancel.
class CancelCountingSession final : public PassingSession {
public:
    using PassingSession::PassingSession;
    // Counts and then passes the call on, so the transfer is really cancelled and the task list
    // can empty.
    void cancelAllRequestsWithTag(const std::string& tag) override
    {
        ++cancels;
        PassingSession::cancelAllRequestsWithTag(tag);
    }
    int cancels = 0;
};

// Every answer, a success or a failure, disposes of its subscription; only a request still
// under way has anything to cancel.
TEST_F(ServiceUtilsTest, AnAnsweredRequestIsNotSearchedForToCancel)
{
    auto counting = std::make_shared<CancelCountingSession>(session);
    // One endpoint that succeeds and one that fails, as both ends dispose of the subscription.
    for (const char* endpoint : { "/echo", "/status/500" }) {
        SCOPED_TRACE(endpoint);
        counting->cancels = 0;
        bool ended = false;
        QVServiceUtils::performRequest(request(endpoint), counting).subscribe(nullptr, [&](const Error&) { ended = true; }, [&] { ended = true; });
        ASSERT_TRUE(runMainUntil([&] { return ended; }));
        // A cancel asked for by work queued behind the end callback would run here and be counted.
        testing::support::drainMain();
        EXPECT_EQ(counting->cancels, 0);
    }
    counting->cancels = 0;
    // The opposite case, which gives the zeros above their meaning: disposing of a request still
    // under way asks for a cancel once. The count is read straight after dispose() with no wait,
    // so the cancel has to happen within that call.
    auto subscription = QVServiceUtils::performRequest(request("/slow/1500"), counting).subscribe();
    ASSERT_TRUE(runMainUntil([&] { return !manager->tasks().empty(); }));
    subscription.dispose();
    EXPECT_EQ(counting->cancels, 1);
    EXPECT_TRUE(runMainUntil([&] { return manager->tasks().empty(); }));
}

TEST_F(ServiceUtilsTest, UnbuildableRequestFailsAtOnceWithMinusFour)
{
    // An empty request cannot be built. The error is checked without running the main thread, so
    // it has to be delivered during the subscribe call itself.
    std::optional<Error> error;
    QVServiceUtils::performRequest(QVRequest::create(), session).subscribeError([&](const Error& e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->matches(kQVServiceErrorDomain, -4));
}

TEST_F(ServiceUtilsTest, EverySubscriptionGetsItsOwnAnswer)
{
    // One signal subscribed to twice before either answer is in. A count of 1 on both sides means
    // that neither subscriber missed its value or was also given the other's.
    auto signal = QVServiceUtils::performRequest(request("/slow/200"), session);
    int firstValues = 0, secondValues = 0;
    bool firstDone = false, secondDone = false;
    signal.subscribe([&](const QVRequestResult&) { ++firstValues; }, nullptr, [&] { firstDone = true; });
    signal.subscribe([&](const QVRequestResult&) { ++secondValues; }, nullptr, [&] { secondDone = true; });
    ASSERT_TRUE(runMainUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(firstValues, 1);
    EXPECT_EQ(secondValues, 1);
}

TEST_F(ServiceUtilsTest, DisposingOneSubscriptionLeavesTheOtherRunning)
{
    auto signal = QVServiceUtils::performRequest(request("/slow/300"), session);
    bool secondDone = false;
    auto first = signal.subscribe();
    signal.subscribe(nullptr, nullptr, [&] { secondDone = true; });
    // Disposal cancels by tag, as the counting test shows, so this also requires that the two
    // subscriptions' requests are not cancelled as one.
    first.dispose();
    ASSERT_TRUE(runMainUntil([&] { return secondDone; }));
}

// One splitting case: how many items, how many padding characters each adds to the query, and the
// item lists of the requests expected, in the order they are made.
struct SplitCase {
    const char* name;
    std::size_t items;
    std::size_t lengthPerItem;
    std::vector<std::vector<int>> expectedRequests;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsLongQueriesInHalves)
{
    auto& c = GetParam();
    std::vector<int> items;
    for (std::size_t i = 0; i < c.items; ++i)
        items.push_back(static_cast<int>(i));
    // Filled by the request block, so it records the requests made and their order.
    std::vector<std::vector<int>> requests;
    auto combined = QVServiceUtils::splitGETRequestWithItems<int, std::vector<int>>(
        items,
        [&](const std::vector<int>& some) {
            platform::foundation::PropertyArray ids;
            for (int i : some)
                ids.emplace_back(static_cast<std::int64_t>(i));
            platform::foundation::PropertyDictionary parameters;
            parameters["ids"] = platform::foundation::PropertyValue(std::move(ids));
            // The padding grows with the number of items, so a half list gives a query about half
            // as long. That is what lets cutting bring the length down.
            parameters["pad"] = platform::foundation::PropertyValue(std::string(c.lengthPerItem * some.size(), 'x'));
            return parameters;
        },
        [&](const platform::foundation::PropertyDictionary& parameters) {
            // The ids are read back from the parameters, so the record shows what the request
            // carries and not what the splitter was meant to pass.
            std::vector<int> ids;
            for (auto& v : *parameters.at("ids").array())
                ids.push_back(static_cast<int>(*v.integer()));
            requests.push_back(ids);
            // Answers during subscription, so first() below has its value without the main thread
            // being run.
            return Signal<std::vector<int>>::just(ids);
        },
        [](const std::vector<int>& a, const std::vector<int>& b) {
            // Appends the second list to the first, so the combined result equals the items only
            // if the halves are joined in their original order.
            auto all = a;
            all.insert(all.end(), b.begin(), b.end());
            return all;
        })
                        .first();
    ASSERT_TRUE(combined);
    EXPECT_EQ(*combined, items);
    // Also shows that a list which is cut is not requested whole: for five long items there are
    // two entries and none with all five.
    EXPECT_EQ(requests, c.expectedRequests);
}

// Five items of 1000 make 5000 characters of padding and are cut; 5 / 2 rounds down, so the halves
// hold 2 and 3 items, and the 2000 and 3000 that result go out uncut. Two items of 2500 also make
// 5000 and are cut into single ones. A single item cannot be halved, so it is sent even at 9000.
INSTANTIATE_TEST_SUITE_P(ServiceUtils, SplitTest, ::testing::Values(
    SplitCase { "short_query_one_request", 5, 10, { { 0, 1, 2, 3, 4 } } },
    SplitCase { "two_long_items_two_requests", 2, 2500, { { 0 }, { 1 } } },
    SplitCase { "one_item_whatever_its_length", 1, 9000, { { 0 } } },
    SplitCase { "five_cut_two_and_three", 5, 1000, { { 0, 1 }, { 2, 3, 4 } } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(ServiceErrorCodeMapper, MapsSystemCodes)
{
    // Codes without a mapping come back unchanged, as 42 and -1001 show. Different system codes
    // can share a service code: 3840 and -1016 both give -1.
    for (auto [system, service] : std::vector<std::pair<long, long>> { { 3840, -1 }, { -1016, -1 }, { -1009, -2 }, { -1011, -3 }, { 6, -5 }, { 7, -7 }, { 42, 42 }, { -1001, -1001 } })
        EXPECT_EQ(QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(system), service) << system;
}

TEST(ServiceErrorCodeMapper, FindsMessagesByDomainAndCode)
{
    // A full table with keys 0 to 10, whose texts name their key, so a found message shows which
    // entry was used.
    std::map<unsigned long, std::string> messages;
    for (unsigned long i = 0; i <= 10; ++i)
        messages[i] = "m" + std::to_string(i);
    QVServiceErrorCodeMapper::setLocalizedMessages(messages);
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(-2, "QVServiceErrorDomain"), "m3");
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(-1016, "NSURLErrorDomain"), "m2");
    // The lookup goes by domain and code and not by the mapped service code: -1009 maps to -2, yet
    // it finds m0 here while -2 in the service domain finds m3.
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(-1009, "NSURLErrorDomain"), "m0");
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(-7, "QVFacebookServiceErrorDomain"), "m10");
    // The key is the domain, an underscore and the code in hexadecimal as an unsigned 64-bit
    // number, so -1 becomes sixteen f digits.
    EXPECT_EQ(QVServiceErrorCodeMapper::messageKey("QVServiceErrorDomain", -1), "QVServiceErrorDomain_ffffffffffffffff");

    // Appending replaces the entry for a key already there and accepts a partial table: key 3
    // changes from m3 to "offline".
    QVServiceErrorCodeMapper::appendLocalizedMessages({ { 3, "offline" }, { 11, "extra" } });
    EXPECT_EQ(QVServiceErrorCodeMapper::messageForErrorCodeInDomain(-2, "QVServiceErrorDomain"), "offline");

    // Setting, unlike appending, needs the complete table: with key 7 gone the call fails its
    // assertion, which surfaces here as an exception.
    messages.erase(7);
    EXPECT_THROW(QVServiceErrorCodeMapper::setLocalizedMessages(messages), platform::base::AssertionFailure);
}

TEST(ServiceResponse, RepairsMissingStatusAndCode)
{
    // An explicit empty object, since a default Json::Value is null. With neither field present
    // the model fills in "OK" and 200.
    Json::Value empty(Json::objectValue);
    auto ok = QVServiceResponse::modelFromJSONDictionary(empty);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status(), "OK");
    EXPECT_EQ(ok->statusCode(), 200);

    // With a code but no status the status is derived from the code, so 404 gives "ERROR" and not
    // the "OK" of the empty object.
    Json::Value notFound(Json::objectValue);
    notFound["status_code"] = 404;
    auto failed = QVServiceResponse::modelFromJSONDictionary(notFound);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status(), "ERROR");

    // A code past the 64-bit range is refused as a mapping failure, not thrown.
    Json::Value huge(Json::objectValue);
    huge["status_code"] = 1e30;
    // Two layers tell the outcomes apart: the outer optional stays empty if the call throws, while
    // the inner Expected is false when the mapping is refused. 1e30 is far above the 64-bit limit
    // of about 9.2e18.
    std::optional<Expected<QVServiceResponse>> repaired;
    EXPECT_NO_THROW(repaired = QVServiceResponse::modelFromJSONDictionary(huge));
    ASSERT_TRUE(repaired);
    EXPECT_FALSE(*repaired);

    // A message alone is not enough for an error response. Adding "code" to the same object makes
    // it map, and that value is read back as the error id.
    Json::Value error(Json::objectValue);
    error["message"] = "no";
    EXPECT_FALSE(QVServiceErrorResponse::modelFromJSONDictionary(error));
    error["code"] = "E1";
    EXPECT_EQ(QVServiceErrorResponse::modelFromJSONDictionary(error)->errorID(), "E1");
}

} // namespace
