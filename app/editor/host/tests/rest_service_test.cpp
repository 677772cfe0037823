/*
 * Exercises the REST dispatcher: a service supplies a table of patterns and handlers, a path is
 * tried against the rows in order, and the first match's handler returns a signal with a response
 * or an error. On their way out errors are brought into the service domain, with the method and
 * path added. Most tests send a request through call() to a service with made-up routes. The
 * others check the literal text taken from patterns, the steps that build responses, and forwards
 * to another service or over HTTP.
 */
#include <app/editor/host/rest_service.h>

#include <testing/foundation/http_fixture.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <json/reader.h>

namespace {

using platform::reactive::Signal;
using testing::support::runMainUntil;

// A service whose routes a test gives.
class TestService final : public QVRESTService {
public:
    TestService(std::string name, std::vector<QVRESTDispatchTable::EntryDictionary> routes) : m_name(std::move(name)), m_routes(std::move(routes)) { }
    std::string serviceName() const override { return m_name; }
    int tablesMade = 0;

protected:
    // Counts its calls, so a test can tell that the base class keeps the table it was given.
    QVRESTDispatchTable makeDispatchTable() override
    {
        ++tablesMade;
        return QVRESTDispatchTable(m_routes);
    }

private:
    std::string m_name;
    std::vector<QVRESTDispatchTable::EntryDictionary> m_routes;
};

// Answers with the route's name and its variables, "name 1=… storageID=…".
QVRESTRequestHandler named(std::string name)
{
    return [name](const QVRESTRequest& request) {
        std::string text = name;
        for (const auto& [key, value] : request.pathVariables())
            text += " " + key + "=" + value;
        return Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData(text));
    };
}

QVRESTRequestHandler failing(Error error)
{
    return [error](const QVRESTRequest&) { return Signal<QVRESTResponse>::error(error); };
}

struct CallOutcome {
    std::optional<QVRESTResponse> response;
    std::optional<Error> error;
};

// Collects the result in a local that the callbacks write to by reference, and returns as soon as
// the subscription is made. It therefore suits only handlers that answer at once, as the ones in
// these tests do.
CallOutcome call(QVRESTService& service, const std::string& path, unsigned method = QVRequestMethodGET)
{
    CallOutcome outcome;
    QVRESTService::restServiceHandleRequest(service, method, path, { { "urlScheme", "https" } }, {}, {})
        .subscribe([&](const QVRESTResponse& r) { outcome.response = r; }, [&](const Error& e) { outcome.error = e; });
    return outcome;
}

// The order of the rows matters. The path api/v4/presentation/XY/z fits both of the first two
// patterns, and the api row wins because it comes first. The second pattern has no ^ and finds its
// text anywhere in a path, so it also takes presentation/AB12/ before the exact row below it is
// tried.
std::shared_ptr<TestService> presentations()
{
    return std::make_shared<TestService>("presentation_service",
        std::vector<QVRESTDispatchTable::EntryDictionary> {
            { { "^api/v[1234]/presentation/(.*)", named("api") } },
            { { "presentation/(?P<storageID>[A-Z0-9]+)/", named("presentation") } },
            { { "^presentation/AB12/$", named("exact") } },
            { { "^missing/(\\d+)$", failing(QVRESTServiceErrorCreate(QVRESTServiceErrorNotFound, { { kQVRESTServiceErrorKeyHint, std::string("7") } })) } },
            { { "^foreign$", failing(Error("SomeOtherDomain", 3)) } },
            { { "^refused$", failing(QVRESTServiceErrorCreate(QVRESTServiceErrorMethodNotAllowed, { { "method", std::int64_t(1) } })) } },
            { { "^chain$", [](const QVRESTRequest& request) {
                   // The steps run in order and pass their values on as std::any, beginning with
                   // the request: first the method is checked, then the body is taken, then a
                   // response is made of it. The last step has to yield a QVRESTResponse, or the
                   // cast in map throws.
                   return qv_appendChain(Signal<std::any>::just(std::any(request)),
                       { QVRESTRequest::assertMethod({ QVRequestMethodPOST }), QVRESTRequest::dataFromRequest(), QVRESTResponse::responseFromData() })
                       .map([](const std::any& value) { return std::any_cast<QVRESTResponse>(value); });
               } } },
        });
}

