/*
 * Drives the canvas resource router through its public calls and checks where each URL ends up: a
 * file of the package, a generated script, a font, stored media, a service or the network. The
 * fixture writes a small package with a rule map to a temporary folder and hands the router
 * in-memory fakes for fonts, media and the storage service. Tests either ask for the bare rule of
 * a URL or send a whole request with ask(), which pumps the main queue until the answer ends. The
 * fakes record what they were asked, so tests can check the router's calls as well as its answers.
 */
#include <app/editor/host/canvas_resource_context.h>

#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/user_defaults.h>
#include <platform/reactive/subject.h>

#include <testing/foundation/http_fixture.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace {

namespace pf = platform::foundation;
using platform::reactive::Signal;
using testing::support::runMainUntil;

// Serves fonts from a folder on disk and fails with an error for a name that is not there, which
// is what makes the router try its fallback font.
class Fonts final : public QVFontSourceProtocol {
public:
    std::filesystem::path folder;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test on
    // the path.
    bool isFontURL(const URL& url) override { return url.path().rfind("/fonts/keg/", 0) == 0; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string& name) override
    {
        // Recorded before the file is looked for, so a name that fails shows up in the list too.
        asked.push_back(name);
        if (std::filesystem::exists(folder / name))
            return platform::reactive::Signal<std::filesystem::path>::just(folder / name);
        return platform::reactive::Signal<std::filesystem::path>::error(Error("Fonts", 1));
    }
    std::vector<std::string> asked;
};

// Keeps media in a map keyed by the whole absolute URL, so a test's key must equal the requested
// URL to the letter, scheme included.
class Media final : public QVMediaStorageUtilsProtocol {
public:
    std::map<std::string, std::filesystem::path> stored;
    bool mediaExistsForURL(const URL& url) override { return stored.count(url.absoluteString()) > 0; }
    std::optional<URL> fileURLForMediaWithURL(const URL& url) override
    {
        auto found = stored.find(url.absoluteString());
        if (found == stored.end())
            return std::nullopt;
        return URL::fileURL(found->second);
    }
    bool persistMediaContentsForURL(const pf::Data&, const URL&) override { return false; }
};

// Answers what a test sets for every path.
class Storage final : public QVRESTService {
public:
    std::string serviceName() const override { return "storage_service"; }
    // Has to be set before a request reaches the service: calling an empty std::function throws.
    std::function<Signal<QVRESTResponse>(const QVRESTRequest&)> answer;
    // One entry for each call, in order: the path the dispatcher saw, then the parameters.
    std::vector<std::pair<std::string, QVRESTStringDictionary>> calls;

protected:
    QVRESTDispatchTable makeDispatchTable() override
    {
        // The single pattern takes any path, and its group 1 is that whole path. The call is
        // recorded before the answer is made, so it counts even when the answer is an error or
        // stays pending.
        return QVRESTDispatchTable({ { { "(.*)", [this](const QVRESTRequest& request) {
                                          calls.emplace_back(request.pathVariables().at("1"), request.parameters());
                                          return answer(request);
                                      } } } });
    }
};

