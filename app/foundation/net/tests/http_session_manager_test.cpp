/*
 * Sends requests through a network session to a service double and checks both ends: what the
 * server received and what the caller, the cookie jar and the logging observer got. Most tests
 * build a request, run it to its end and read the outcome. Those that must act between sending and
 * completion enqueue it themselves, attach an outcome with observe and pump the main queue until
 * its call count rises. The /echo route answers with the headers, query and body it was sent, so
 * outgoing requests are judged from the server's side. Session, jar and service are shared within
 * a test, so cookies from one request affect the next.
 */
#include <testing/foundation/http_fixture.h>

#include <app/foundation/net/request.h>

#include <platform/foundation/files.h>
#include <platform/net/url_error.h>

#include <algorithm>
#include <fstream>

using testing::support::runMainUntil;

namespace {

using HTTPSessionManagerTest = HTTPStackTest;

// Walks the echoed names with headerNamesEqual instead of indexing by name, so the echo's spelling
// need not be the caller's. A header that was not sent gives an empty string, which is what the
// "nothing leaked" checks compare with; an empty header looks the same.
std::string header(const Json::Value& echo, const std::string& name)
{
    for (const auto& key : echo["headers"].getMemberNames()) {
        if (platform::net::headerNamesEqual(key, name))
            return echo["headers"][key].asString();
    }
    return {};
}

TEST_F(HTTPSessionManagerTest, ParametersGoIntoTheQueryOrTheFormBody)
{
    auto get = request("/echo", QVResponseOutput::JSON);
    // The keys are given as b, a so that the expected a=1&b=2 shows the output is sorted.
    get->parameters = platform::foundation::PropertyDictionary { { "b", 2 }, { "a", 1 } };
    auto echo = echoed(run(get));
    EXPECT_EQ(echo["query"].asString(), "a=1&b=2");

    auto post = request("/echo", QVResponseOutput::JSON);
    post->method = QVRequestMethodPOST;
    // The same dictionary is used again: with POST instead of GET it moves from the query to the
    // body and brings the form content type with it.
    post->parameters = get->parameters;
    echo = echoed(run(post));
    EXPECT_EQ(echo["body"].asString(), "a=1&b=2");
    EXPECT_EQ(header(echo, "Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HTTPSessionManagerForm, EncodesNestedValuesSortedByKey)
{
    platform::foundation::PropertyDictionary parameters {
        { "z", nullptr },
        { "list", platform::foundation::PropertyArray { 1, "two words" } },
        { "map", platform::foundation::PropertyDictionary { { "y", "a&b" }, { "x", true } } },
        { "path", "/a?b=c" },
    };
    // Traced by key: a list repeats its key with [], a map puts its own key in the brackets and is
    // sorted too (x before y), true becomes 1, and null leaves the bare key z. Brackets, spaces, &
    // and = are escaped inside names and values, while / and ? stay as they are.
    EXPECT_EQ(QVHTTPSessionManager::queryStringFromParameters(parameters),
        "list%5B%5D=1&list%5B%5D=two%20words&map%5Bx%5D=1&map%5By%5D=a%26b&path=/a?b%3Dc&z");
}

TEST_F(HTTPSessionManagerTest, JSONBodyGoesOutAsJSON)
{
    Json::Value object(Json::objectValue);
    object["k"] = "v";
    Error error;
    auto post = request("/echo", QVResponseOutput::JSON);
    post->method = QVRequestMethodPOST;
    post->input = QVRequestInput::inputWithJSON(object, &error);
    auto echo = echoed(run(post));
    EXPECT_EQ(echo["body"].asString(), R"({"k":"v"})");
    EXPECT_EQ(header(echo, "Content-Type"), "application/json");

    // The input is unchanged and would again supply application/json, so this shows that a header
    // set on the request wins over the one its input brings.
    post->headers["Content-Type"] = "text/x-mine";
    EXPECT_EQ(header(echoed(run(post)), "Content-Type"), "text/x-mine");
}

TEST_F(HTTPSessionManagerTest, UserAgentOnEveryRequestUnlessTheRequestNamesItsOwn)
{
    auto get = request("/echo", QVResponseOutput::JSON);
    EXPECT_EQ(header(echoed(run(get)), "User-Agent"), "Kevra/1.0 test");
    get->headers["User-Agent"] = "Other/2";
    EXPECT_EQ(header(echoed(run(get)), "User-Agent"), "Other/2");
}

TEST_F(HTTPSessionManagerTest, CSRFTokenTravelsAsHeaderAndCookieWithTheJarsCookies)
{
    // Puts sid into the jar first, so the echo request has a jar cookie for the token to be joined
    // with.
    run(request("/cookies/set?sid=abc"));
    auto get = request("/echo", QVResponseOutput::JSON);
    get->sendsCSRFToken = true;
    auto echo = echoed(run(get));
    // Read after the request has gone out: the token must stay the same between sending and this
    // call, or both comparisons below fail.
    auto token = csrf->currentCSRFToken();
    EXPECT_EQ(header(echo, "X-Csrftoken"), token);
    EXPECT_EQ(header(echo, "Cookie"), "sid=abc; csrftoken=" + token);
}

TEST_F(HTTPSessionManagerTest, NothingSecretGoesToHostsThatAreNotTheServices)
{
    run(request("/cookies/set?sid=abc"));
    // Without a cookie in the jar, the empty Cookie header expected below would prove nothing.
    ASSERT_EQ(jar->cookies().size(), 1u);
    // This manager's origin list names only kevra.com, so the test server counts as a foreign host
    // although the session shares the jar that holds its cookie.
    auto stranger = QVNetworkSession::create(makeManager(120, { "https://kevra.com" }), jar);
    auto get = request("/echo", QVResponseOutput::JSON);
    get->sendsCSRFToken = true;
    auto echo = echoed(run(get, stranger));
    EXPECT_EQ(header(echo, "X-Csrftoken"), "");
    EXPECT_EQ(header(echo, "Cookie"), "");
    // Nor may such a host set cookies in the jar.
    run(request("/cookies/set?planted=1"), stranger);
    // The one cookie left is sid from the first request; planted was not added.
    EXPECT_EQ(jar->cookies().size(), 1u);
}

TEST_F(HTTPSessionManagerTest, PlainHTTPToTheServiceHostCarriesNoSecrets)
{
    auto plain = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes() });
    // The plain server's address and port are on the list, but under https. Only the scheme
    // differs, so a check of host and port alone would let the secrets through and fail this test.
    auto trusted = makeManager(120, { service->baseURL(), "https://127.0.0.1:" + std::to_string(plain->port()) });
    auto over = QVNetworkSession::create(trusted, jar);
    run(request("/cookies/set?sid=abc"));
    auto get = QVRequest::create();
    get->baseURL = *URL::parse(plain->baseURL() + "/echo");
    // Keep leaves the http scheme alone; a rewrite to https would miss the case under test.
    get->sslPolicy = QVRequestSSLPolicyKeep;
    get->sendsCSRFToken = true;
    auto echo = echoed(run(get, over));
    EXPECT_EQ(header(echo, "X-Csrftoken"), "");
    EXPECT_EQ(header(echo, "Cookie"), "");
}

TEST_F(HTTPSessionManagerTest, RedirectElsewhereDropsTheCSRFToken)
{
    auto other = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes() });
    // The first hop goes to the fixture's service, which may receive the token; its answer sends
    // the client on to a second server on another origin.
    auto get = request("/redirect-to?url=" + other->baseURL() + "/echo", QVResponseOutput::JSON);
    get->sendsCSRFToken = true;
    get->sslPolicy = QVRequestSSLPolicyKeep;
    auto outcome = run(get);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    auto echo = echoed(outcome);
    EXPECT_EQ(header(echo, "X-Csrftoken"), "");
    // One request at the second server confirms that the redirect was followed, so the missing
    // header was observed there and not at the first hop.
    ASSERT_EQ(other->requests().size(), 1u);
}