TEST(QVRESTService, TheFirstMatchingRouteWinsWithItsNumberedAndNamedVariables)
{
    auto service = presentations();
    // Leading slashes, one or several, are dropped before matching, so patterns that start with ^
    // still fit. A named group is reported twice, by number and by name: AB12 appears as 1 and as
    // storageID.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/presentation/AB12/", "presentation 1=AB12 storageID=AB12" },
        { "presentation/AB12/", "presentation 1=AB12 storageID=AB12" },
        { "//presentation/AB12/", "presentation 1=AB12 storageID=AB12" },
        { "/api/v4/presentation/XY/z", "api 1=XY/z" },
        { "mine/presentation/Q9/more", "presentation 1=Q9 storageID=Q9" },
    };
    for (const auto& [path, expected] : cases) {
        auto outcome = call(*service, path);
        ASSERT_TRUE(outcome.response) << path;
        EXPECT_EQ(outcome.response->data(), expected) << path;
    }
    EXPECT_EQ(service->tablesMade, 1) << "the table is built once";

    // A path that no row matches gives an empty handler, and the caller's dictionary keeps what it
    // had.
    QVRESTStringDictionary untouched { { "kept", "yes" } };
    EXPECT_FALSE(QVRESTService::restServiceRequestHandlerForPath(*service, "/nothing/here", &untouched));
    EXPECT_EQ(untouched, (QVRESTStringDictionary { { "kept", "yes" } }));
}

// The text a path must contain before a route's expression is run. It may be shorter than
// the truth, never longer: a wrong one would hide a route that matches.
TEST(QVRESTService, RequiredTextIsWhatEveryMatchContains)
{
    struct Case {
        const char* pattern;
        const char* required;
        const char* matching; // a path the pattern matches, which must contain the text
    };
    // Of the literal runs that every match must hold, the longest is kept, and the first one on a
    // tie. In ab?cdef the b is optional, which leaves a and cdef, so the result is cdef. In abc*de
    // the c may be absent, which leaves ab and de, so the result is ab. Lookaheads, character
    // classes and counted characters add nothing, while a plain group that must match is searched
    // like the rest.
    const Case cases[] = {
        { R"(^api/token/log/$)", "api/token/log/", "api/token/log/" },
        { R"(^(?:[^/]*\.)?search\.kevra\.com/.*)", "search.kevra.com/", "search.kevra.com/x" },
        { R"(^((?:[^/]*\.)?themes\.kevra\.com/theme/.*/delete/))", "themes.kevra.com/theme/", "a.themes.kevra.com/theme/t/delete/" },
        { R"(^(.*imgjsonpserver\.aspx.*))", "imgjsonpserver.aspx", "x/imgjsonpserver.aspx?" },
        { R"(^api/v[1234]/presentation/(.*))", "/presentation/", "api/v3/presentation/AB" },
        { R"(^ab?cdef)", "cdef", "acdef" },
        { R"(^abc*de)", "ab", "abde" },
        { R"(^x(abc)?yz)", "yz", "xyz" },
        { R"(^x(abc)*yz)", "yz", "xyz" },
        { R"(^(ab|cd)efg)", "efg", "cdefg" },
        { R"(^q(?:ab|cd)+)", "q", "qcdab" },
        { R"(^[a-z]+\d{2,}tail)", "tail", "ab12tail" },
        { R"(^a{2}bc)", "bc", "aabc" },
        { R"(^(?=look)lookahead)", "lookahead", "lookahead" },
        { R"(^[]x]yz)", "yz", "]yz" },
        { R"(^\.\-\/_)", ".-/_", ".-/_" },
        { R"(one|two)", "", "two" },
        { R"((?i)Case)", "", "case" },
        { R"(\Qa.b\E)", "", "a.b" },
        { R"(^(abc)", "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The result is empty for a top-level alternation, an inline (?i), a \Q...\E quote and an
        // unclosed group. Every path contains the empty text, so such a route is never hidden,
        // only not sped up.
        EXPECT_EQ(qv_requiredTextOfPattern(c.pattern), c.required);
        // The unclosed group does not compile as an expression, so there is no path to try it
        // with.
        if (!c.matching)
            continue;
        auto regex = platform::foundation::Regex::compile(c.pattern);
        ASSERT_TRUE(regex);
        ASSERT_TRUE(regex->firstMatch(c.matching)) << "the case's own path must match";
        EXPECT_NE(std::string_view(c.matching).find(c.required), std::string_view::npos);
    }
}

TEST(QVRESTService, ErrorsLeaveTheDispatcherInItsDomainWithMethodAndPath)
{
    auto service = presentations();
    struct Case {
        std::string path;
        unsigned method;
        long code;
        std::optional<std::string> hint;
        std::optional<long> nestedCode;
    };
    // No matching route gives -1, an error of another domain gives -5 with the original inside,
    // and the handlers' own -4 and -2 keep their codes.
    const Case cases[] = {
        { "/nothing/here", QVRequestMethodPUT, -1, std::nullopt, std::nullopt },
        { "missing/7", QVRequestMethodGET, -4, "7", std::nullopt },
        { "foreign", QVRequestMethodGET, -5, std::nullopt, 3 },
        { "refused", QVRequestMethodGET, -2, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = call(*service, c.path, c.method);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), kQVRESTServiceErrorDomain);
        EXPECT_EQ(outcome.error->code(), c.code);
        ASSERT_TRUE(outcome.error->stringValue("path"));
        // Matching ignores the leading slash of /nothing/here, but the error reports the path with
        // it.
        EXPECT_EQ(*outcome.error->stringValue("path"), c.path) << "as the caller passed it";
        ASSERT_TRUE(outcome.error->integerValue("method"));
        // The refused route's error already brings a method entry of its own, so its value is not
        // compared with the request's.
        if (c.code != -2) {
            EXPECT_EQ(*outcome.error->integerValue("method"), c.method);
        }
        if (c.hint) {
            EXPECT_EQ(*outcome.error->stringValue("hint"), *c.hint);
        }
        if (c.nestedCode) {
            ASSERT_TRUE(outcome.error->errorValue("nestedError"));
            EXPECT_EQ(outcome.error->errorValue("nestedError")->code(), *c.nestedCode);
        }
    }

    // A method refused inside a chain arrives wrapped: -5 around the chain's error, which holds the -2.
    auto chained = call(*service, "chain", QVRequestMethodGET);
    ASSERT_TRUE(chained.error);
    EXPECT_EQ(chained.error->code(), -5);
    auto nested = chained.error->errorValue("nestedError");
    ASSERT_TRUE(nested);
    bool foundRefusal = false;
    // Follows nestedError where there is one and the underlying error otherwise, down to the end.
    // The refusal may sit at any depth, so a change in the number of wrappers does not break the
    // test.
    for (auto e = nested; e; e = e->errorValue("nestedError") ? e->errorValue("nestedError") : e->underlyingError())
        foundRefusal = foundRefusal || e->matches(kQVRESTServiceErrorDomain, -2);
    EXPECT_TRUE(foundRefusal) << chained.error->description();
}