// Builds a fresh package, rule map and router for each test. A test that needs other rules or
// hosts builds another router from the same fakes.
class RouterTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        // Has to run first, because the temporary folder and the HTTP session used below come from
        // the base fixture.
        HTTPStackTest::SetUp();
        package = temp / "editor.bundle";
        std::filesystem::create_directories(package / "assets");
        ASSERT_TRUE(pf::writeFileAtomically(package / "assets" / "editor.js", std::string_view("var editor = 1;")));
        // Lies beside the package, exactly where the rule target "../secret.txt" leads from the
        // package folder. Since the file really exists, a 404 for that rule cannot come from a
        // missing file.
        ASSERT_TRUE(pf::writeFileAtomically(temp / "secret.txt", std::string_view("secret")));
        std::filesystem::create_directories(temp / "fonts");
        ASSERT_TRUE(pf::writeFileAtomically(temp / "fonts" / kQVFontManagerFallbackFontFileName, std::string_view("ARIMO")));
        fonts->folder = temp / "fonts";
        // The order of the rule sets matters: environment.js fits the first set and also the
        // second set's (\w+)\.js, so the two have to stay apart in this order. Targets starting
        // with # name a generated script, those starting with @ a service, and the others a path
        // in the package.
        pf::PropertyArray rulesets {
            pf::PropertyDictionary { { "//{WEB}/k/edit/environment\\.js", "#environment" } },
            pf::PropertyDictionary { { "//{WEB}/k/edit/(\\w+)\\.js", "assets/$1.js" }, { "//{WEB}/up/(.*)", "../secret.txt" }, { "//{WEB}/gone/(\\w+)", "assets/$1.png" },
                { "//{STORAGE}/presentation/(\\w+)/", "@storage_service/presentation/$1/?x=1" }, { "//{WEB}/two/(\\w+)", "assets/$2" },
                { "//{WEB}/sidebar\\.js", "#sidebari18n" }, { "//{WEB}/other\\.js", "#unknown" } },
            pf::PropertyDictionary { { "//127\\.0\\.0\\.1:\\d+/(.*)", "@missing_service/$1" } },
        };
        ASSERT_TRUE(pf::writePropertyList(pf::PropertyDictionary { { "Rulesets", rulesets } }, package / "ResourceMap.plist"));
        // These values replace {WEB} and {STORAGE} in the patterns. The dots of a host must match
        // as plain dots there, which a test below checks with webxkevra.invalid.
        hosts.tokens = { { "WEB", "web.kevra.invalid" }, { "STORAGE", "storage.kevra.invalid" } };
        hosts.webHost = "web.kevra.invalid";
        hosts.videoSiteDomain = "videos.invalid";
        hosts.videoDeliveryDomain = "delivery.invalid";
        hosts.passThroughHosts = { "127.0.0.1" };
        router = std::make_shared<QVCanvasResourceContext>(package, fonts, QVHTTPRequestUtils::create(session), media,
            pf::PropertyDictionary {}, QVCanvasResourceContext::RESTServices { { "storage_service", storage } }, hosts);
    }

    // The starting values tell the outcomes apart: status -1 means that no value arrived, 0 that a
    // value came without a response head, and failed that the signal ended with an error.
    struct Answer {
        long status = -1;
        std::string body;
        platform::net::HeaderFields headers;
        bool failed = false;
    };

    // Turns the asynchronous answer into a plain return value. If several values arrived, the last
    // one would be returned, and a request that never ends fails the expectation on the wait.
    Answer ask(const std::string& url, std::map<std::string, std::string> headers = {}, const std::string& method = "GET")
    {
        Answer answer;
        bool ended = false;
        router->cefClientHttpURLResponseAndDataForRequestWithMethod(*client, method, *URL::parse(url), [headers] { return headers; },
                  [] { return std::optional<std::vector<QVRequestBodyPart>>(); })
            .subscribe([&](const QVHTTPAnswer& a) {
                answer.status = a.first ? a.first->statusCode : 0;
                answer.headers = a.first ? a.first->headerFields : platform::net::HeaderFields {};
                answer.body = a.second;
            },
                [&](const Error&) {
                    answer.failed = true;
                    ended = true;
                },
                [&] { ended = true; });
        // The callbacks write to local variables by reference, so the wait for the end has to come
        // before the return.
        EXPECT_TRUE(runMainUntil([&] { return ended; }));
        return answer;
    }

    std::filesystem::path package;
    std::shared_ptr<Fonts> fonts = std::make_shared<Fonts>();
    std::shared_ptr<Media> media = std::make_shared<Media>();
    std::shared_ptr<Storage> storage = std::make_shared<Storage>();
    std::shared_ptr<QVCEFClient> client = QVCEFClient::create();
    QVCanvasHosts hosts;
    std::shared_ptr<QVCanvasResourceContext> router;
};

