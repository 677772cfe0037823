/*
 * Asks a token manager for service tokens and checks what reaches the endpoint, which answers are
 * reused and which are refused. A token desk behind the local service issues tokens numbered in
 * order, so the header of a token shows which fetch it came from. Signals are subscribed to
 * through the fixture's helpers, which run the main queue until the signal has ended. Time comes
 * from a clock the tests advance by hand, and sign-in changes come from the test authorizer.
 */
#include <platform/foundation/errors.h>
#include <testing/foundation/service_fixture.h>

#include <app/foundation/services/token_manager.h>

#include "test_authorizer.h"

#include <platform/base/assert.h>
#include <platform/dispatch/clock.h>
#include <platform/net/url_error.h>

#include <mutex>

using testing::service::CannedAnswer;
using testing::support::runMainUntil;

namespace {

// Filled by callbacks on the manager's scheduler while the main thread polls it, so both sides
// take the lock. Tests read the fields without it once the signal has ended.
struct Received {
    std::mutex lock;
    std::vector<QVServiceToken> tokens;
    std::optional<Error> error;
    bool completed = false;
    // Can only go from true to false. With no token it stays true, so it means something only
    // beside a check of the token count.
    bool onScheduler = true;
    bool ended()
    {
        std::lock_guard guard(lock);
        return completed || error.has_value();
    }
};

class TokenManagerTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The desk must exist before the service starts, because the routes are built around it.
        desk = std::make_shared<testing::service::TokenDesk>();
        startService({ testing::service::tokenRoutes(desk) });
        tokenService = QVTokenService::create(session, *host);
        authorizer = std::make_shared<TestAuthorizer>();
        manager = QVTokenManager::create(tokenService, authorizer);
        // Cached lookups assert that the interval is positive, so it is set before any test asks.
        manager->setTokenRefreshInterval(3000.0);
        // Kept apart from the manager so that take can still compare schedulers after a test has
        // let the manager go.
        managerScheduler = manager->scheduler();
    }

    // Subscribes and waits for the signal to end. The callbacks hold the record by shared pointer,
    // so one that arrives after the wait has run out still writes to live memory.
    std::shared_ptr<Received> take(const QVTokenManager::TokenSignal& signal)
    {
        auto received = std::make_shared<Received>();
        auto scheduler = managerScheduler;
        signal.subscribe(
            [received, scheduler](const QVServiceToken& token) {
                std::lock_guard guard(received->lock);
                received->tokens.push_back(token);
                received->onScheduler = received->onScheduler && scheduler->isCurrent();
            },
            [received](const Error& error) {
                std::lock_guard guard(received->lock);
                received->error = error;
            },
            [received] {
                std::lock_guard guard(received->lock);
                received->completed = true;
            });
        // EXPECT is used since ASSERT cannot return from a function that gives back a value; a
        // caller may therefore get a record that has not ended.
        EXPECT_TRUE(runMainUntil([&] { return received->ended(); }));
        return received;
    }

    // Gives an empty string when no token came, so a failed fetch shows up as a plain mismatch.
    std::string headerOf(const QVTokenManager::TokenSignal& signal)
    {
        auto received = take(signal);
        return received->tokens.empty() ? std::string() : received->tokens.front().header();
    }

    std::shared_ptr<testing::service::TokenDesk> desk;
    std::shared_ptr<QVTokenService> tokenService;
    std::shared_ptr<TestAuthorizer> authorizer;
    std::shared_ptr<QVTokenManager> manager;
    std::shared_ptr<platform::reactive::Scheduler> managerScheduler;
};

