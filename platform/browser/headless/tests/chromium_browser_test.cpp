/*
 * Runs a real browser process through the CEF interfaces and checks what reaches the client and
 * the page. The fixture starts CEF before each test and shuts it down afterwards. Most tests give
 * a TestClient a resources function that answers requests in process, open a page, and pump the
 * main queue until the page reports through its binding or a script result arrives. What the
 * resources functions record for a test is shared under a mutex.
 */
#include "support/test_client.h"

#include <platform/browser/browser_error.h>
#include <platform/browser/cef_app.h>
#include <platform/browser/cef_browser.h>
#include <platform/browser/cef_origin_whitelist.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sstream>

namespace {

using browser_test::MemoryResource;
using browser_test::TestClient;
using platform::dispatch::seconds;
using testing::support::runMainUntil;

// Every page lives on hosts that do not exist: whatever loads was answered in process.
constexpr const char* kEditorOrigin = "https://editor.kevra.invalid";
const std::string kEditorURL = std::string(kEditorOrigin) + "/page.html";

using Pages = std::map<std::string, std::string>;

// Looks pages up by exact URL. An unlisted URL gets a 404 handler rather than null, so a page
// served this way cannot fall through to the network. The map is copied into the function and
// outlives the call.
std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> serve(Pages pages)
{
    return [pages](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        auto it = pages.find(request->GetURL());
        if (it == pages.end())
            return new MemoryResource(404, "text/plain", "not here");
        // The type follows from the URL: one that contains .js is sent as a script, the rest as
        // HTML.
        return new MemoryResource(200, it->first.find(".js") != std::string::npos ? "text/javascript" : "text/html", it->second);
    };
}

// Answers POSTs with the size of the body that reached the client, and keeps the bodies.
struct BodyRecorder {
    // Guards bodies, which the resources function writes while a test may be reading.
    std::mutex lock;
    std::map<std::string, std::string> bodies;

    std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> wrap(
        std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> pages)
    {
        // The returned function keeps a pointer to this recorder, so the recorder has to live as
        // long as the client can still receive requests.
        return [this, pages](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
            if (request->GetMethod() != "POST")
                return pages(request);
            auto body = browser_test::bodyOf(request);
            std::lock_guard guard(lock);
            // Bodies are stored by full URL, so a second POST to the same URL replaces the first.
            bodies[request->GetURL()] = body;
            return new MemoryResource(200, "text/plain", std::to_string(body.size()));
        };
    }
};

// A page script that reports through the binding: report('text').
const std::string kReport = "<script>function report(text) { kevraHost(JSON.stringify({message: 'report', arguments: [String(text)]})); }</script>";

// One browser that cannot start: name becomes the test's suffix, and browser is the path put into
// the settings.
struct LaunchCase {
    const char* name;
    const char* browser;
};

// Kept apart from ChromiumTest, whose SetUp requires a successful start.
class BrowserLaunchTest : public ::testing::TestWithParam<LaunchCase> {};

// A browser that is missing, or that ends before it answers, fails CefInitialize at once.
TEST_P(BrowserLaunchTest, ABrowserThatCannotRunFailsTheStartWithoutHanging)
{
    static char program[] = "kevra-tests";
    static char* argv[] = { program, nullptr };
    CefSettings settings;
    settings.browser_subprocess_path = GetParam().browser;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(CefInitialize(CefMainArgs(1, argv), settings, nullptr));
    // The bound catches a start that waits on a process which gives no answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(platform::browser::browserProcessId());
    CefShutdown();
}

// The names use underscores because googletest accepts just letters, digits and underscores in a
// parameter's name.
INSTANTIATE_TEST_SUITE_P(Browsers, BrowserLaunchTest,
    ::testing::Values(LaunchCase { "missing", "/nonexistent/chromium" }, LaunchCase { "ends_at_once", "/bin/false" },
        LaunchCase { "not_a_browser", "/bin/cat" }),
    [](auto& info) { return std::string(info.param.name); });

class ChromiumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static char program[] = "kevra-tests";
        static char* argv[] = { program, nullptr };
        // A fatal failure here makes googletest skip the test body, so tests can rely on a running
        // browser; TearDown still runs.
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
    }
    void TearDown() override { CefShutdown(); }

    // Creation finishes on the main queue, so this pumps until the client's created list grows and
    // returns the newest entry. Comparing with the earlier count lets one client open several
    // browsers. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; a failed creation gives null.
    CefRefPtr<CefBrowser> open(CefRefPtr<TestClient> client, const std::string& url)
    {
        CefWindowInfo info;
        info.SetAsWindowless(nullptr, false);
        auto before = client->created.size();
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings(), nullptr));
        EXPECT_TRUE(runMainUntil([&] { return client->created.size() > before; }));
        return client->created.size() > before ? client->created.back() : nullptr;
    }

    // The texts the page reported, in order.
    static std::vector<std::string> reports(TestClient& client)
    {
        // The list is rebuilt from all the messages on each call, so it can be polled; messages
        // with another name are left out.
        std::vector<std::string> texts;
        for (auto& [name, arguments] : client.messages)
            if (name == "report")
                texts.push_back(arguments->GetString(0));
        return texts;
    }

    // Waits until some report equals the text exactly, wherever it stands in the list. A report
    // that came in earlier counts too, so waiting twice for the same text proves nothing new;
    // tests use a different text for each step.
    static bool waitForReport(TestClient& client, const std::string& text,
                              platform::dispatch::Duration limit = seconds(20))
    {
        return runMainUntil([&] {
            auto texts = reports(client);
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        }, limit);
    }

    // Turns the asynchronous script call into a blocking one by pumping until the callback has
    // run. The optional tells whether an answer came; the Expected inside it tells a value from a
    // script error. Without an answer the test is marked failed and a placeholder error is
    // returned.
    static Expected<CefRefPtr<CefValue>> evaluate(CefRefPtr<CefBrowser> browser, const std::string& code)
    {
        std::optional<Expected<CefRefPtr<CefValue>>> result;
        browser->GetMainFrame()->EvaluateJavaScript(code, [&](auto value) { result = value; });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }, seconds(20)));
        return result ? *result : Expected<CefRefPtr<CefValue>>(Error("none", -1));
    }

    // Reads the result as a string, so scripts that yield a boolean wrap it in String(). An error
    // becomes text as well, which makes a failed comparison show the cause.
    static std::string evaluateText(CefRefPtr<CefBrowser> browser, const std::string& code)
    {
        auto value = evaluate(browser, code);
        return value ? (*value)->GetString().utf8() : "error: " + value.error().description();
    }

    // Closing is complete when the client's beforeClose list grows. By default the close is not
    // forced, so the page's unload handlers get their turn.
    static void closeAndWait(CefRefPtr<TestClient> client, CefRefPtr<CefBrowser> browser, bool force = false)
    {
        auto before = client->beforeClose.size();
        browser->GetHost()->CloseBrowser(force);
        EXPECT_TRUE(runMainUntil([&] { return client->beforeClose.size() > before; }, seconds(20)));
    }
};