TEST_F(RouterTest, TakesOverEverythingButTheBrowsersOwnRequests)
{
    // The video hosts are subdomains of the configured domains, so the check has to accept more
    // than an exact host. The two livekevra URLs differ in their last part alone: authenticate is
    // left to the browser while its neighbour is taken over.
    const std::vector<std::pair<std::string, bool>> cases {
        { "blob:https://web.kevra.invalid/1234", false },
        { "https://www.videos.invalid/watch", false },
        { "https://r1.delivery.invalid/v.mp4", false },
        { "https://web.kevra.invalid/api/v2/livekevra/authenticate", false },
        { "https://web.kevra.invalid/api/v2/livekevra/other", true },
        { "https://storage.kevra.invalid/presentation/AB12/", true },
    };
    for (const auto& [url, taken] : cases)
        EXPECT_EQ(router->cefClientShouldOverrideResourceHandlerForRequestURL(*client, *URL::parse(url)), taken) << url;
}

// Rules are passed over without their regex when a URL lacks the pattern's literal head;
// what that head is must never hide a match: an optional last character, escapes,
// alternations and anchors.
TEST_F(RouterTest, ARuleMatchesWhateverItsLiteralHeadLooksLike)
{
    // A package of its own keeps the fixture's rules out, so a match can come only from the six
    // patterns below.
    auto other = temp / "other.bundle";
    std::filesystem::create_directories(other);
    pf::PropertyArray rulesets { pf::PropertyDictionary {
        { "//{WEB}/files?/(\\w+)", "optional" },
        { "//{WEB}/a\\+b/(\\w+)", "escaped" },
        { "//{WEB}/stop|//{WEB}/go/(\\w+)", "either" },
        { "^//{WEB}/anchored/(\\w+)", "anchored" },
        { "kind=(\\w+)$", "query" },
        { "//{WEB}/x{2}/(\\w+)", "repeated" },
    } };
    ASSERT_TRUE(pf::writePropertyList(pf::PropertyDictionary { { "Rulesets", rulesets } }, other / "ResourceMap.plist"));
    auto routed = std::make_shared<QVCanvasResourceContext>(other, fonts, QVHTTPRequestUtils::create(session), media,
        pf::PropertyDictionary {}, QVCanvasResourceContext::RESTServices {}, hosts);
    // Each URL tests one way of cutting the literal head wrongly. In files?/ the s is optional, so
    // a head of "files" would hide /file/a. In a\+b the plus is literal: /a+b/c matches, while
    // /ab/c, which an unescaped a+b would accept, does not. In x{2} the x must come twice, so
    // /xx/y matches and /x/y does not. The alternation has no head common to both branches beyond
    // the host, and kind= matches in the middle of a URL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "https://web.kevra.invalid/file/a", "optional" },
        { "https://web.kevra.invalid/files/a", "optional" },
        { "https://web.kevra.invalid/a+b/c", "escaped" },
        { "https://web.kevra.invalid/ab/c", std::nullopt },
        { "https://web.kevra.invalid/go/x", "either" },
        { "https://web.kevra.invalid/anchored/x", "anchored" },
        { "https://web.kevra.invalid/p?kind=deck", "query" },
        { "https://web.kevra.invalid/xx/y", "repeated" },
        { "https://web.kevra.invalid/x/y", std::nullopt },
    };
    for (const auto& [url, rule] : cases)
        EXPECT_EQ(routed->ruleForRemoteURL(*URL::parse(url)), rule) << url;
}

TEST_F(RouterTest, FindsRulesInOrderAndFillsTheirGroups)
{
    // Group 1 takes "main", which replaces $1 in assets/$1.js.
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid/k/edit/main.js")), "assets/main.js");
    // The patterns begin at the two slashes, so http and https find the same rule. Without the
    // order of the sets this URL would give assets/environment.js.
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("http://web.kevra.invalid/k/edit/environment.js")), "#environment")
        << "the first rule set wins";
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid/two/x")), "assets/$2") << "$2 without a second group";
    EXPECT_FALSE(router->ruleForRemoteURL(*URL::parse("https://webxkevra.invalid/k/edit/main.js"))) << "dots in hosts are literal";

    auto environment = ask("https://web.kevra.invalid/k/edit/environment.js");
    // The fixture passes an empty dictionary as the page's environment, hence the empty braces.
    EXPECT_EQ(environment.body, "var cefEnvironment = {}");
    EXPECT_EQ(environment.headers.value("Content-Type"), "text/javascript");
    // Finding the text at position 0 tests the beginning of the script; what follows it is left
    // open.
    EXPECT_EQ(ask("https://web.kevra.invalid/sidebar.js").body.rfind("var sidebari18n = {};\n", 0), 0u);

    auto file = ask("https://web.kevra.invalid/k/edit/editor.js");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "var editor = 1;");
    EXPECT_EQ(file.headers.value("Content-Type"), "text/javascript");

    EXPECT_EQ(ask("https://web.kevra.invalid/up/x").status, 404) << "a rule may not leave the package";
    EXPECT_EQ(ask("https://web.kevra.invalid/gone/nothing").status, 404);
    // The same URL answered 200 to a GET above, so the 405 is due to the method alone.
    EXPECT_EQ(ask("https://web.kevra.invalid/k/edit/editor.js", {}, "BREW").status, 405);
}