TEST_F(TokenManagerTest, EachPurposeAsksItsEndpointWithItsOwnHeadersAndCookies)
{
    // Puts a session cookie in the jar. A request that shows sessionid=abc used the jar, and one
    // that shows something else did not.
    auto jarCookie = platform::net::HTTPCookie::parseSetCookie("sessionid=abc; Path=/", service->baseURL(), std::chrono::system_clock::now());
    ASSERT_TRUE(jarCookie);
    jar->setCookie(*jarCookie);

    // The cookie column follows the way of asking: a storage read with a share's key goes out
    // without the session cookie, while the same call with no key uses it. The last column is the
    // x_kevra header, empty where the request must not carry it.
    struct Case {
        const char* what;
        std::function<QVTokenManager::TokenSignal(QVTokenManager&)> ask;
        std::string path;
        std::string query;
        std::string cookie;
        std::string editorHeader;
    };
    const Case cases[] = {
        { "structured logger", [](QVTokenManager& m) { return m.structuredLoggerToken(); }, "/api/token/log/json/", "", "kevra-auth=-", "" },
        { "legacy logger", [](QVTokenManager& m) { return m.legacyLoggerToken(); }, "/api/token/log/", "", "sessionid=abc", "" },
        { "storage read", [](QVTokenManager& m) { return m.readStorageTokenForOID("k1"); },
            "/api/v3/presentation/token/storage/k1/read/", "", "sessionid=abc", "" },
        { "storage read with a share's key", [](QVTokenManager& m) { return m.readStorageTokenForOIDAuthKey("k2", "s3cret"); },
            "/api/v3/presentation/token/storage/k2/read/", "auth_key=s3cret", "kevra-auth=-", "" },
        { "storage read without a key", [](QVTokenManager& m) { return m.readStorageTokenForOIDAuthKey("k3", std::nullopt); },
            "/api/v3/presentation/token/storage/k3/read/", "", "sessionid=abc", "" },
        { "storage write", [](QVTokenManager& m) { return m.writeStorageTokenForOID("k4"); },
            "/api/v3/presentation/token/storage/k4/write/", "", "sessionid=abc", "true" },
        { "storage preview", [](QVTokenManager& m) { return m.writeStoragePreviewTokenForOID("k5"); },
            "/api/v3/presentation/token/storage/k5/write/preview/", "", "sessionid=abc", "true" },
        { "media upload", [](QVTokenManager& m) { return m.desktopMediaUploadToken(); }, "/backend/upload/token/desktop/", "",
            "sessionid=abc", "true" },
        { "meeting with a key", [](QVTokenManager& m) { return m.meetingServiceTokenForOIDAuthKey("m1", "k"); },
            "/api/v1/token/m1/meeting/token/", "auth_key=k", "", "true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the log so that the first request, and the count of one below, belong to this
        // case.
        service->clearRequests();
        // The endpoints all differ from case to case, so no earlier token can answer from the
        // cache.
        auto received = take(c.ask(*manager));
        ASSERT_EQ(received->tokens.size(), 1u);
        EXPECT_TRUE(received->completed);
        EXPECT_TRUE(received->onScheduler);
        EXPECT_EQ(received->tokens[0].method(), QVRequestMethodPOST);
        EXPECT_EQ(received->tokens[0].url()->absoluteString(), "https://" + service->requests().at(0).header("Host") + "/logs/upload");
        auto requests = service->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].query, c.query);
        EXPECT_EQ(requests[0].header("Cookie"), c.cookie);
        EXPECT_EQ(requests[0].header("x_kevra"), c.editorHeader);
        EXPECT_EQ(requests[0].header("Accept"), "application/json");
    }
}