TEST_F(ChromiumTest, AnswersThePageInProcessAndHearsItsBinding)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->resources = serve({ { kEditorURL, "<title>Editor</title>" + kReport + "<script>report('ready:' + location.host)</script>" } });
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitForReport(*client, "ready:editor.kevra.invalid"));

    std::optional<Expected<CefRefPtr<CefValue>>> result;
    // This call returns no result. The next evaluation reads window.answer, so it also shows that
    // scripts run in the order they were sent: 6 * 7 gives 42.
    browser->GetMainFrame()->ExecuteJavaScript("window.answer = 6 * 7;", "", 0);
    EXPECT_EQ(evaluateText(browser, "document.title + ' ' + window.answer"), "Editor 42");
    // A script that throws must come back as an error with the browser's domain and code, and the
    // thrown text under its message key.
    auto thrown = evaluate(browser, "throw new Error('editor is missing')");
    ASSERT_FALSE(thrown);
    EXPECT_TRUE(thrown.error().matches(platform::browser::kBrowserErrorDomain, platform::browser::BrowserScriptException));
    EXPECT_NE(thrown.error().stringValue("message")->find("editor is missing"), std::string::npos);
    closeAndWait(client, browser);
}

TEST_F(ChromiumTest, ARequestPassedThroughIsLoadedFromTheLocalServer)
{
    httplib::Server server;
    // Atomic because the server's thread increments it while the test reads it.
    std::atomic<int> served { 0 };
    // Stopping must not wait for the browser's idle connections (it opens spare ones).
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.Get("/page", [&](const httplib::Request&, httplib::Response& response) {
        ++served;
        response.set_content("<title>From the server</title>" + kReport + "<script>report(document.title)</script>", "text/html");
    });
    // The port is bound before the thread starts, because the page's URL needs its number.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    CefRefPtr<TestClient> client = new TestClient();
    auto url = "http://127.0.0.1:" + std::to_string(port) + "/page";
    auto browser = open(client, url);
    // From the thread's start to its join the checks are EXPECT: an ASSERT would return early and
    // destroy a joinable thread, which ends the whole process.
    EXPECT_TRUE(waitForReport(*client, "From the server"));
    // At least one, as the browser may fetch the page more than once.
    EXPECT_GE(served.load(), 1);
    auto requested = client->requested();
    EXPECT_NE(std::find(requested.begin(), requested.end(), "GET " + url), requested.end()) << "the client was asked first";
    closeAndWait(client, browser);
    // The server must stop before the join, since the thread stays in its listening loop until
    // then.
    server.stop();
    thread.join();
}