TEST_F(RouterTest, ServesFontsWithTheFallbackAndStoredMediaByRange)
{
    // The font folder holds nothing but the fallback file. The first lookup fails, the router asks
    // again with the fallback name, and the order of both lookups is checked below.
    auto font = ask("https://cdn.kevra.invalid/fonts/keg/Missing.keg");
    EXPECT_EQ(font.body, "ARIMO");
    EXPECT_EQ(fonts->asked, (std::vector<std::string> { "Missing.keg", kQVFontManagerFallbackFontFileName }));

    // The bytes run through the alphabet, so a range cut one byte off would show: byte 99 is 'v'
    // and byte 100 is 'w'.
    std::string bytes(300, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(pf::writeFileAtomically(temp / "stored.png", std::string_view(bytes)));
    media->stored["https://media.kevra.invalid/i/1.png"] = temp / "stored.png";
    // An open range runs to the last byte: from 100 to 299 of 300, which makes 200 bytes.
    auto ranged = ask("https://media.kevra.invalid/i/1.png", { { "Range", "bytes=100-" } });
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.headers.value("Content-Range"), "bytes 100-299/300");
    EXPECT_EQ(ranged.body, bytes.substr(100));
}

TEST_F(RouterTest, ServiceCallsKeepTheirStatusAndAnswerAnEmptyEndWith400)
{
    storage->answer = [](const QVRESTRequest&) {
        return Signal<QVRESTResponse>::just(QVRESTResponse("not here", QVRESTStringDictionary { { "X-Service", "1" } }, 404));
    };
    auto missing = ask("https://storage.kevra.invalid/presentation/AB12/");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_EQ(missing.headers.value("X-Service"), "1");
    // Stops the test here if there was no call, because the next lines read element 0.
    ASSERT_EQ(storage->calls.size(), 1u);
    // The dispatcher matches the path without its leading "/".
    EXPECT_EQ(storage->calls[0].first, "presentation/AB12/");
    // The rule's target ends in ?x=1, which arrives as a parameter instead of as part of the path.
    // The router adds the scheme of the page's URL as urlScheme.
    EXPECT_EQ(storage->calls[0].second, (QVRESTStringDictionary { { "x", "1" }, { "urlScheme", "https://" } }));

    storage->answer = [](const QVRESTRequest&) { return Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData("0123456789")); };
    // Both ends of a byte range are included, so 2-4 is three bytes. The fake ignores the header
    // and returns all ten, so the cut is made on the router's side.
    auto ranged = ask("https://storage.kevra.invalid/presentation/AB12/", { { "Range", "bytes=2-4" } });
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, "234");

    // A signal that completes without a value leaves nothing to answer with, and the page gets a
    // 400 instead of waiting or failing.
    storage->answer = [](const QVRESTRequest&) { return Signal<QVRESTResponse>::empty(); };
    EXPECT_EQ(ask("https://storage.kevra.invalid/presentation/AB12/").status, 400);

    // An error is not turned into a status: it reaches the page's signal as an error.
    storage->answer = [](const QVRESTRequest&) { return Signal<QVRESTResponse>::error(Error("test", -9)); };
    EXPECT_TRUE(ask("https://storage.kevra.invalid/presentation/AB12/").failed);
}

