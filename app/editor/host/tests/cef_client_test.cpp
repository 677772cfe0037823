/*
 * Drives a QVCEFClient over a scripted browser backend and checks what passes between it and its
 * life-span, resource-load and display delegates. A browser test creates a windowless browser,
 * runs the main loop until the life-span delegate has its view, acts on the page or the browser,
 * and waits again for the effect. The delegates keep both the calls they receive and the answers
 * they give, so a test has to set an answer before it triggers the question. Results that come on
 * a later turn of the main loop are waited for with runMainUntil and not read straight after the
 * call.
 */
#include "support/host_fixture.h"

#include <app/editor/host/cef_client.h>

#include <platform/reactive/subject.h>

#include <gtest/gtest.h>

namespace {

using host_test::answer;
using host_test::TableDelegate;
using platform::browser::ScriptedAnswer;
using platform::browser::ScriptedRequest;
using platform::reactive::Signal;
using testing::support::runMainUntil;
using Outcome = ScriptedAnswer::Outcome;

constexpr const char* kPage = "https://editor.example.com/edit/page.html";

// Counts or stores the callbacks that the tests look at and gives back the answers they have set.
// By default it answers false to the close question and has no answer for popups.
class RecordingLifeSpan final : public QVCEFClientLifeSpanDelegate {
public:
    void cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView& view) override { created.push_back(view); }
    bool cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        ++shouldClose;
        return shouldCloseAnswer;
    }
    void cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    void cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView&) override { ++destroyed; }
    void cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>& found, const QVBrowserView&) override
    {
        // One element per report, each holding the whole list of one browser, so the outer size
        // counts the reports and the inner size the plug-ins.
        plugins.push_back(found);
    }
    std::optional<bool> cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient&, const std::optional<platform::foundation::URL>& url,
        const QVBrowserView&) override
    {
        // A popup without a URL is stored as an empty string, so the list still has one entry for
        // each time the delegate was asked.
        popupURLs.push_back(url ? url->absoluteString() : "");
        return popupAnswer;
    }

    std::vector<QVBrowserView> created;
    std::vector<std::vector<QVPluginRecord>> plugins;
    std::vector<std::string> popupURLs;
    std::optional<bool> popupAnswer;
    bool shouldCloseAnswer = false;
    int shouldClose = 0;
    int destroyed = 0;
};

// Derives its path and description from the name, so a test can tell from any of these fields
// which plug-in a record came from: "Third" gives "/plugins/Third" and "Third plug-in".
class FakePlugin final : public CefWebPluginInfo, public platform::browser::CefRefCounting {
public:
    explicit FakePlugin(std::string name) : m_name(std::move(name)) { }
    CefString GetName() override { return m_name; }
    CefString GetPath() override { return "/plugins/" + m_name; }
    CefString GetVersion() override { return "1.0"; }
    CefString GetDescription() override { return m_name + " plug-in"; }

private:
    std::string m_name;
};

class CefClientTest : public host_test::ScriptedHostTest {
protected:
    void SetUp() override
    {
        ScriptedHostTest::SetUp();
        client->setLifeSpanDelegate(lifeSpan);
        client->setResourceLoadDelegate(resources);
        // Replaces the plug-in enumeration by a plain loop over pluginNames. The names are read
        // when the visit runs and not here, so a test may change them after SetUp. Three names
        // give the visits 0 of 3, 1 of 3 and 2 of 3; an empty list makes no visit at all.
        client->setPluginVisit([this](CefRefPtr<CefWebPluginInfoVisitor> visitor) {
            for (std::size_t i = 0; i < pluginNames.size(); ++i)
                visitor->Visit(new FakePlugin(pluginNames[i]), static_cast<int>(i), static_cast<int>(pluginNames.size()));
        });
    }

    // A windowless browser of `client` in `view`; returns its page once created.
    std::shared_ptr<platform::browser::ScriptedPage> open(CefWindowHandle view = std::make_shared<int>(0), const char* url = kPage)
    {
        CefWindowInfo info;
        info.SetAsWindowless(view, false);
        // Counted before the browser is made, so that a second open() in the same test waits for
        // its own browser and is not satisfied by the earlier one.
        auto before = lifeSpan->created.size();
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client->client(), url, CefBrowserSettings(), nullptr));
        EXPECT_TRUE(runMainUntil([&] { return lifeSpan->created.size() > before; }));
        return backend->lastPage();
    }

    std::shared_ptr<QVCEFClient> client = QVCEFClient::create();
    std::shared_ptr<RecordingLifeSpan> lifeSpan = std::make_shared<RecordingLifeSpan>();
    std::shared_ptr<TableDelegate> resources = std::make_shared<TableDelegate>();
    std::vector<std::string> pluginNames { "Shockwave Flash", "Second", "Third" };
};