TEST(QVRESTService, AForwardFillsItsTemplateAndReportsTheForwardedCall)
{
    auto target = presentations();
    EXPECT_EQ(qv_pathFromTemplate("api/v2/presentation/$1", { { "1", "AB12/" } }), "api/v2/presentation/AB12/");
    EXPECT_EQ(qv_pathFromTemplate("token/storage/$1/$2/", { { "1", "a" }, { "2", "b" } }), "token/storage/a/b/");
    // All the digits after the dollar sign are read as one number: $12 is the variable 12, not $1
    // followed by a 2. A name needs braces.
    EXPECT_EQ(qv_pathFromTemplate("x/$1-$12/${storageID}", { { "1", "one" }, { "12", "twelve" }, { "storageID", "S" } }), "x/one-twelve/S");
    // An unknown number, a bare name, an open brace, $0 and empty braces each give no path at all,
    // instead of one with a gap in it.
    for (std::string broken : { "a/$3", "a/$x", "a/${open", "a/$0", "a/${}" })
        EXPECT_FALSE(qv_pathFromTemplate(broken, { { "1", "one" } })) << broken;

    auto front = std::make_shared<TestService>("front", std::vector<QVRESTDispatchTable::EntryDictionary> {
                                                            { { "^v4/(.*)", QVRESTServiceForward(target, "api/v2/presentation/$1") } },
                                                            { { "^gone/(.*)", QVRESTServiceForward(target, "nowhere/$1") } },
                                                            { { "^bad/(.*)", QVRESTServiceForward(target, "x/$2") } },
                                                        });
    // The slash is dropped and $1 becomes AB12/, so the target is asked for
    // api/v2/presentation/AB12/. Its api row matches and reports AB12/ as its own variable 1.
    auto forwarded = call(*front, "/v4/AB12/");
    ASSERT_TRUE(forwarded.response);
    EXPECT_EQ(forwarded.response->data(), "api 1=AB12/");

    auto gone = call(*front, "gone/z");
    ASSERT_TRUE(gone.error);
    // The target's error is already in the service domain, so the front service passes it on with
    // its code -1 and does not wrap it in a -5.
    EXPECT_EQ(gone.error->code(), -1);
    EXPECT_EQ(*gone.error->stringValue("path"), "nowhere/z") << "the forwarded call's path";

    auto bad = call(*front, "bad/z");
    ASSERT_TRUE(bad.error);
    // The pattern has one group but the template asks for $2. This shows up only when a request
    // comes, as a -5, and not when the forward is made.
    EXPECT_EQ(bad.error->code(), -5);
}