TEST_F(RouterTest, AWholeServiceAnswerTakesTheRangeStepsHeadUnderTheServicesOwnFields)
{
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // One service answer, the request headers sent for it, and the head the page must get. Fields
    // without a value mean that the service gave no headers at all, in which case the type falls
    // back to application/octet-stream.
    struct Case {
        long status;
        std::optional<QVRESTStringDictionary> fields;
        std::map<std::string, std::string> request;
        long pageStatus;
        Fields pageFields;
    };
    // The page's fields start with the router's own, and a service field removes one of the same
    // name, compared without case, and goes to the end: content-type displaces Content-Type and
    // follows Content-Length. Accept-Ranges is added for 200 and 201 but not for 404 or 503, and
    // the 503 also stays whole although one byte was asked for. A range in another unit,
    // lines=1-2, is ignored. The service's CONTENT-LENGTH of 7 stands although the body has 2
    // bytes.
    const std::vector<Case> cases {
        { 200, QVRESTStringDictionary { { "content-type", "application/json" } }, {}, 200,
            Fields { { "Accept-Ranges", "bytes" }, { "Content-Length", "2" }, { "content-type", "application/json" } } },
        { 201, std::nullopt, {}, 201, Fields { { "Accept-Ranges", "bytes" }, { "Content-Type", "application/octet-stream" }, { "Content-Length", "2" } } },
        { 200, std::nullopt, { { "Range", "lines=1-2" } }, 200,
            Fields { { "Accept-Ranges", "bytes" }, { "Content-Type", "application/octet-stream" }, { "Content-Length", "2" } } },
        { 503, QVRESTStringDictionary { { "Retry-After", "5" } }, { { "Range", "bytes=0-0" } }, 503,
            Fields { { "Content-Type", "application/octet-stream" }, { "Content-Length", "2" }, { "Retry-After", "5" } } },
        // Two service fields of one name: the later in the service's order is the one left.
        { 200, QVRESTStringDictionary { { "CONTENT-LENGTH", "7" }, { "Content-Type", "a/b" }, { "X-Tag", "t" }, { "content-type", "c/d" } }, {}, 200,
            Fields { { "Accept-Ranges", "bytes" }, { "CONTENT-LENGTH", "7" }, { "X-Tag", "t" }, { "content-type", "c/d" } } },
        { 404, QVRESTStringDictionary { { "accept-ranges", "none" }, { "Content-Type", "text/plain" } }, {}, 404,
            Fields { { "Content-Length", "2" }, { "Content-Type", "text/plain" }, { "accept-ranges", "none" } } },
    };
    for (const auto& c : cases) {
        // Capturing the case by reference is enough, since ask() waits for the answer within the
        // same turn of the loop.
        storage->answer = [&c](const QVRESTRequest&) { return Signal<QVRESTResponse>::just(QVRESTResponse("{}", c.fields, c.status)); };
        auto answer = ask("https://storage.kevra.invalid/presentation/AB12/", c.request);
        EXPECT_EQ(answer.status, c.pageStatus) << c.status;
        // Compares a list of pairs, so the order and the spelling of the names count as well as
        // the values.
        EXPECT_EQ(answer.headers.all(), c.pageFields) << c.status;
        EXPECT_EQ(answer.body, "{}") << c.status;
    }
}

TEST_F(RouterTest, AServiceAnswerAfterThePageLetGoReachesNothing)
{
    // The subject lets the test choose when the service answers, here after the page has let go.
    auto pending = platform::reactive::Subject<QVRESTResponse>::create();
    storage->answer = [pending](const QVRESTRequest&) { return pending->signal(); };
    int events = 0;
    // Values, errors and completion raise the same counter, so even a bare completion after the
    // dispose would be noticed.
    auto subscription = router
                            ->cefClientHttpURLResponseAndDataForRequestWithMethod(*client, "GET",
                                *URL::parse("https://storage.kevra.invalid/presentation/AB12/"),
                                [] { return std::map<std::string, std::string> {}; }, [] { return std::optional<std::vector<QVRequestBodyPart>>(); })
                            .subscribe([&](const QVHTTPAnswer&) { ++events; }, [&](const Error&) { ++events; }, [&] { ++events; });
    subscription.dispose();
    pending->sendNext(QVRESTResponse::responseWithData("late"));
    pending->sendCompleted();
    EXPECT_EQ(events, 0);
}

