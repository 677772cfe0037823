/*
 * Sends page requests through the browser layer by way of the scripted backend and checks how the
 * layer answers them. Typically a test opens a loaded page with the fixture, installs a resource
 * function on the client, sends a ScriptedRequest through the page and compares the ScriptedAnswer
 * that comes back. openLoaded() overwrites the client's resource function, so a test must assign
 * its own afterwards. Answers and page changes arrive asynchronously, so tests wait with
 * answerOf() or runMainUntil() before they read the recorded state.
 */
#include "support/scripted_fixture.h"

#include <platform/browser/cef_origin_whitelist.h>

namespace {

using namespace browser_test;
using platform::browser::ScriptedAnswer;
using platform::browser::ScriptedRequest;
using testing::support::runMainUntil;
using Outcome = ScriptedAnswer::Outcome;

// Members not set here keep the defaults of ScriptedRequest, so callers adjust the method, body or
// frame flag on the returned copy before sending it.
ScriptedRequest get(const std::string& url, platform::browser::HeaderList headers = {})
{
    ScriptedRequest request;
    request.url = url;
    request.headers = std::move(headers);
    return request;
}

// Sets the main frame flag as well as the type, because the origin rule follows the flag:
// ThePageStaysOnItsOrigin clears only the flag, and a document from another site is then let
// through.
ScriptedRequest navigation(const std::string& url)
{
    ScriptedRequest request = get(url);
    request.resourceType = "Document";
    request.mainFrameNavigation = true;
    return request;
}

// Blocks until the exchange has its answer. A failed wait is recorded with EXPECT_TRUE because the
// fatal ASSERT form cannot be used in a function that returns a value; answer() is then still
// read, so later checks in the test may fail too.
ScriptedAnswer answerOf(const std::shared_ptr<platform::browser::ScriptedExchange>& exchange)
{
    EXPECT_TRUE(exchange->waitForAnswer());
    return exchange->answer();
}

bool wasRequested(TestClient& client, const std::string& url)
{
    for (auto& line : client.requested())
        if (line.find(url) != std::string::npos)
            return true;
    return false;
}

// A resource handler that misbehaves in one chosen way.
class FaultyResource final : public CefResourceHandler, public CefRefCounting {
public:
    // The first two faults act in ProcessRequest(), before there is a response head. The other
    // three let the request continue and act in GetResponseHeaders().
    enum class Fault { RefusesRequest, CancelsCallback, NoStatus, BadStatus, Redirects };
    explicit FaultyResource(Fault fault) : m_fault(fault) { }

    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        if (m_fault == Fault::RefusesRequest)
            return false;
        // Here the request is accepted with true and then ended through the callback, a different
        // route from the plain false above. The fault table expects both routes to end as
        // "Aborted".
        if (m_fault == Fault::CancelsCallback)
            callback->Cancel();
        else
            callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& length, CefString& redirect) override
    {
        // NoStatus gives 0, which the fault table expects to be read as 200. BadStatus gives 42,
        // which is outside the three-digit range of HTTP. Redirects gives 301 to go with the
        // target set below.
        response->SetStatus(m_fault == Fault::NoStatus ? 0 : m_fault == Fault::BadStatus ? 42 : 301);
        // Must equal the number of bytes that ReadResponse() copies.
        length = 2;
        if (m_fault == Fault::Redirects)
            redirect = "https://editor.example.com/moved";
    }
    bool ReadResponse(void* out, int wanted, int& read, CefRefPtr<CefCallback>) override
    {
        read = 0;
        // The body goes out in one piece, so a buffer below two bytes gets nothing. On the call
        // after the copy m_done is set, and false with read at 0 ends the body.
        if (m_done || wanted < 2)
            return false;
        std::memcpy(out, "ok", 2);
        read = 2;
        m_done = true;
        return true;
    }
    void Cancel() override { }

private:
    Fault m_fault;
    bool m_done = false;
};