TEST_F(ChromiumTest, LargeAndMultipartBodiesArriveWhole)
{
    CefRefPtr<TestClient> client = new TestClient();
    BodyRecorder recorder;
    auto pages = serve({ { kEditorURL, kReport + R"HTML(<script>
        const big = 'kevra-'.repeat(5 * 1024 * 1024 / 6) + 'end';
        fetch('/upload', { method: 'POST', body: big, headers: { 'Content-Type': 'application/octet-stream' } })
            .then(r => r.text()).then(t => report('big:' + t));
        const form = new FormData();
        form.append('name', 'slide.png');
        form.append('file', new Blob(['PNGDATA'], { type: 'image/png' }), 'slide.png');
        fetch('/multipart', { method: 'POST', body: form }).then(r => r.text()).then(t => report('form:' + t));
        </script>)HTML" } });
    client->resources = recorder.wrap(pages);
    auto browser = open(client, kEditorURL);
    std::string expected;
    // The division drops its fraction here, and repeat() does the same in the page: 873813 copies
    // of six characters plus "end" make 5242881 bytes, just over 5 MiB.
    for (int i = 0; i < 5 * 1024 * 1024 / 6; ++i)
        expected += "kevra-";
    expected += "end";
    ASSERT_TRUE(waitForReport(*client, "big:" + std::to_string(expected.size())));
    // Only the prefix is awaited, because the browser picks the multipart boundary and the test
    // cannot know the body's size in advance. The size is compared afterwards with the body that
    // was recorded.
    ASSERT_TRUE(runMainUntil([&] {
        auto texts = reports(*client);
        return std::any_of(texts.begin(), texts.end(), [](auto& text) { return text.rfind("form:", 0) == 0; });
    }, seconds(20)));
    // Both uploads have been answered by now, so holding the lock until the test ends keeps no
    // upload waiting.
    std::lock_guard guard(recorder.lock);
    auto& bodies = recorder.bodies;
    auto texts = reports(*client);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "form:" + std::to_string(bodies[std::string(kEditorOrigin) + "/multipart"].size())),
        texts.end());
    EXPECT_EQ(bodies[std::string(kEditorOrigin) + "/upload"], expected);
    auto& form = bodies[std::string(kEditorOrigin) + "/multipart"];
    EXPECT_NE(form.find("name=\"name\""), std::string::npos);
    EXPECT_NE(form.find("PNGDATA"), std::string::npos);
    EXPECT_NE(form.find("filename=\"slide.png\""), std::string::npos);
}