TEST_F(CefClientTest, KeepsTheFirstBrowserOfAViewAndForgetsItWhenItCloses)
{
    // Both browsers get this same handle, which is the key they compete for in the client's map.
    auto view = std::make_shared<int>(7);
    auto first = open(view);
    auto second = open(view);
    ASSERT_TRUE(first && second);
    auto kept = client->client()->GetBrowserForWindowHandle(view);
    ASSERT_TRUE(kept);
    // The second browser in the view did not replace the first.
    EXPECT_EQ(kept->GetIdentifier(), first->browserId());

    // Each browser reports its plug-ins once, all of them in visit order.
    ASSERT_EQ(lifeSpan->plugins.size(), 2u);
    ASSERT_EQ(lifeSpan->plugins[0].size(), 3u);
    EXPECT_EQ(lifeSpan->plugins[0][0].at("name"), platform::foundation::PropertyValue("Shockwave Flash"));
    EXPECT_EQ(lifeSpan->plugins[0][2].at("path"), platform::foundation::PropertyValue("/plugins/Third"));
    EXPECT_EQ(lifeSpan->plugins[0][1].at("description"), platform::foundation::PropertyValue("Second plug-in"));

    // The map lets go at DoClose, whatever the delegate answers.
    lifeSpan->shouldCloseAnswer = true;
    kept->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(runMainUntil([&] { return lifeSpan->destroyed == 1; }));
    EXPECT_EQ(lifeSpan->shouldClose, 1);
    // The second browser was opened in the same view and is still there, yet the lookup finds
    // nothing: the entry is dropped and not handed on to the other browser.
    EXPECT_FALSE(client->client()->GetBrowserForWindowHandle(view));
    EXPECT_FALSE(client->client()->isClosingBrowser(first->browserId()));
}

TEST_F(CefClientTest, ABrowserWithoutPluginsReportsNone)
{
    // Works although SetUp has already installed the visit, because that lambda reads the list
    // only when a browser is created.
    pluginNames.clear();
    open();
    // No report at all is expected, which differs from a report holding an empty list.
    EXPECT_TRUE(lifeSpan->plugins.empty());
}

TEST_F(CefClientTest, APopupOpensOnlyWhenTheDelegateSaysSo)
{
    auto page = open();
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool opens;
    };
    // A delegate without an answer counts as a refusal, so the first two cases end alike.
    for (const auto& c : { Case { "no_answer", std::nullopt, false }, Case { "refused", false, false }, Case { "allowed", true, true } }) {
        SCOPED_TRACE(c.name);
        lifeSpan->popupAnswer = c.answer;
        auto token = page->openPopup("https://editor.example.com/popup.html");
        ASSERT_TRUE(runMainUntil([&] { return backend->popupOutcome(token).has_value(); }));
        // A popup's outcome is zero when nothing opened and nonzero when a window did.
        EXPECT_EQ(*backend->popupOutcome(token) != 0, c.opens);
    }
    EXPECT_EQ(lifeSpan->popupURLs.back(), "https://editor.example.com/popup.html");

    // Without a life-span delegate nothing opens either.
    client->setLifeSpanDelegate(nullptr);
    // The delegate's answer was left at true by the last case, so the zero below comes from the
    // delegate being gone and not from a refusal.
    auto token = page->openPopup("https://editor.example.com/popup.html");
    ASSERT_TRUE(runMainUntil([&] { return backend->popupOutcome(token).has_value(); }));
    EXPECT_EQ(*backend->popupOutcome(token), 0);
}