// Sends no request of its own: the single exchange examined is the page load that openLoaded() has
// already waited for. The body and type come from serve(), and the one entry in navigationsAsked
// shows that the first load goes through OnBeforeBrowse exactly once.
TEST_F(ScriptedBrowserTest, TheFirstLoadIsAnsweredInProcessAndOnBeforeBrowseIsAsked)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto page = pageOf(browser);
    ASSERT_EQ(page->exchanges().size(), 1u);
    auto answer = page->exchanges()[0]->answer();
    EXPECT_EQ(answer.outcome, Outcome::Fulfilled);
    EXPECT_EQ(answer.body, "<title>Editor</title>");
    EXPECT_EQ(*answer.header("Content-Type"), "text/html");
    EXPECT_EQ(client->navigationsAsked, (std::vector<std::string> { kPageURL }));
}

TEST_F(ScriptedBrowserTest, AnAnswerCarriesTheHandlersHeadWithoutAStaleLength)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    client->resources = [](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> {
        // The body below has 14 bytes, so a length of 999 passed on to the page would contradict
        // it. The answer must drop this header while keeping X-Revision.
        CefResponse::HeaderMap headers { { "X-Revision", "7" }, { "Content-Length", "999" } };
        return new MemoryResource(201, "application/json", R"({"saved":true})", headers);
    };
    auto answer = answerOf(pageOf(browser)->request(get("https://storage_service/presentation/1/")));
    EXPECT_EQ(answer.outcome, Outcome::Fulfilled);
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.body, R"({"saved":true})");
    // The handler wrote "X-Revision"; finding it in lower case shows that header names are looked
    // up without regard to case.
    EXPECT_EQ(*answer.header("x-revision"), "7");
    EXPECT_EQ(*answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.header("Content-Length"), nullptr) << "the body is handed over whole, so its length is the browser's";
}

// The function from serve() returns null for a URL it does not list, and that null hands the
// request to the browser. TestClient logs a request before it looks for a handler, which is why
// the declined one still shows up in the log.
TEST_F(ScriptedBrowserTest, ARequestTheClientDeclinesIsLoadedByTheBrowser)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto answer = answerOf(pageOf(browser)->request(get("https://www.video.example.net/embed/1")));
    EXPECT_EQ(answer.outcome, Outcome::PassedThrough);
    EXPECT_TRUE(wasRequested(*client, "video.example.net"));
}

// One row of the fault table. Failed rows expect status 0 and a reason, fulfilled rows expect a
// status and no reason.
struct FaultCase {
    const char* name;
    FaultyResource::Fault fault;
    Outcome outcome;
    int status;
    const char* reason;
};

// Joins the browser fixture with the parameter interface, so each row of the table runs in its own
// freshly initialized browser process state.
class HandlerFaultTest : public ScriptedBrowserTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HandlerFaultTest, EndsTheRequestAsTheHandlerSays)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto fault = GetParam().fault;
    // A new handler is made for each request, since a FaultyResource can deliver its body only
    // once.
    client->resources = [fault](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> { return new FaultyResource(fault); };
    auto answer = answerOf(pageOf(browser)->request(get("https://storage_service/x")));
    EXPECT_EQ(answer.outcome, GetParam().outcome);
    EXPECT_EQ(answer.status, GetParam().status);
    EXPECT_EQ(answer.failReason, GetParam().reason);
}

// A missing status counts as 200, but an impossible one fails the request, with the reason
// "Failed" instead of the "Aborted" that refusal and cancelling give. A redirect is a fulfilled
// answer, not a failure. The final lambda turns the row's name into the test's name, so names must
// be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, HandlerFaultTest,
    ::testing::Values(FaultCase { "refused", FaultyResource::Fault::RefusesRequest, Outcome::Failed, 0, "Aborted" },
        FaultCase { "cancelled", FaultyResource::Fault::CancelsCallback, Outcome::Failed, 0, "Aborted" },
        FaultCase { "no_status_is_ok", FaultyResource::Fault::NoStatus, Outcome::Fulfilled, 200, "" },
        FaultCase { "impossible_status", FaultyResource::Fault::BadStatus, Outcome::Failed, 0, "Failed" },
        FaultCase { "redirect", FaultyResource::Fault::Redirects, Outcome::Fulfilled, 301, "" }),
    [](auto& info) { return std::string(info.param.name); });