TEST_F(ChromiumTest, ASlowAnswerDoesNotHoldTheOthersAndClosingCancelsIt)
{
    CefRefPtr<TestClient> client = new TestClient();
    CefRefPtr<MemoryResource> slow = new MemoryResource(200, "text/plain", "slow");
    // Held before the page opens, so the answer cannot slip out when the request arrives.
    slow->hold();
    auto pages = serve({ { kEditorURL, kReport + R"HTML(<script>
        fetch('/slow').then(r => r.text()).then(t => report(t));
        setTimeout(() => fetch('/fast').then(r => r.text()).then(t => report(t)), 50);
        </script>)HTML" } });
    // The same slow object is handed out that the test keeps, so its state can be examined later.
    // The page asks for /slow at once and for /fast 50 ms afterwards, which puts the fast request
    // behind the held one.
    client->resources = [slow, pages](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        auto url = request->GetURL().utf8();
        if (url.find("/slow") != std::string::npos)
            return slow;
        if (url.find("/fast") != std::string::npos)
            return new MemoryResource(200, "text/plain", "fast");
        return pages(request);
    };
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(waitForReport(*client, "fast"));
    // Shows that the slow request really reached its handler; otherwise the fast answer would
    // prove nothing about requests waiting side by side.
    EXPECT_TRUE(slow->request());
    EXPECT_EQ(reports(*client), (std::vector<std::string> { "fast" }));
    closeAndWait(client, browser);
    // Cancelling may reach the handler after the browser has closed, hence the pumping.
    EXPECT_TRUE(runMainUntil([&] { return slow->cancelled(); }));
}

TEST_F(ChromiumTest, ClosingRunsThePagesUnloadHandler)
{
    CefRefPtr<TestClient> client = new TestClient();
    // Local storage carries the proof from one browser to the next: the unload handler writes a
    // mark, and the second page of the same origin reports it. The beforeunload handler asks to
    // stay, and the unforced close must still complete.
    client->resources = serve({ { kEditorURL, kReport + R"HTML(<script>
        addEventListener('unload', () => localStorage.setItem('closed', 'cleanly'));
        addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });
        report(localStorage.getItem('closed') || 'first');
        </script>)HTML" } });
    auto first = open(client, kEditorURL);
    ASSERT_TRUE(waitForReport(*client, "first"));
    closeAndWait(client, first);
    EXPECT_EQ(client->doClose.size(), 1u);

    auto second = open(client, kEditorURL);
    EXPECT_TRUE(waitForReport(*client, "cleanly")) << "the first page's unload handler ran before it went";
    // The second page has the same beforeunload handler; this close is forced.
    closeAndWait(client, second, true);
}

TEST_F(ChromiumTest, KillingTheBrowserProcessIsSeenByEveryClientAndNothingHangs)
{
    CefRefPtr<TestClient> first = new TestClient();
    CefRefPtr<TestClient> second = new TestClient();
    first->resources = serve({ { kEditorURL, kReport + "<script>report('one')</script>" } });
    second->resources = serve({ { kEditorURL, kReport + "<script>report('two')</script>" } });
    auto one = open(first, kEditorURL);
    auto two = open(second, kEditorURL);
    ASSERT_TRUE(waitForReport(*first, "one"));
    ASSERT_TRUE(waitForReport(*second, "two"));

    auto pid = platform::browser::browserProcessId();
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    // Both clients are awaited because one process serves them both, and each must be told of its
    // end.
    ASSERT_TRUE(runMainUntil([&] { return !first->terminations.empty() && !second->terminations.empty(); }, seconds(20)));
    EXPECT_EQ(first->terminations[0], TS_PROCESS_CRASHED);
    EXPECT_FALSE(one->IsValid());
    // The error has to arrive through the callback: evaluate marks the test failed if it merely
    // times out.
    EXPECT_FALSE(evaluate(two, "1"));
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(CefWindowInfo(), first, kEditorURL, CefBrowserSettings(), nullptr));
    // Closing must still end with beforeClose when there is no process left to answer.
    closeAndWait(first, one);
    closeAndWait(second, two);
}

TEST_F(ChromiumTest, ThePageCannotLeaveItsOriginOrOpenWindowsUnasked)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->resources = serve({ { kEditorURL, kReport + R"HTML(
        <body style="margin:0"><button id=b style="width:100vw;height:100vh"
            onclick="window.open('https://popup.kevra.invalid/ad.html'); report('clicked')">open</button></body>)HTML" },
        { "https://popup.kevra.invalid/ad.html", kReport + "<script>report('popup')</script>" } });
    auto browser = open(client, kEditorURL);
    // The button has to exist before the click. It fills the whole view, so the point 100, 100
    // lies on it.
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "document.readyState") == "complete"; }));

    CefMouseEvent at { 100, 100, 0 };
    // The false and true arguments are press and release; the page sees a click after both.
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    ASSERT_TRUE(waitForReport(*client, "clicked"));
    // The client is asked about the popup and refuses it, since allowPopups has not been set yet.
    ASSERT_TRUE(runMainUntil([&] { return !client->popupsAsked.empty(); }, seconds(20)));
    EXPECT_EQ(client->popupsAsked[0], "https://popup.kevra.invalid/ad.html");

    browser->GetMainFrame()->ExecuteJavaScript("location.href = 'https://elsewhere.kevra.invalid/';", "", 0);
    // The report function belongs to the editor page, so finding it shows that the page's script
    // context survived the refused navigation.
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!window.report)") == "true"; }));
    // The refused navigation leaves the page where it was.
    EXPECT_EQ(evaluateText(browser, "location.href"), kEditorURL);
    EXPECT_EQ(client->created.size(), 1u);
    // Refusing is not enough: no request for either foreign host may have reached the client.
    for (auto& request : client->requested()) {
        EXPECT_EQ(request.find("elsewhere"), std::string::npos) << request;
        EXPECT_EQ(request.find("popup.kevra"), std::string::npos) << request;
    }

    // The same click now succeeds, so the refusal above came from the client's choice and not from
    // the page.
    client->allowPopups = true;
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    ASSERT_TRUE(waitForReport(*client, "popup")) << "an allowed popup is a browser of the same client";
    ASSERT_EQ(client->created.size(), 2u);
    EXPECT_TRUE(client->created[1]->IsPopup());
    // The opener stays open and is left to CefShutdown in TearDown.
    closeAndWait(client, client->created[1]);
}