TEST_F(CefClientTest, AnswersClaimedRequestsAndLetsGoOfEachHandlerWhenItIsDone)
{
    // Sends nothing during the test, which keeps its request open until the browser is closed.
    auto pending = platform::reactive::Subject<QVHTTPAnswer>::create();
    // Declines URLs containing "/network/" and claims the others, the page's own URL included.
    resources->claims = [](const std::string& url) { return url.find("/network/") == std::string::npos; };
    resources->answers = [&](const host_test::SeenRequest& request) {
        if (request.url.find("fail") != std::string::npos)
            return Signal<QVHTTPAnswer>::error(platform::base::Error("test", -1));
        if (request.url.find("pending") != std::string::npos)
            return pending->signal();
        return Signal<QVHTTPAnswer>::just(answer(200, { { "Content-Type", "text/plain" } }, std::string(100 * 1024, 'k')));
    };
    auto page = open();
    // Asks the client anew at each call, so it can be used inside the waits.
    auto handlers = [&] { return client->client()->resourceHandlerCount(); };

    auto served = page->request(ScriptedRequest { "GET", "https://editor.example.com/served" });
    ASSERT_TRUE(served->waitForAnswer());
    EXPECT_EQ(served->answer().outcome, Outcome::Fulfilled);
    EXPECT_EQ(served->answer().body.size(), 100u * 1024);
    // Waited for, since the page may have its complete answer before the client has let go of the
    // handler.
    EXPECT_TRUE(runMainUntil([&] { return handlers() == 0; })) << "after its last byte";

    auto failed = page->request(ScriptedRequest { "GET", "https://editor.example.com/fail" });
    ASSERT_TRUE(failed->waitForAnswer());
    EXPECT_EQ(failed->answer().outcome, Outcome::Failed);
    EXPECT_TRUE(runMainUntil([&] { return handlers() == 0; })) << "on failure";

    auto passed = page->request(ScriptedRequest { "GET", "https://editor.example.com/network/x" });
    ASSERT_TRUE(passed->waitForAnswer());
    EXPECT_EQ(passed->answer().outcome, Outcome::PassedThrough);

    auto waiting = page->request(ScriptedRequest { "GET", "https://editor.example.com/pending" });
    // The served and the failed request were seen to release their handlers, so the one counted
    // here belongs to the pending request.
    ASSERT_TRUE(runMainUntil([&] { return handlers() == 1; }));
    client->client()->GetBrowserForWindowHandle(lifeSpan->created.back())->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(runMainUntil([&] { return handlers() == 0; })) << "on cancel";
    // The four are the page, "served", "fail" and "pending". The "/network/" URL was declined
    // before the delegate was asked for an answer, so it is not among them.
    EXPECT_EQ(resources->seen.size(), 4u) << "the page and three requests; the declined one made no handler";
}

TEST_F(CefClientTest, TakesOverOnlyRequestsOfItsOwnBrowsers)
{
    // A second client with its own delegate and browser. The fixture's open() creates browsers of
    // `client` only, so this one is created by hand.
    auto other = QVCEFClient::create();
    auto otherLifeSpan = std::make_shared<RecordingLifeSpan>();
    other->setLifeSpanDelegate(otherLifeSpan);
    CefWindowInfo info;
    info.SetAsWindowless(std::make_shared<int>(0), false);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, other->client(), kPage, CefBrowserSettings(), nullptr));
    ASSERT_TRUE(runMainUntil([&] { return !otherLifeSpan->created.empty(); }));
    auto foreign = other->client()->GetBrowserForWindowHandle(otherLifeSpan->created.back());
    ASSERT_TRUE(foreign);

    // The same request object is used for both clients' browsers, which leaves the browser as the
    // only difference between the refused and the accepted call.
    auto request = CefRequest::Create();
    request->SetURL("https://editor.example.com/a");
    EXPECT_FALSE(client->client()->GetResourceHandler(foreign, foreign->GetMainFrame(), request));
    open();
    auto own = client->client()->GetBrowserForWindowHandle(lifeSpan->created.back());
    EXPECT_TRUE(client->client()->GetResourceHandler(own, own->GetMainFrame(), request));
}

// Hands back whatever the test has stored, including no answer.
class MenuDelegate final : public QVCEFClientDisplayDelegate {
public:
    std::optional<bool> override_;
    std::optional<bool> cefClientShouldOverrideContextMenu(QVCEFClient&) override { return override_; }
};

TEST_F(CefClientTest, ClearsThePagesContextMenuOnlyWhenTheDisplayDelegateAsks)
{
    EXPECT_FALSE(client->client()->GetContextMenuHandler()) << "no display delegate";
    auto display = std::make_shared<MenuDelegate>();
    client->setDisplayDelegate(display);
    // The client has to ask the delegate each time the handler is fetched: the answer changes
    // between rounds while the delegate stays installed. No answer and false both leave the page
    // its own menu.
    for (auto [answer, expected] : std::vector<std::pair<std::optional<bool>, bool>> { { std::nullopt, false }, { false, false }, { true, true } }) {
        display->override_ = answer;
        EXPECT_EQ(bool(client->client()->GetContextMenuHandler()), expected);
    }
}

} // namespace