TEST_F(HTTPSessionManagerTest, RedirectsHandTheirCookiesToTheJar)
{
    auto outcome = run(request("/redirect/2", QVResponseOutput::JSON));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.response->statusCode, 200);
    // The caller sees only the final 200, yet the jar holds two cookies: cookies set by answers
    // along the redirect chain have to be collected as the chain is followed.
    EXPECT_EQ(jar->cookiesForURL(service->baseURL() + "/").size(), 2u);
}

TEST_F(HTTPSessionManagerTest, FailedStatusCallsOnErrorOnceWithBodyAndResponse)
{
    // The query scripts the answer. Decoded, it asks for status 404, the JSON body {"e":1} and the
    // cookie "seen=1; Max-Age=60".
    auto get = request("/answer?status=404&type=application/json&body=%7B%22e%22%3A1%7D&cookie=seen%3D1%3B%20Max-Age%3D60",
        QVResponseOutput::JSON);
    auto outcome = run(get);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(platform::net::kURLErrorDomain, platform::net::URLErrorBadServerResponse));
    ASSERT_TRUE(outcome.error->stringValue(kQVRequestErrorResponseDataKey));
    EXPECT_EQ(*outcome.error->stringValue(kQVRequestErrorResponseDataKey), R"({"e":1})");
    // Points into outcome.error, so it is valid only as long as outcome lives. The response is
    // stored as a std::any inside the error's value variant; the std::get and any_cast below throw
    // if either type changes.
    auto* response = outcome.error->value(kQVRequestErrorResponseKey);
    ASSERT_TRUE(response);
    EXPECT_EQ(std::any_cast<platform::net::HTTPResponse>(std::get<std::any>(*response)).statusCode, 404);
    // A failed status does not stop the answer's cookie from being stored.
    EXPECT_EQ(jar->cookies().size(), 1u);
}