TEST_F(ChromiumTest, AWindowlessBrowserPaintsFramesOfItsViewsSize)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->renderHandler = true;
    client->viewRect = { 0, 0, 400, 300 };
    client->resources = serve({ { kEditorURL, "<body style='margin:0;background:rgb(255,0,0)'></body>" } });
    auto browser = open(client, kEditorURL);
    // True once the latest frame has exactly the view's size and its middle pixel is opaque red.
    // The size check comes first, so a frame left from before a resize does not count.
    auto redAtCentre = [&] {
        if (client->frameWidth != client->viewRect.width || client->frameHeight != client->viewRect.height)
            return false;
        // Rows are stored one after another with four bytes a pixel, red first and alpha last. For
        // 400 by 300 the offset is (150 * 400 + 200) * 4 = 240800.
        auto centre = (std::size_t(client->frameHeight / 2) * client->frameWidth + client->frameWidth / 2) * 4;
        return client->lastFrame.size() > centre + 3 && client->lastFrame[centre] > 240 && client->lastFrame[centre + 1] < 15
            && client->lastFrame[centre + 3] == 255;
    };
    EXPECT_TRUE(runMainUntil(redAtCentre, seconds(20)));

    // The rectangle changes before WasResized, because that call makes the browser ask the client
    // for its view again.
    client->viewRect = { 0, 0, 320, 200 };
    browser->GetHost()->WasResized();
    EXPECT_TRUE(runMainUntil(redAtCentre, seconds(20)));
    EXPECT_EQ(evaluateText(browser, "innerWidth + 'x' + innerHeight"), "320x200");
}

// Builds a key event without modifiers, so the character and the unmodified character are the
// same.
CefKeyEvent keyEvent(cef_key_event_type_t type, char16_t c)
{
    CefKeyEvent event;
    event.type = type;
    event.character = c;
    event.unmodified_character = c;
    return event;
}

TEST_F(ChromiumTest, KeysEditCommandsAndRightClicksReachThePageThroughTheHandlers)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->keyboardHandler = true;
    client->menuHandler = true;
    client->resources = serve({ { kEditorURL, kReport + R"HTML(<textarea id=t autofocus></textarea>
        <script>addEventListener('contextmenu', () => report('menu'));</script>)HTML" } });
    auto browser = open(client, kEditorURL);
    // Keys go to the focused element, so the text area must have the focus before typing starts.
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "document.activeElement.id") == "t"; }));
    auto host = browser->GetHost();
    for (char16_t c : std::u16string(u"hi")) {
        host->SendKeyEvent(keyEvent(KEYEVENT_KEYDOWN, c));
        host->SendKeyEvent(keyEvent(KEYEVENT_KEYUP, c));
    }
    // While this is set, the client swallows keys in its first handler. It is cleared right after
    // the x is sent, so that handler has to run inside SendKeyEvent.
    client->consumePreKeys = true;
    host->SendKeyEvent(keyEvent(KEYEVENT_KEYDOWN, u'x'));
    client->consumePreKeys = false;
    EXPECT_TRUE(runMainUntil([&] { return evaluateText(browser, "t.value") == "hi"; }));
    // Two letters, pressed and released, give four events and the swallowed x a fifth. The later
    // handler sees just the four, and the x does not appear in the text.
    EXPECT_EQ(client->preKeys.size(), 5u);
    EXPECT_EQ(client->keys.size(), 4u);

    auto frame = browser->GetFocusedFrame();
    frame->SelectAll();
    frame->Delete();
    EXPECT_TRUE(runMainUntil([&] { return evaluateText(browser, "t.value").empty(); }));
    // A single undo must bring back the whole deleted selection.
    frame->Undo();
    EXPECT_TRUE(runMainUntil([&] { return evaluateText(browser, "t.value") == "hi"; }));

    CefMouseEvent at { 5, 5, 0 };
    host->SendMouseClickEvent(at, MBT_RIGHT, false, 1);
    host->SendMouseClickEvent(at, MBT_RIGHT, true, 1);
    // Nothing is pumped between the click and this check, so the menu handler must have been
    // called during the click calls.
    EXPECT_EQ(client->contextMenus.size(), 1u);
    EXPECT_TRUE(waitForReport(*client, "menu")) << "the page still sees its contextmenu event";
}