// The target given through the redirect argument of GetResponseHeaders() must come out as a
// Location header. The handler has "ok" to offer as a body, yet the redirect answer is expected to
// carry none.
TEST_F(ScriptedBrowserTest, ARedirectNamesItsTarget)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    client->resources = [](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> {
        return new FaultyResource(FaultyResource::Fault::Redirects);
    };
    auto answer = answerOf(pageOf(browser)->request(get("https://storage_service/old")));
    EXPECT_EQ(*answer.header("Location"), "https://editor.example.com/moved");
    EXPECT_EQ(answer.body, "");
}

TEST_F(ScriptedBrowserTest, ASlowAnswerHoldsNoOtherRequest)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    CefRefPtr<MemoryResource> slow = new MemoryResource(200, "text/plain", "slow");
    // Has to come before the resource is reachable through the client, because ProcessRequest()
    // decides from this flag whether to continue at once or to store the callback.
    slow->hold();
    client->resources = [slow](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        if (request->GetURL().utf8().find("slow") != std::string::npos)
            return slow;
        return new MemoryResource(200, "text/plain", "fast");
    };
    auto page = pageOf(browser);
    auto slowExchange = page->request(get("https://storage_service/slow"));
    auto fastExchange = page->request(get("https://storage_service/fast"));
    EXPECT_EQ(answerOf(fastExchange).body, "fast");
    // Checked after the fast answer has arrived and before release(), so it shows that the second
    // request overtook the first while that one was still waiting.
    EXPECT_FALSE(slowExchange->answered());
    // Releases from a foreign thread, as a network service would; join() makes sure the callback
    // has been continued before the wait below starts.
    std::thread([slow] { slow->release(); }).join();
    EXPECT_EQ(answerOf(slowExchange).body, "slow");
}

TEST_F(ScriptedBrowserTest, ABodyReadInSmallAsynchronousChunksArrivesWhole)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    std::string body = "0123456789abcdefghij";
    client->resources = [body](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> {
        CefRefPtr<MemoryResource> resource = new MemoryResource(200, "application/octet-stream", body);
        // With chunks of 3 and a buffer at least that large, the 20 bytes need seven reads with
        // data, six of 3 bytes and one of 2. Between them lie six reads that report 0 bytes and
        // continue later from another thread. The layer must neither take such a read for the end
        // nor lose the order.
        resource->setChunk(3);
        return resource;
    };
    EXPECT_EQ(answerOf(pageOf(browser)->request(get("https://storage_service/file"))).body, body);
}

TEST_F(ScriptedBrowserTest, TheHandlerGetsTheBodyPartsInOrderAndCannotChangeTheRequest)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    CefRefPtr<CefRequest> seen;
    std::mutex lock;
    // Runs away from the test's own thread, so the request is stored under the lock and read back
    // under it below. The captures are references to locals, which works only while no request
    // outlives the test body.
    client->resources = [&](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        std::lock_guard guard(lock);
        seen = request;
        return new MemoryResource(200, "text/plain", "ok");
    };
    ScriptedRequest post = get("https://storage_service/upload", { { "Content-Type", "multipart/form-data; boundary=b" } });
    post.method = "POST";
    std::string large(5 << 20, 'z');
    // A part holds either bytes or a file path, and the unused member stays empty. The byte part
    // is 5 << 20, that is 5242880 bytes, so the test also covers a body of several megabytes.
    post.body = std::vector<ScriptedRequest::Part> { { large, {} }, { {}, "/home/user/photo.jpg" } };
    answerOf(pageOf(browser)->request(post));

    std::lock_guard guard(lock);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->GetMethod(), "POST");
    EXPECT_EQ(seen->GetHeaderByName("content-type"), "multipart/form-data; boundary=b");
    auto postData = seen->GetPostData();
    ASSERT_TRUE(postData);
    CefPostData::ElementVector elements;
    postData->GetElements(elements);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->GetType(), PDE_TYPE_BYTES);
    EXPECT_EQ(elements[0]->GetBytesCount(), large.size());
    EXPECT_EQ(elements[1]->GetType(), PDE_TYPE_FILE);
    EXPECT_EQ(elements[1]->GetFile(), "/home/user/photo.jpg");
    // The handler's view of the request is read-only: the two changes below are ignored without an
    // error, so the URL and the first element must read as they did before.
    EXPECT_TRUE(seen->IsReadOnly());
    seen->SetURL("https://elsewhere.example/");
    elements[0]->SetToEmpty();
    EXPECT_EQ(seen->GetURL(), "https://storage_service/upload");
    EXPECT_EQ(elements[0]->GetType(), PDE_TYPE_BYTES);
}