TEST_F(RouterTest, ResolvedRulesStayRightForRepeatedAndManyURLs)
{
    // More URLs than the router keeps resolved, each asked twice, with and without a match.
    for (int i = 0; i < 1500; ++i) {
        // Each name gives four different URLs, two schemes with a matching and a missing path, so
        // 1500 names make 6000 lookups.
        auto name = "f" + std::to_string(i);
        for (const char* scheme : { "https://", "http://" }) {
            EXPECT_EQ(router->ruleForRemoteURL(*URL::parse(scheme + std::string("web.kevra.invalid/k/edit/") + name + ".js")), "assets/" + name + ".js");
            // Without edit/ in the path no rule fits. A kept miss must stay a miss and must not be
            // confused with the match of the same name above.
            EXPECT_FALSE(router->ruleForRemoteURL(*URL::parse(scheme + std::string("web.kevra.invalid/k/") + name + ".js")));
        }
    }
    // Asked after the many others, this still has to find the first rule set and not the general
    // .js rule.
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid/k/edit/environment.js")), "#environment");
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://storage.kevra.invalid/presentation/AB12/")), "@storage_service/presentation/AB12/?x=1");
    // Too long to keep: searched again each time, with the same answer.
    const std::string longName(5000, 'n');
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid/k/edit/" + longName + ".js")), "assets/" + longName + ".js");
}

TEST_F(RouterTest, PassesThroughOnlyToTheAllowedHosts)
{
    // No service of that name: the request goes to the network, here the local service.
    auto passed = ask(service->baseURL() + "/echo");
    EXPECT_EQ(passed.status, 200);
    EXPECT_NE(passed.body.find("\"path\":\"/echo\""), std::string::npos);
    EXPECT_EQ(ask("https://web.kevra.invalid/other.js").status, 403) << "an unknown generated name passes through, but not to this host";
    // No rule fits this host and it is not in the pass-through list, so the answer is 403 without
    // a network request.
    EXPECT_EQ(ask("https://elsewhere.invalid/x").status, 403);
}

TEST_F(RouterTest, AServiceCallCutOffWhenTheRouterGoesCompletesWithoutAValue)
{
    auto pending = platform::reactive::Subject<QVRESTResponse>::create();
    storage->answer = [pending](const QVRESTRequest&) { return pending->signal(); };
    std::vector<QVHTTPAnswer> values;
    bool completed = false, failed = false;
    auto call = router->cefClientHttpURLResponseAndDataForRequestWithMethod(*client, "GET",
        *URL::parse("https://storage.kevra.invalid/presentation/AB12/"), [] { return std::map<std::string, std::string> {}; },
        [] { return std::optional<std::vector<QVRequestBodyPart>>(); });
    auto subscription = call.subscribe([&](const QVHTTPAnswer& answer) { values.push_back(answer); }, [&](const Error&) { failed = true; },
        [&] { completed = true; });
    // Makes sure that the call is waiting in the service before the router goes; otherwise the
    // rest would prove nothing about a call being cut off.
    ASSERT_EQ(storage->calls.size(), 1u);
    // Unlike in the test with dispose(), the page is still subscribed here. It must be given an
    // end, or it would wait forever, but that end must carry no value.
    router.reset();
    pending->sendNext(QVRESTResponse::responseWithData("late"));
    pending->sendCompleted();
    EXPECT_TRUE(runMainUntil([&] { return completed || failed; }));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(values.empty()) << "neither the late answer nor the 400 of an empty end";
}