// One row of the decoding table: query scripts the server's answer and format is what the caller
// asks for. A nonzero errorCode makes expected irrelevant, so those rows leave it null.
struct DecodeCase {
    const char* name;
    const char* query;
    unsigned format;
    long errorCode; // 0: success
    const char* expected; // for success: the JSON text, the text, or null for no result
};

class DecodeTest : public HTTPStackTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DecodesByOutputFormat)
{
    auto& c = GetParam();
    auto outcome = run(request(std::string("/answer?") + c.query, c.format));
    if (c.errorCode) {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.errorCode) << outcome.error->description();
        // Errors from decoding do not carry the body, unlike the error for a bad status, which
        // does.
        EXPECT_FALSE(outcome.error->value(kQVRequestErrorResponseDataKey));
        return;
    }
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    // Success without content is still a set optional. It holds monostate, so callers have to look
    // at the alternative and not just at whether a result exists.
    ASSERT_TRUE(outcome.result);
    if (!c.expected) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(*outcome.result));
    } else if (c.format == QVResponseOutput::JSON) {
        ASSERT_TRUE(std::holds_alternative<Json::Value>(*outcome.result));
        // Compared as compact text, so spacing in the answer does not matter.
        EXPECT_EQ(qv_compactJSONString(std::get<Json::Value>(*outcome.result)), c.expected);
    } else if (c.format == QVResponseOutput::String) {
        EXPECT_EQ(std::get<std::string>(*outcome.result), c.expected);
    } else {
        // The bytes are compared with a C string, so an expected value in the table cannot contain
        // a zero byte.
        auto& bytes = std::get<platform::foundation::Data>(*outcome.result);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected);
    }
}

// JSON is accepted from text/plain but refused from text/html, even when the body is valid. An
// empty body or a single space counts as no result, whereas {nope is an error. Text differs here:
// bytes that are not UTF-8 give success with no result instead of an error.
INSTANTIATE_TEST_SUITE_P(HTTPSessionManager, DecodeTest, ::testing::Values(
    DecodeCase { "json", "type=application/json&body=%5B1%2C2%5D", QVResponseOutput::JSON, 0, "[1,2]" },
    DecodeCase { "json_as_plain_text", "type=text/plain&body=%7B%22a%22%3A1%7D", QVResponseOutput::JSON, 0, R"({"a":1})" },
    DecodeCase { "json_from_html_refused", "type=text/html&body=%7B%7D", QVResponseOutput::JSON, -1016, nullptr },
    DecodeCase { "empty_json_is_no_result", "type=application/json", QVResponseOutput::JSON, 0, nullptr },
    DecodeCase { "blank_json_is_no_result", "type=application/json&body=%20", QVResponseOutput::JSON, 0, nullptr },
    DecodeCase { "broken_json", "type=application/json&body=%7Bnope", QVResponseOutput::JSON, 3840, nullptr },
    DecodeCase { "text", "type=text/plain&body=h%C3%A9", QVResponseOutput::String, 0, "h\xc3\xa9" },
    DecodeCase { "text_not_utf8_is_no_result", "type=text/plain&body=%FF%FE", QVResponseOutput::String, 0, nullptr },
    DecodeCase { "bytes", "type=application/octet-stream&body=%FF%01x", QVResponseOutput::Data, 0, "\xff\x01x" }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(HTTPSessionManagerTest, DownloadsStreamIntoTheOutputFile)
{
    auto get = request("/bytes/100000");
    get->output = QVResponseOutput::outputToFileAtPath(temp / "download.bin");
    int progressCalls = 0;
    get->onDownloadProgress = [&](const platform::net::Progress&) { ++progressCalls; };
    auto outcome = run(get);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(*outcome.result));
    // For file output the result is the path of the file, not its contents.
    EXPECT_EQ(std::get<std::filesystem::path>(*outcome.result), temp / "download.bin");
    EXPECT_EQ(std::filesystem::file_size(temp / "download.bin"), 100000u);
    EXPECT_GT(progressCalls, 0);

    // A 404 has a response too, but nothing may be left at the output path, or a caller could take
    // an error page for the download.
    auto missing = request("/status/404");
    missing->output = QVResponseOutput::outputToFileAtPath(temp / "missing.bin");
    outcome = run(missing);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), platform::net::URLErrorBadServerResponse);
    EXPECT_FALSE(std::filesystem::exists(temp / "missing.bin"));
}