TEST_F(ScriptedBrowserTest, AGetHasNoPostData)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    CefRefPtr<MemoryResource> resource = new MemoryResource(200, "text/plain", "ok");
    client->resources = [resource](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> { return resource; };
    answerOf(pageOf(browser)->request(get("https://storage_service/x")));
    // Makes sure a request was captured at all; otherwise the next line would have no request to
    // ask for its post data.
    ASSERT_TRUE(resource->request());
    EXPECT_FALSE(resource->request()->GetPostData());
}

// Covers the three cases of the origin rule: a main frame navigation within the origin is served,
// one to another origin is aborted, and a frame inside the page may load another site.
TEST_F(ScriptedBrowserTest, ThePageStaysOnItsOrigin)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client, { { "https://editor.example.com/other.html", "<p>other</p>" } });
    auto page = pageOf(browser);

    auto sameOrigin = answerOf(page->request(navigation("https://editor.example.com/other.html")));
    EXPECT_EQ(sameOrigin.outcome, Outcome::Fulfilled);
    // The navigation was also put to OnBeforeBrowse, so staying on the origin does not bypass the
    // client's own say.
    EXPECT_EQ(client->navigationsAsked.back(), "https://editor.example.com/other.html");

    auto away = answerOf(page->request(navigation("https://phishing.example.net/login")));
    EXPECT_EQ(away.outcome, Outcome::Failed);
    EXPECT_EQ(away.failReason, "Aborted");
    EXPECT_FALSE(wasRequested(*client, "phishing")) << "a refused navigation never reaches the client";

    auto frame = navigation("https://video.example.net/embed");
    // Clearing the flag turns the request into a load in a subframe. serve() does not list the
    // URL, so the expected result is PassedThrough, not Fulfilled.
    frame.mainFrameNavigation = false;
    EXPECT_EQ(answerOf(page->request(frame)).outcome, Outcome::PassedThrough) << "frames inside the page may show other sites";
}

// The origin rule binds navigations that the page starts, not LoadURL() called by the application.
// After such a load the rule applies to the new origin.
TEST_F(ScriptedBrowserTest, TheApplicationMayTakeThePageElsewhere)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client, { { "https://other.example.org/start", "<p>start</p>" } });
    browser->GetMainFrame()->LoadURL("https://other.example.org/start");
    auto page = pageOf(browser);
    ASSERT_TRUE(runMainUntil([&] { return page->url() == "https://other.example.org/start"; }));
    EXPECT_EQ(page->exchanges().back()->answer().outcome, Outcome::Fulfilled);
    // kPageURL is still in the served map, so only the origin rule can be what refuses it here.
    auto back = answerOf(page->request(navigation(kPageURL)));
    EXPECT_EQ(back.failReason, "Aborted") << "the page's origin is now the new one";
}

TEST_F(ScriptedBrowserTest, OnBeforeBrowseCanCancelANavigation)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    // Set after openLoaded(), because the first load asks OnBeforeBrowse too and would be
    // cancelled. The URL below is on the page's own origin, so the refusal comes from the client
    // and not from the origin rule.
    client->cancelNavigations = true;
    auto answer = answerOf(pageOf(browser)->request(navigation("https://editor.example.com/next.html")));
    EXPECT_EQ(answer.outcome, Outcome::Failed);
    EXPECT_EQ(answer.failReason, "Aborted");
}

TEST_F(ScriptedBrowserTest, LoadStringShowsTheTextAtTheURLWithoutAskingTheClient)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    browser->GetMainFrame()->LoadString("<p>generated</p>", "https://editor.example.com/generated.html");
    auto page = pageOf(browser);
    ASSERT_TRUE(runMainUntil([&] { return page->url() == "https://editor.example.com/generated.html"; }));
    // The text arrives as an ordinary exchange, the newest one on the page, but the client's log
    // has no entry for it: the layer supplies the body itself, with a UTF-8 content type.
    auto answer = page->exchanges().back()->answer();
    EXPECT_EQ(answer.body, "<p>generated</p>");
    EXPECT_EQ(*answer.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(wasRequested(*client, "generated.html"));

    browser->GetMainFrame()->LoadString("<!DOCTYPE html><title>&nbsp;</title>", "");
    // Searching backwards from position 0 can match only at the start, so this waits for any URL
    // that begins with "data:".
    ASSERT_TRUE(runMainUntil([&] { return page->url().rfind("data:", 0) == 0; }));
    EXPECT_EQ(page->navigations().back(), "data:text/html;charset=utf-8;base64,PCFET0NUWVBFIGh0bWw+PHRpdGxlPiZuYnNwOzwvdGl0bGU+");
}