TEST_F(TokenManagerTest, AServerIDThatIsNoPathSegmentAsksNothing)
{
    // These are dot segments, which URL resolution would drop or use to climb a level, so they
    // cannot name an object.
    for (const char* oid : { "..", "." }) {
        auto received = take(manager->readStorageTokenForOID(oid));
        EXPECT_TRUE(received->tokens.empty()) << oid;
        ASSERT_TRUE(received->error) << oid;
        EXPECT_TRUE(received->error->matches(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid)) << oid;
        // The meeting token is not cached, so this covers the uncached way of asking too.
        EXPECT_TRUE(take(manager->meetingServiceTokenForOID(oid))->error) << oid;
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(TokenManagerTest, CachedTokenIsReusedUntilOlderThanTheRefreshInterval)
{
    EXPECT_EQ(headerOf(manager->imageSearchToken()), "Bearer token-1");
    // 2999 s is still within the interval of 3000 s, so the first token is served again.
    clock->advance(platform::dispatch::seconds(2999));
    EXPECT_EQ(headerOf(manager->imageSearchToken()), "Bearer token-1");
    EXPECT_EQ(desk->issued(), 1);
    // The age is now 3001 s, just over the interval, and the next ask fetches.
    clock->advance(platform::dispatch::seconds(2));
    EXPECT_EQ(headerOf(manager->imageSearchToken()), "Bearer token-2");
    // The fresh one replaced the old one in the cache.
    EXPECT_EQ(headerOf(manager->imageSearchToken()), "Bearer token-2");
    EXPECT_EQ(desk->issued(), 2);
}

TEST_F(TokenManagerTest, EveryChangeOfTheSignedInUserEmptiesTheCache)
{
    auto account = QVUserAccount::modelWithDictionary({ { "email", std::string("a@example.com") }, { "userID", 7 } });
    ASSERT_TRUE(account);
    EXPECT_EQ(headerOf(manager->imageRecommendationToken()), "Bearer token-1");
    authorizer->setAccount(*account);
    EXPECT_EQ(headerOf(manager->imageRecommendationToken()), "Bearer token-2");
    // Signing out counts as a change as much as signing in. The last ask shows that without a
    // change the token stays.
    authorizer->setAccount(std::nullopt);
    EXPECT_EQ(headerOf(manager->imageRecommendationToken()), "Bearer token-3");
    EXPECT_EQ(headerOf(manager->imageRecommendationToken()), "Bearer token-3");
}

TEST_F(TokenManagerTest, UncachedTokensAreFetchedOnEveryCall)
{
    // The same question gives a new number each time, so nothing was kept between the calls. With
    // the switches used below, tokenForEndpoint behaves the same way.
    EXPECT_EQ(headerOf(manager->meetingServiceTokenForOID("m1")), "Bearer token-1");
    EXPECT_EQ(headerOf(manager->meetingServiceTokenForOID("m1")), "Bearer token-2");
    EXPECT_EQ(headerOf(manager->tokenForEndpoint("/api/token/any/", true, true, false)), "Bearer token-3");
    EXPECT_EQ(headerOf(manager->tokenForEndpoint("/api/token/any/", true, true, false)), "Bearer token-4");
}

TEST_F(TokenManagerTest, TokenFetchedWithAShareKeyServesOnlyCallsWithThatKey)
{
    // The key is part of the cache slot: one key, no key and another key give tokens 1, 2 and 3.
    // Going back then finds 1 and 2 again, so no slot has overwritten another.
    EXPECT_EQ(headerOf(manager->readStorageTokenForOIDAuthKey("k1", "share")), "Bearer token-1");
    EXPECT_EQ(headerOf(manager->readStorageTokenForOID("k1")), "Bearer token-2");
    EXPECT_EQ(headerOf(manager->readStorageTokenForOIDAuthKey("k1", "other")), "Bearer token-3");
    EXPECT_EQ(headerOf(manager->readStorageTokenForOIDAuthKey("k1", "share")), "Bearer token-1");
    EXPECT_EQ(headerOf(manager->readStorageTokenForOID("k1")), "Bearer token-2");
    // The same endpoint asked with another header switch is another slot too.
    EXPECT_EQ(headerOf(manager->readStorageTokenForOIDAuthKeyAttachCookiesFlashHeader("k1", std::nullopt, true, true)), "Bearer token-4");
}

TEST_F(TokenManagerTest, OverlappingAsksForAMissingTokenEachFetchTheirOwn)
{
    // Subscribes by hand, because take waits for each signal to end and the two asks would not
    // overlap.
    auto first = std::make_shared<Received>();
    auto second = std::make_shared<Received>();
    for (const auto& received : { first, second })
        manager->desktopMediaConversionToken().subscribe([received](const QVServiceToken& token) {
            std::lock_guard guard(received->lock);
            received->tokens.push_back(token);
            received->completed = true;
        });
    ASSERT_TRUE(runMainUntil([&] { return first->ended() && second->ended(); }));
    EXPECT_EQ(desk->issued(), 2);
    EXPECT_NE(first->tokens.at(0).header(), second->tokens.at(0).header());
    // Either fetch may have been the last to fill the cache, so both numbers are right. What
    // matters is that a third ask issues nothing new.
    auto third = headerOf(manager->desktopMediaConversionToken());
    EXPECT_TRUE(third == "Bearer token-1" || third == "Bearer token-2") << third;
    EXPECT_EQ(desk->issued(), 2);
}

TEST_F(TokenManagerTest, AnswersThatAreNoUsableTokenFailAndLeaveTheCacheAlone)
{
    // The last two fields go together: with code -1 an answer arrived but made no token, and the
    // error carries that response. With -3 the request itself failed, and the error carries the
    // nested cause.
    struct Case {
        const char* what;
        CannedAnswer answer;
        long code;
        bool hasResponse;
    };
    const Case cases[] = {
        { "no header", { 200, R"({"url":"https://a.example/x","method":"POST"})" }, -1, true },
        { "refused status", { 200, R"({"url":"https://a.example/x","method":"POST","header":"h","status_code":403})" }, -1, true },
        { "unknown method", { 200, R"({"url":"https://a.example/x","method":"BREW","header":"h"})" }, -1, true },
        { "token in the clear", { 200, R"({"url":"http://a.example/x","method":"POST","header":"h"})" }, -1, true },
        { "no JSON object", { 200, R"([1,2])" }, -1, true },
        { "server failure", { 500, R"({"error":"down"})" }, -3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The canned answer stays in force until it is set to nullopt.
        desk->setAnswer(c.answer);
        auto received = take(manager->imageSearchToken());
        ASSERT_TRUE(received->error);
        EXPECT_EQ(received->error->domain(), kQVTokenServiceErrorDomain);
        EXPECT_EQ(received->error->code(), c.code);
        // Together with the next check this demands exactly one of response and nested error.
        EXPECT_EQ(received->error->value(kQVTokenServiceErrorResponseKey) != nullptr, c.hasResponse);
        EXPECT_EQ(received->error->errorValue(kQVTokenServiceErrorErrorKey) != nullptr, !c.hasResponse);
    }
    desk->setAnswer(std::nullopt);
    // Number 1 shows both that the canned answers used up no number and that none of the failures
    // was cached.
    EXPECT_EQ(headerOf(manager->imageSearchToken()), "Bearer token-1");
}

TEST_F(TokenManagerTest, AnIdStaysOneSegmentOfItsEndpoint)
{
    // Spliced in as it is, this id would climb to the image search token's endpoint.
    service->clearRequests();
    // An id with slashes must end in an error. Should a request have gone out all the same, its
    // path has to lie under the storage endpoint.
    auto climbing = take(manager->readStorageTokenForOID("../../../../api/token/search/image"));
    EXPECT_TRUE(climbing->error);
    EXPECT_TRUE(climbing->tokens.empty());
    for (const auto& request : service->requests())
        EXPECT_TRUE(request.path.starts_with("/api/v3/presentation/token/storage/")) << request.path;
}

TEST_F(TokenManagerTest, ATransportFailureCarriesNoShareKey)
{
    // The failing status makes the service build an error around the request, whose query holds
    // the share's key.
    desk->setAnswer(CannedAnswer { 500, R"({"error":"down"})" });
    auto received = take(manager->readStorageTokenForOIDAuthKey("k1", "s3cret"));
    ASSERT_TRUE(received->error);
    auto nested = received->error->errorValue(kQVTokenServiceErrorErrorKey);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->description().find("s3cret"), std::string::npos) << nested->description();
    // The failing address may be absent, but if it is there it must have lost its whole query, not
    // just the key's value.
    if (auto failing = nested->stringValue(platform::net::kURLErrorFailingURLStringKey)) {
        EXPECT_EQ(failing->find('?'), std::string::npos) << *failing;
    }
    // The response sits in a type-erased value. The pointer forms used here give null for a
    // missing key or another type, so the assertions can report it.
    auto* carried = nested->value(kQVRequestErrorResponseKey);
    ASSERT_TRUE(carried);
    auto* response = std::any_cast<platform::net::HTTPResponse>(&std::get<std::any>(*carried));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 500);
    // Compared in full, so a query left on the response's address would fail here as well.
    EXPECT_EQ(response->url, service->baseURL() + "/api/v3/presentation/token/storage/k1/read/");
}

TEST(ServiceToken, ATokenWithAURLOtherThanHttpsIsRefusedHoweverItIsMade)
{
    Json::Value json;
    json["method"] = "POST";
    json["header"] = "h";
    json["url"] = "https://a.example/x";
    // The same fields with an https address are accepted, by JSON and by dictionary, so the
    // refusals below can come only from the address.
    auto secure = QVServiceToken::modelFromJSONDictionary(json);
    ASSERT_TRUE(secure);
    auto dictionary = secure->dictionaryValue();
    ASSERT_TRUE(QVServiceToken::modelWithDictionary(dictionary));
    for (const char* url : { "http://a.example/x", "ftp://a.example/x", "file:///tmp/x" }) {
        SCOPED_TRACE(url);
        json["url"] = url;
        auto fromJSON = QVServiceToken::modelFromJSONDictionary(json);
        ASSERT_FALSE(fromJSON);
        EXPECT_TRUE(fromJSON.error().matches(QVValidatorErrorDomain, QVValidatorErrorInvalid));
        // As a value nested in another answer, through the model's own reader.
        EXPECT_FALSE(QVModel<QVServiceToken>::modelsFromJSONArray([&] {
            // The array holds just this token, and refusing it makes the whole read fail.
            Json::Value array(Json::arrayValue);
            array.append(json);
            return array;
        }()));
        // A copy, so that each round changes the address of an otherwise valid dictionary.
        auto changed = dictionary;
        // The key is already present, and a plain insert would leave the https address in place.
        changed.insert_or_assign("url", platform::foundation::PropertyValue(std::string(url)));
        EXPECT_FALSE(QVServiceToken::modelWithDictionary(changed));
    }
}

TEST_F(TokenManagerTest, ACachedLookupNeedsAPositiveRefreshInterval)
{
    manager->setTokenRefreshInterval(0);
    // The assertion fires in the call itself, with no subscription made.
    EXPECT_THROW(manager->imageSearchToken(), platform::base::AssertionFailure);
    EXPECT_THROW(manager->readStorageTokenForOID(""), platform::base::AssertionFailure);
    // Uncached asks do not look at the interval.
    EXPECT_EQ(headerOf(manager->meetingServiceTokenForOID("m1")), "Bearer token-1");
}

TEST_F(TokenManagerTest, AskThatOutlivesTheManagerCompletesEmpty)
{
    auto signal = manager->imageSearchToken();
    // Watches the manager without keeping it alive.
    std::weak_ptr<QVTokenManager> weak = manager;
    manager.reset();
    // The authorizer holds its subscribers strongly, so the manager cannot go while it exists.
    authorizer.reset();
    // The sign-in state told at creation may still be clearing the cache on the scheduler, holding the
    // manager for that moment.
    ASSERT_TRUE(runMainUntil([&] { return weak.expired(); }));
    // The signal alone does not keep the manager alive, so subscribing now finds it gone and
    // completes without a token or an error.
    auto received = take(signal);
    EXPECT_TRUE(received->completed);
    EXPECT_TRUE(received->tokens.empty());
}

} // namespace