TEST_F(HTTPSessionManagerTest, CancelByTagCancelsEveryTaskOfThatTagOnly)
{
    // The observers write into these, so they must outlive the wait below.
    Outcome a, b, c;
    // The delays give the cancel calls time to arrive before any answer does.
    auto first = request("/slow/1500"), second = request("/slow/1500"), third = request("/slow/200");
    first->tag = second->tag = "group";
    third->tag = "other";
    observe(first, a);
    observe(second, b);
    observe(third, c);
    Error error;
    for (auto& r : { first, second, third })
        ASSERT_TRUE(session->enqueueRequest(r, &error));
    // A tag that no request has must cancel nothing; if it did, the third request would end with
    // an error.
    session->cancelAllRequestsWithTag("nobody");
    session->cancelAllRequestsWithTag("group");
    // Cancelled requests report back as well, so waiting for all three counts ends without a
    // timeout.
    ASSERT_TRUE(runMainUntil([&] { return a.calls && b.calls && c.calls; }));
    EXPECT_EQ(a.error->code(), platform::net::URLErrorCancelled);
    EXPECT_EQ(b.error->code(), platform::net::URLErrorCancelled);
    EXPECT_FALSE(c.error);
}

TEST_F(HTTPSessionManagerTest, CancelAllStopsADownloadAndLaterRequestsRun)
{
    Outcome download;
    auto slow = request("/slow/1500");
    slow->output = QVResponseOutput::outputToFileAtPath(temp / "slow.bin");
    observe(slow, download);
    Error error;
    ASSERT_TRUE(session->enqueueRequest(slow, &error));
    session->cancelAllRequests();
    ASSERT_TRUE(runMainUntil([&] { return download.calls > 0; }));
    EXPECT_EQ(download.error->code(), platform::net::URLErrorCancelled);
    // Cancelling everything ends the tasks in flight but leaves the session usable.
    auto after = run(request("/echo"));
    EXPECT_FALSE(after.error);
}

// Flattens the observer's calls into strings, so a test can compare a whole sequence at once. A
// failure is written with its code and, if a response came with it, a suffix: "fail -4" never
// reached a server, "fail -1011 with response" did.
struct Recorder final : QVNetworkSessionLoggingProtocol {
    std::vector<std::string> events;
    void networkSessionWillStartRequest(QVNetworkSession&, const QVRequest&) override { events.push_back("start"); }
    void networkSessionRequestDidFinishWithResponse(QVNetworkSession&, const QVRequest&, const QVHTTPResponse&) override
    {
        events.push_back("finish");
    }
    void networkSessionRequestDidFailWithResponseError(QVNetworkSession&, const QVRequest&, const QVHTTPResponse& response,
        const Error& error) override
    {
        events.push_back("fail " + std::to_string(error.code()) + (response ? " with response" : ""));
    }
};