TEST_F(ChromiumTest, TitleConsoleAndFullScreenReachTheDisplayHandler)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->resources = serve({ { kEditorURL, R"HTML(<title>First</title><body style="margin:0">
        <div id=d style="width:100vw;height:100vh" onclick="document.documentElement.requestFullscreen()"></div>
        <script>console.log('editor', 'ready');</script></body>)HTML" } });
    auto browser = open(client, kEditorURL);
    // Comparing the whole list also catches a repeated title. The first one is awaited before the
    // change, so that the two cannot merge into one update.
    ASSERT_TRUE(runMainUntil([&] { return client->titles == std::vector<std::string> { "First" }; }, seconds(20)));
    browser->GetMainFrame()->ExecuteJavaScript("document.title = 'Second';", "", 0);
    ASSERT_TRUE(runMainUntil([&] { return client->titles == std::vector<std::string> { "First", "Second" }; }, seconds(20)));
    EXPECT_EQ(client->addresses.front(), kEditorURL);
    // The page logs two arguments; they arrive as one text joined by a space.
    EXPECT_TRUE(runMainUntil([&] {
        return std::find(client->consoleMessages.begin(), client->consoleMessages.end(), "editor ready") != client->consoleMessages.end();
    }));
    CefMouseEvent at { 50, 50, 0 };
    // Browsers grant full screen in answer to a user's gesture, so it is requested by a real
    // click; leaving it needs none and is done by script.
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    EXPECT_TRUE(runMainUntil([&] { return client->fullscreenChanges == std::vector<bool> { true }; }, seconds(20)));
    browser->GetMainFrame()->ExecuteJavaScript("document.exitFullscreen()", "", 0);
    EXPECT_TRUE(runMainUntil([&] { return client->fullscreenChanges == std::vector<bool> { true, false }; }, seconds(20)));
}

// Gives an empty string when the file cannot be opened, which the caller below turns into a 404.
std::string readFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The stand-in editor page, served from resources/dezavuradez-flash.bundle as the editor host would.
TEST_F(ChromiumTest, TheStandInEditorLoadsCallsItsServiceAndReportsThroughTheBinding)
{
    const std::string web = "https://web.kevra.invalid";
    const std::string base = web + "/k123/edit/";
    const std::string folder = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle/";
    // Lets the page's origin reach the storage host over https, without its subdomains. It has to
    // be in place before the page loads and makes its first request there.
    ASSERT_TRUE(CefAddCrossOriginWhitelistEntry(web, "https", "storage_service", false));

    CefRefPtr<TestClient> client = new TestClient();
    client->messageNames = { "jsEvent" };
    std::mutex lock;
    CefRefPtr<CefRequest> tokenRequest;
    CefRefPtr<CefRequest> storageRequest;
    client->resources = [&](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        auto url = request->GetURL().utf8();
        // Must come before the folder rule, whose prefix also matches this URL. The environment is
        // made up here instead of being read from the bundle.
        if (url == base + "cefEnvironment.js")
            return new MemoryResource(200, "text/javascript",
                R"(var cefEnvironment = {"kevra_id":"k123","csrf_token":"t0k3n","default_mode":"edit","is_local":"false"})");
        if (url.rfind(base, 0) == 0) {
            auto name = url.substr(base.size());
            // Chosen by the file's ending; what is neither a script nor a style sheet is sent as
            // HTML.
            auto type = name.ends_with(".js") ? "text/javascript" : name.ends_with(".css") ? "text/css" : "text/html";
            auto text = readFile(folder + name);
            return text.empty() ? new MemoryResource(404, "text/plain", "") : new MemoryResource(200, type, text);
        }
        if (url == web + "/api/v3/presentation/token/storage/k123/all/") {
            std::lock_guard guard(lock);
            tokenRequest = request;
            return new MemoryResource(200, "application/json",
                R"([{"url":"//storage_service/presentation/k123/","method":"POST","header":"h","name":"writepresentationtoken"},)"
                R"({"url":"//storage_service/presentation/k123/","method":"GET","header":"h","name":"readpresentationtoken"}])");
        }
        // The token answer gives this address without a scheme, and a page on https completes it
        // with https. The length passed with the body keeps its zero bytes, at which a plain
        // literal would end.
        if (url == "https://storage_service/presentation/k123/") {
            std::lock_guard guard(lock);
            storageRequest = request;
            // Revision 1 of an empty document: the four revision bytes alone.
            return new MemoryResource(200, "application/octet-stream", std::string("\0\0\0\x01", 4));
        }
        if (url == web + "/api/v3/presentation/k123/")
            return new MemoryResource(200, "application/json", R"({"title":"Loaded"})");
        return new MemoryResource(404, "text/plain", "");
    };
    auto browser = open(client, base + "dezavuradez.html");
    ASSERT_TRUE(runMainUntil([&] { return !client->messages.empty(); }, seconds(20)));
    ASSERT_EQ(client->messages[0].first, "jsEvent");
    auto event = client->messages[0].second->GetDictionary(0);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetString("eventName"), "didLoadViewer");
    EXPECT_EQ(event->GetDictionary("extra")->GetString("kevra"), "k123");
    {
        // The lock ends with this block, because the resources function takes it too and the page
        // is still running.
        std::lock_guard guard(lock);
        ASSERT_TRUE(tokenRequest);
        EXPECT_EQ(tokenRequest->GetHeaderByName("X-CSRFToken"), "t0k3n");
        ASSERT_TRUE(storageRequest);
        EXPECT_EQ(storageRequest->GetHeaderByName("Authorization"), "h") << "the read token's header";
    }
    for (auto& request : client->requested())
        EXPECT_NE(request.rfind("OPTIONS", 0), 0u) << "the preflight of an allow-listed service is answered by the browser layer";

    browser->GetMainFrame()->ExecuteJavaScript("document['main'].setKevraToLocal('true');", "", 0);
    browser->GetMainFrame()->ExecuteJavaScript("showOfflineSidebar();", "", 0);
    // The page's main object lists the calls made on it. Showing the sidebar adds no entry, so its
    // effect is checked through the hidden flag below.
    EXPECT_EQ(evaluateText(browser, "document['main'].calls.map(c => c.name + '(' + c.args + ')').join(',')"), "setKevraToLocal(true)");
    EXPECT_EQ(evaluateText(browser, "String(document.main.isLocal) + ' ' + document.getElementById('sidebar').hidden"), "true false");
    closeAndWait(client, browser);
}

} // namespace