TEST(QVRESTResponse, FactoriesAndSteps)
{
    auto json = QVRESTResponse::emptyJSONResponse();
    EXPECT_EQ(json.data(), "{}");
    // Exactly the two braces, with no terminating zero counted in.
    EXPECT_EQ(json.data().size(), 2u);
    EXPECT_EQ(json.headers(), (QVRESTStringDictionary { { "Content-Type", "application/json" } }));
    EXPECT_EQ(json.statusCode(), 200);
    EXPECT_EQ(QVRESTResponse::emptyResponse(), QVRESTResponse("", std::nullopt, 200));

    std::optional<QVRESTResponse> made;
    // A step takes the previous value as std::any. Raw bytes and a string with the same text must
    // give equal responses.
    QVRESTResponse::jsonResponseFromData()(std::any(platform::foundation::Data { '[', ']' }))
        .subscribe([&](const std::any& value) { made = std::any_cast<QVRESTResponse>(value); });
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, QVRESTResponse::jsonResponseWithData("[]"));

    std::optional<Error> failure;
    // An empty std::any stands for a missing value. The step answers with an error, not a crash,
    // and the loop below looks through the nested errors for the -5 that carries the hint (null).
    QVRESTResponse::responseFromData()(std::any()).subscribe(nullptr, [&](const Error& e) { failure = e; });
    ASSERT_TRUE(failure);
    bool hinted = false;
    for (const Error* e = &*failure; e;) {
        if (e->matches(kQVRESTServiceErrorDomain, -5) && e->stringValue("hint") && *e->stringValue("hint") == "(null)")
            hinted = true;
        auto next = e->errorValue("nestedError");
        e = next ? next.get() : nullptr;
    }
    EXPECT_TRUE(hinted) << failure->description();

    // Two parts are given, but data() returns the first one only. Without any part it is empty, as
    // the next check shows.
    QVRESTRequest request(QVRequestMethodPOST, {}, {}, {}, { QVRequestBodyPart(1, "first"), QVRequestBodyPart(1, "second") });
    EXPECT_EQ(request.data(), "first");
    EXPECT_FALSE(QVRESTRequest(QVRequestMethodGET, {}, {}, {}, {}).data());
}

class RemoteForwardTest : public HTTPStackTest {
protected:
    // Sends one request through the real HTTP stack. The answer arrives on the main queue after
    // the call has returned, so the queue is pumped until an error or the completion sets ended.
    // The callbacks write to locals, so the method must not return before that.
    CallOutcome forward(const std::string& url, unsigned method = QVRequestMethodGET)
    {
        auto utils = QVHTTPRequestUtils::create(session);
        QVRESTRequest request(method, {}, { { "urlScheme", "https" } }, { { "content-type", "text/plain" }, { "X-Page", "1" } },
            { QVRequestBodyPart(1, "{\"a\":1}") });
        CallOutcome outcome;
        bool ended = false;
        qv_forwardRESTRequestToServiceURLWithMethod(*utils, request, *URL::parse(url), method)
            .subscribe([&](const QVRESTResponse& r) { outcome.response = r; }, [&](const Error& e) {
                outcome.error = e;
                ended = true;
            }, [&] { ended = true; });
        EXPECT_TRUE(runMainUntil([&] { return ended; }));
        return outcome;
    }
};

TEST_F(RemoteForwardTest, AnswersEveryOutcomeAsAResponse)
{
    auto echoed = forward(service->baseURL() + "/echo", QVRequestMethodPOST);
    ASSERT_TRUE(echoed.response);
    EXPECT_EQ(echoed.response->statusCode(), 200);
    Json::Value echo;
    ASSERT_TRUE(Json::Reader().parse(echoed.response->data(), echo));
    // The page sent text/plain but the server received application/json, so the forward sets the
    // content type itself. Other headers such as X-Page pass through, and a Referer is added.
    EXPECT_EQ(echo["headers"]["Content-Type"].asString(), "application/json");
    EXPECT_EQ(echo["headers"]["X-Page"].asString(), "1");
    EXPECT_FALSE(echo["headers"]["Referer"].asString().empty());
    EXPECT_EQ(echo["body"].asString(), "{\"a\":1}");

    // A 404 from the server is an answer and not an error: its status, headers and body reach the
    // caller as they are.
    auto missing = forward(service->baseURL() + "/status/404");
    ASSERT_TRUE(missing.response);
    EXPECT_FALSE(missing.error);
    EXPECT_EQ(missing.response->statusCode(), 404);
    EXPECT_EQ(missing.response->data(), "{\"status\":404}");
    EXPECT_TRUE(missing.response->headers());

    // Nothing is expected to listen on that port. The failed connection still comes back as a
    // response, with status 0, an empty body and no headers, so a caller has to look at the status
    // and cannot rely on the error callback.
    auto unreachable = forward("https://127.0.0.1:1/nothing");
    ASSERT_TRUE(unreachable.response);
    EXPECT_EQ(unreachable.response->statusCode(), 0);
    EXPECT_TRUE(unreachable.response->data().empty());
    EXPECT_FALSE(unreachable.response->headers());
}

} // namespace