TEST_F(HTTPSessionManagerTest, UnbuildableRequestFailsToEnqueueWithoutCallbacks)
{
    auto recorder = std::make_shared<Recorder>();
    session->setLogging(recorder);
    auto broken = QVRequest::create(); // no base URL
    Outcome outcome;
    observe(broken, outcome);
    Error error;
    EXPECT_FALSE(session->enqueueRequest(broken, &error));
    EXPECT_TRUE(error.matches(kQVServiceErrorDomain, -4));
    EXPECT_TRUE(error.value("request"));
    // Lets anything queued on the main thread run first; otherwise a late callback would go
    // unnoticed and the zero below would mean little.
    testing::support::drainMain();
    EXPECT_EQ(outcome.calls, 0);

    std::optional<Error> signalled;
    // The signal form reports the same error during subscription, since signalled is checked
    // without running the main queue.
    session->enqueueRequest(broken).subscribeError([&](const Error& e) { signalled = e; });
    ASSERT_TRUE(signalled);
    EXPECT_EQ(signalled->code(), -4);

    run(request("/echo"));
    // Each failed attempt is logged as a start and a failure without response, once for each form
    // of enqueueRequest; the last pair is the good request.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start", "fail -4", "start", "fail -4", "start", "finish" }));
}

TEST_F(HTTPSessionManagerTest, ServiceCookiesAreObservableAndRemovable)
{
    std::vector<std::size_t> counts;
    auto watching = session->httpCookiesSignal().subscribe([&](const std::vector<platform::net::HTTPCookie>& c) { counts.push_back(c.size()); });
    run(request("/cookies/set?a=1&b=2"));
    EXPECT_EQ(session->httpCookies().size(), 2u);
    // An answer without cookies cannot change them and is not announced; one with them is.
    auto announced = counts.size();
    run(request("/echo"));
    EXPECT_EQ(counts.size(), announced);
    run(request("/cookies/set?c=3"));
    ASSERT_EQ(counts.size(), announced + 1);
    EXPECT_EQ(counts.back(), 3u);
    session->removeSessionCookies();
    EXPECT_TRUE(session->httpCookies().empty());
    EXPECT_EQ(counts.front(), 0u);
    EXPECT_EQ(counts.back(), 0u);
    // Searched for and not indexed: the test leaves open how many announcements come before both
    // cookies are in.
    EXPECT_NE(std::find(counts.begin(), counts.end(), 2u), counts.end());
    // Ends the subscription while counts, which the callback appends to, still exists.
    watching.dispose();
}

// A request its caller lets go of at once still reaches the observer's finish or fail.
TEST_F(HTTPSessionManagerTest, AFireAndForgetRequestIsHeardToTheEnd)
{
    auto recorder = std::make_shared<Recorder>();
    session->setLogging(recorder);
    Error error;
    for (const char* endpoint : { "/echo", "/status/500" }) {
        // The test's only reference goes at the end of each pass, before the main queue has run,
        // so the session side must keep the request alive until the observer has heard the end.
        auto fired = request(endpoint);
        ASSERT_TRUE(session->enqueueRequest(fired, &error));
    }
    ASSERT_TRUE(runMainUntil([&] { return recorder->events.size() == 4; }));
    // The two requests run side by side and may end in either order; sorting makes the comparison
    // independent of it.
    std::sort(recorder->events.begin(), recorder->events.end());
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "fail -1011 with response", "finish", "start", "start" }));
}

// The answer of a request sent before the jar was emptied (a sign-out) sets none of its
// cookies; a request sent afterwards sets them as ever.
TEST_F(HTTPSessionManagerTest, AnAnswerOfAnEndedSessionSetsNoCookies)
{
    Outcome late;
    auto before = request("/cookies/set?sid=old");
    observe(before, late);
    Error error;
    ASSERT_TRUE(session->enqueueRequest(before, &error));
    // The completion runs on the main queue, which has not run yet.
    jar->deleteCookies();
    ASSERT_TRUE(runMainUntil([&] { return late.calls > 0; }));
    // Only the cookies are dropped. The request itself still succeeds for its caller.
    EXPECT_FALSE(late.error);
    EXPECT_TRUE(jar->cookies().empty());

    run(request("/cookies/set?sid=new"));
    ASSERT_EQ(jar->cookies().size(), 1u);
    EXPECT_EQ(jar->cookies().front().value, "new");
}

TEST(LoggableURL, DropsWhatMayCarrySecrets)
{
    // User, password, query and fragment go; scheme, host and path stay.
    EXPECT_EQ(qv_loggableURL("https://user:pw@kevra.com/a/b?token=1#f"), "https://kevra.com/a/b");
    EXPECT_EQ(qv_loggableURL("https://kevra.com/a"), "https://kevra.com/a");
}

} // namespace