// The application's own editor package, with the hosts of the settings pointed elsewhere.
TEST_F(RouterTest, TheEditorPackageRoutesItsPageScriptsAndServices)
{
    auto defaults = pf::UserDefaults::create(temp / "defaults.json");
    // The setting carries a scheme and a port. webHost drops both, while the WEB token keeps the
    // port, so the patterns match this port alone.
    defaults->setObjectForKey(pf::PropertyValue(std::string("https://web.kevra.invalid:8443")), "kevraComHost");
    defaults->setObjectForKey(pf::PropertyValue(std::string("cdn.kevra.invalid")), "editorAssetCDNHost");
    auto configured = QVCanvasHosts::fromDefaults(*defaults);
    EXPECT_EQ(configured.webHost, "web.kevra.invalid");
    EXPECT_EQ(configured.tokens.at("WEB"), "web.kevra.invalid:8443");
    EXPECT_EQ(configured.tokens.at("CDN"), "cdn.kevra.invalid");
    // Not set in these defaults, so this is the built-in value.
    EXPECT_EQ(configured.videoSiteDomain, "youtube.com");
    for (const auto* host : { "web.kevra.invalid", "cdn.kevra.invalid", "media-cdn.kevra.com" })
        EXPECT_NE(std::find(configured.passThroughHosts.begin(), configured.passThroughHosts.end(), host), configured.passThroughHosts.end())
            << host;
    // A list given in the settings replaces the built-in one as a whole and is not added to it.
    // The configured hosts were made before this and keep the longer list for the router below.
    defaults->setObjectForKey(pf::PropertyValue(pf::PropertyArray { std::string("127.0.0.1") }), "editorPassThroughHosts");
    EXPECT_EQ(QVCanvasHosts::fromDefaults(*defaults).passThroughHosts, std::vector<std::string> { "127.0.0.1" });

    // The package comes from the source tree, so a change to its own rule map can break the
    // expectations below.
    const std::filesystem::path editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
    router = std::make_shared<QVCanvasResourceContext>(editorPackage, fonts, QVHTTPRequestUtils::create(session), media,
        pf::PropertyDictionary { { "kevra_id", std::string("AB12") } }, QVCanvasResourceContext::RESTServices { { "storage_service", storage } },
        configured);
    const std::string edit = "https://web.kevra.invalid:8443/AB12/edit/";
    auto page = ask(edit + "dezavuradez.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.value("Content-Type"), "text/html");
    EXPECT_NE(page.body.find("cefEnvironment.js"), std::string::npos);
    // The dictionary given to the router above is written into the script as JSON.
    EXPECT_EQ(ask(edit + "cefEnvironment.js").body, "var cefEnvironment = {\"kevra_id\":\"AB12\"}");
    EXPECT_EQ(ask(edit + "editor.js").status, 200);
    EXPECT_FALSE(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid/AB12/edit/dezavuradez.html"))) << "another port";

    storage->answer = [](const QVRESTRequest&) { return Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData("{}")); };
    // The host of this URL is the service's own name, and the service receives the path after it.
    EXPECT_EQ(ask("https://storage_service/load/AB12").body, "{}");
    ASSERT_EQ(storage->calls.size(), 1u);
    EXPECT_EQ(storage->calls[0].first, "load/AB12");
    // A service's name further on in the URL does not pick that service.
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://web.kevra.invalid:8443/x?next=//storage_service/load/AB12")),
        "@smartrouter_service/x?next=//storage_service/load/AB12");
    // No service of the test token's name runs: the smart router answers its calls.
    EXPECT_EQ(router->ruleForRemoteURL(*URL::parse("https://abtest_service/init/")), "@smartrouter_service/abtest_service/init/");
    // API calls on the web host go to the smart router, template assets on any host to the base
    // router; the services tokens name by their own host are reached directly.
    const std::pair<const char*, std::optional<std::string>> routed[] = {
        { "https://web.kevra.invalid:8443/api/v3/presentation/AB12/", "@smartrouter_service/api/v3/presentation/AB12/" },
        { "https://web.kevra.invalid:8443/api/styles/v2/?lang=en", "@smartrouter_service/api/styles/v2/?lang=en" },
        { "https://cdn.kevra.invalid/kevratemplates/templateadmin-symbol/list-en.json",
            "@base_router_service/cdn.kevra.invalid/kevratemplates/templateadmin-symbol/list-en.json" },
        { "https://media_service/api/v1/job/", "@media_service/api/v1/job/" },
        { "https://log_service/log/", "@log_service/log/" },
        { "https://usersettings_service/api/usersettings/", std::nullopt },
        { "https://cdn.kevra.invalid/photos/p.jpg", std::nullopt },
    };
    for (const auto& [url, rule] : routed)
        EXPECT_EQ(router->ruleForRemoteURL(*URL::parse(url)), rule) << url;
}

} // namespace