TEST_F(ChromiumTest, BodiesAndResultsThatAreNotValidUnicodeStillArrive)
{
    CefRefPtr<TestClient> client = new TestClient();
    BodyRecorder recorder;
    // The three bytes of a lone surrogate in UTF-8, which the browser writes as its escape.
    client->resources = recorder.wrap(serve({ { kEditorURL, kReport + R"HTML(<script>
        fetch('/surrogate', { method: 'POST', body: new Uint8Array([0x41, 0xED, 0xA0, 0x80, 0x42]) })
            .then(r => r.text()).then(t => report('posted:' + t), () => report('posted:failed'));
        </script>)HTML" } }));
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(browser);
    // The answer counts bytes, not characters: one for A, three for the surrogate and one for B.
    ASSERT_TRUE(waitForReport(*client, "posted:5"));
    {
        std::lock_guard guard(recorder.lock);
        // The literal is split because B is a hexadecimal digit and would otherwise be read as
        // part of the escape before it.
        EXPECT_EQ(recorder.bodies[std::string(kEditorOrigin) + "/surrogate"], "A\xED\xA0\x80" "B");
    }
    // A script result with an unpaired surrogate comes back at once, not at the time-out.
    auto started = std::chrono::steady_clock::now();
    // UTF-8 has no form for an unpaired surrogate, so the result carries U+FFFD, the bytes EF BF
    // BD, in its place. The time check tells this from an answer that came through a time-out.
    EXPECT_EQ(evaluateText(browser, "'a' + String.fromCharCode(0xD800) + 'b'"), "a\xEF\xBF\xBD" "b");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    closeAndWait(client, browser);
}

// A video a user inserts can be this large: 150 MiB of bytes, written by the browser as a
// message of more than a gigabyte, reach the handler intact.
TEST_F(ChromiumTest, AnUploadOfAHundredAndFiftyMebibytesArrivesIntact)
{
#if defined(__SANITIZE_ADDRESS__)
    // Hundreds of megabytes through the instrumented decoder outlast the run's time limit; the
    // optimised suite runs it whole.
    GTEST_SKIP() << "too large for the sanitizer run";
#endif
    constexpr std::size_t kSize = std::size_t(150) << 20;
    CefRefPtr<TestClient> client = new TestClient();
    std::mutex lock;
    // Empty until the upload arrives, so a missing upload can be told from a damaged one.
    std::optional<bool> intact;
    auto pages = serve({ { kEditorURL, kReport + R"HTML(<script>
        const big = new Uint8Array(150 * 1024 * 1024);
        for (let i = 0; i < big.length; ++i) big[i] = (i * 31) >> 2;
        fetch('/video', { method: 'POST', body: big, headers: { 'Content-Type': 'video/mp4' } })
            .then(r => r.text()).then(t => report('video:' + t), () => report('video:failed'));
        </script>)HTML" } });
    client->resources = [&, pages](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        if (request->GetMethod() != "POST")
            return pages(request);
        auto body = browser_test::bodyOf(request);
        // The size is compared first, which keeps the loop from reading past a short body.
        bool same = body.size() == kSize;
        // The page fills its array by the same formula. A byte keeps just bits 2 to 9 of i * 31,
        // so it does not matter that JavaScript wraps the product to 32 bits while size_t does
        // not. For i = 100, 3100 >> 2 is 775, stored as 7.
        for (std::size_t i = 0; same && i < kSize; ++i)
            same = static_cast<unsigned char>(body[i]) == static_cast<unsigned char>((i * 31) >> 2);
        std::lock_guard guard(lock);
        intact = same;
        return new MemoryResource(200, "text/plain", std::to_string(body.size()));
    };
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitForReport(*client, "video:" + std::to_string(kSize), seconds(240)));
    {
        std::lock_guard guard(lock);
        ASSERT_TRUE(intact.has_value());
        EXPECT_TRUE(*intact);
    }
    EXPECT_TRUE(client->terminations.empty());
    closeAndWait(client, browser);
}

TEST_F(ChromiumTest, AMessageTooLargeForTheConnectionFailsOnlyItsRequest)
{
#if defined(__SANITIZE_ADDRESS__)
    // Hundreds of megabytes through the instrumented decoder outlast the run's time limit; the
    // optimised suite runs it whole.
    GTEST_SKIP() << "too large for the sanitizer run";
#endif
    CefRefPtr<TestClient> client = new TestClient();
    // A second page in the same browser process, there to show that the trouble stays with the
    // first.
    CefRefPtr<TestClient> other = new TestClient();
    BodyRecorder recorder;
    // 48 MiB of bytes that the browser writes six bytes each, and again in base64: their
    // message passes the connection's limit, but the body goes to a file as it is read and
    // arrives whole. Then a binding call of 44 Mi such characters, past the binding's limit
    // many times over, which fails alone.
    client->resources = recorder.wrap(serve({ { kEditorURL, kReport + R"HTML(<script>
        const big = new Uint8Array(48 * 1024 * 1024).fill(1);
        fetch('/big', { method: 'POST', body: big })
            .then(r => r.text()).then(t => report('big:' + t), () => report('big:failed'))
            .then(() => kevraHost('\u0001'.repeat(44 * 1024 * 1024)))
            .then(() => fetch('/small', { method: 'POST', body: 'small' }))
            .then(r => r.text()).then(t => report('small:' + t), () => report('small:failed'));
        </script>)HTML" } }));
    other->resources = serve({ { kEditorURL, kReport + "<script>report('other')</script>" } });
    auto watching = open(other, kEditorURL);
    // The bystander is up before the large transfer starts, so it lives through all of it.
    ASSERT_TRUE(waitForReport(*other, "other"));
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(browser);
    // Hundreds of megabytes pass the pipe first; a busy machine (the sanitizer run) needs longer.
    ASSERT_TRUE(waitForReport(*client, "small:5", seconds(120)));
    auto texts = reports(*client);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "big:" + std::to_string(48 * 1024 * 1024)), texts.end());
    // Every message that arrived is a report, so the counts would differ if the oversized call had
    // come through.
    EXPECT_EQ(client->messages.size(), texts.size()) << "the oversized binding call never reached the client";
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_EQ(recorder.bodies[std::string(kEditorOrigin) + "/big"], std::string(48 * 1024 * 1024, '\x01'));
    }
    EXPECT_TRUE(client->terminations.empty());
    EXPECT_TRUE(other->terminations.empty());
    // Asks the other page to run a script now, which shows that it still answers and was not
    // merely spared a termination notice.
    EXPECT_EQ(evaluateText(watching, "'still ' + 'here'"), "still here");
    closeAndWait(client, browser);
    closeAndWait(other, watching);
}