// An entry ties one source origin to one scheme and host. The test checks the preflight, a request
// that matches the entry, one from another origin and one to another host.
TEST_F(ScriptedBrowserTest, AllowListedOriginsGetTheirPreflightAndCorsHeaders)
{
    EXPECT_TRUE(CefAddCrossOriginWhitelistEntry(kPageOrigin, "https", "storage_service", false));
    // The same host with the http scheme is turned down, and the false result is how the caller
    // learns of it.
    EXPECT_FALSE(CefAddCrossOriginWhitelistEntry(kPageOrigin, "http", "storage_service", false));
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    client->resources = [](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> {
        return new MemoryResource(200, "application/json", "{}");
    };
    auto page = pageOf(browser);

    // These are the headers a browser sends ahead of a cross-origin POST with a custom header. The
    // answer is expected to be 204, with the origin and the requested header name repeated.
    auto preflight = get("https://storage_service/presentation/1/",
        { { "Origin", kPageOrigin }, { "Access-Control-Request-Method", "POST" }, { "Access-Control-Request-Headers", "x-csrftoken" } });
    preflight.method = "OPTIONS";
    auto preflightAnswer = answerOf(page->request(preflight));
    EXPECT_EQ(preflightAnswer.status, 204);
    EXPECT_EQ(*preflightAnswer.header("Access-Control-Allow-Origin"), kPageOrigin);
    EXPECT_EQ(*preflightAnswer.header("Access-Control-Allow-Headers"), "x-csrftoken");
    EXPECT_FALSE(wasRequested(*client, "OPTIONS")) << "the layer answers the preflight itself";

    auto listed = answerOf(page->request(get("https://storage_service/presentation/1/", { { "Origin", kPageOrigin } })));
    EXPECT_EQ(*listed.header("Access-Control-Allow-Origin"), kPageOrigin);
    // The client answers this request like the listed one; what must be absent is the header that
    // would let the foreign origin read the answer.
    auto unlisted = answerOf(page->request(get("https://storage_service/presentation/1/", { { "Origin", "https://evil.example" } })));
    EXPECT_EQ(unlisted.header("Access-Control-Allow-Origin"), nullptr);
    // Here the origin is the listed one but the host is not, so an entry for storage_service must
    // not extend to media_service.
    auto otherTarget = answerOf(page->request(get("https://media_service/x", { { "Origin", kPageOrigin } })));
    EXPECT_EQ(otherTarget.header("Access-Control-Allow-Origin"), nullptr);
}

TEST_F(ScriptedBrowserTest, ClosingTheBrowserCancelsItsPendingAnswersAndRefusesLaterRequests)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    CefRefPtr<MemoryResource> slow = new MemoryResource(200, "text/plain", "never");
    slow->hold();
    client->resources = [slow](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> { return slow; };
    auto page = pageOf(browser);
    auto pending = page->request(get("https://storage_service/slow"));
    // Waits until the handler has really received the request. Closing earlier could end the
    // request before any handler was involved, and cancelled() would then have nothing to show.
    ASSERT_TRUE(runMainUntil([&] { return slow->request() != nullptr; }));
    browser->GetHost()->CloseBrowser(true);
    auto answer = answerOf(pending);
    EXPECT_EQ(answer.failReason, "Aborted");
    EXPECT_TRUE(slow->cancelled());
    // The page object is shared and can still be used after the close. A request sent now gets its
    // own reason, "BlockedByClient", which sets it apart from the pending one that was aborted.
    EXPECT_EQ(answerOf(page->request(get("https://storage_service/late"))).failReason, "BlockedByClient");
}

} // namespace
