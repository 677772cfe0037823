#include "support/scripted_fixture.h"

#include <platform/browser/browser_error.h>
#include <platform/browser/browser_view_factory.h>
#include <platform/browser/cef_web_plugin.h>

namespace {

using namespace browser_test;
using platform::browser::ScriptedRequest;
using testing::support::drainMain;
using testing::support::runMainUntil;

Expected<CefRefPtr<CefValue>> evaluate(CefRefPtr<CefBrowser> browser, const std::string& code)
{
    std::optional<Expected<CefRefPtr<CefValue>>> result;
    browser->GetMainFrame()->EvaluateJavaScript(code, [&](auto value) { result = value; });
    EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
    return result ? *result : Expected<CefRefPtr<CefValue>>(Error("none", -1));
}

// A client with no handlers at all.
class BareClient final : public CefClient, public CefRefCounting {
};

TEST(BrowserLayer, DoesNothingBeforeItIsInitialized)
{
    CefRefPtr<TestClient> client = new TestClient();
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client, browser_test::kPageURL, CefBrowserSettings(), nullptr));
    EXPECT_FALSE(CefCommandLine::GetGlobalCommandLine());
    EXPECT_FALSE(platform::browser::browserProcessId());
    CefShutdown();
}

TEST(BrowserLayer, ABrowserThatCannotStartLeavesTheLayerReadyForAnotherTry)
{
    auto backend = platform::browser::ScriptedBackend::install();
    backend->failNextStart();
    static char program[] = "kevra";
    static char* argv[] = { program, nullptr };
    EXPECT_FALSE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
    backend = platform::browser::ScriptedBackend::install();
    EXPECT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
    EXPECT_FALSE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr)) << "the browser is started once";
    CefShutdown();
    EXPECT_TRUE(backend->stopped());
}

TEST_F(ScriptedBrowserTest, ABrowserIsReportedThenLoadsItsURL)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto first = open(client);
    auto second = open(client, "https://editor.example.com/two.html");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetIdentifier(), second->GetIdentifier());
    EXPECT_FALSE(first->IsSame(second));
    EXPECT_TRUE(first->IsSame(first->GetHost()->GetBrowser()));
    EXPECT_FALSE(first->IsPopup());
    EXPECT_TRUE(first->IsValid());
    EXPECT_TRUE(first->GetHost()->GetWindowHandle());
    EXPECT_NE(first->GetHost()->GetWindowHandle(), second->GetHost()->GetWindowHandle());
    EXPECT_EQ(pageOf(first)->navigations(), (std::vector<std::string> { kPageURL }));
    EXPECT_EQ(pageOf(first)->width(), 1024);
    EXPECT_EQ(pageOf(first)->height(), 700);
}

TEST_F(ScriptedBrowserTest, ClosingPolitelyRunsTheUnloadHandlerBeforeTheBrowserGoes)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client, { { "https://storage_service/unload", "bye" } });
    auto page = pageOf(browser);
    ScriptedRequest unload;
    unload.method = "POST";
    unload.url = "https://storage_service/unload";
    unload.resourceType = "Ping";
    page->setUnloadRequests({ unload });

    browser->GetHost()->CloseBrowser(false);
    EXPECT_TRUE(browser->IsValid()) << "closing takes until the page has gone";
    ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
    EXPECT_TRUE(page->unloadRan());
    EXPECT_EQ(page->exchanges().back()->answer().body, "bye") << "the unload handler's request was still answered";
    EXPECT_EQ(client->doClose, (std::vector<int> { browser->GetIdentifier() }));
    EXPECT_EQ(client->beforeClose, (std::vector<int> { browser->GetIdentifier() }));
    EXPECT_FALSE(browser->IsValid());
    EXPECT_FALSE(browser->GetMainFrame());
    browser->GetHost()->CloseBrowser(false);
    drainMain();
    EXPECT_EQ(client->beforeClose.size(), 1u);
}

TEST_F(ScriptedBrowserTest, ForcingTheCloseSkipsTheUnloadHandler)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
    EXPECT_FALSE(pageOf(browser)->unloadRan());
}

TEST_F(ScriptedBrowserTest, APageThatClosesItselfEndsItsBrowser)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    pageOf(browser)->closeItself();
    ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
    EXPECT_EQ(client->doClose.size(), 1u);
}

struct ViewRecord {
    int closeWindowCalls = 0;
};

TEST_F(ScriptedBrowserTest, TheViewsWindowClosesOnlyWhenTheClientLeavesTheCloseToTheLayer)
{
    auto record = std::make_shared<ViewRecord>();
    CefWindowHandle parent = std::make_shared<int>(1);
    CefWindowHandle madeView = std::make_shared<int>(2);
    platform::browser::setBrowserViewFactory([record, parent, madeView](const CefWindowInfo& info) {
        EXPECT_EQ(info.parent_view, parent);
        return platform::browser::BrowserView { madeView, nullptr, [record] { ++record->closeWindowCalls; } };
    });
    for (bool clientCloses : { false, true }) {
        CefRefPtr<TestClient> client = new TestClient();
        client->doCloseAnswer = clientCloses;
        CefWindowInfo info;
        info.SetAsChild(parent, 0, 0, 800, 600);
        ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client, kPageURL, CefBrowserSettings(), nullptr));
        ASSERT_TRUE(runMainUntil([&] { return !client->created.empty(); }));
        EXPECT_EQ(client->created[0]->GetHost()->GetWindowHandle(), madeView);
        client->created[0]->GetHost()->CloseBrowser(false);
        ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
    }
    platform::browser::setBrowserViewFactory(nullptr);
    EXPECT_EQ(record->closeWindowCalls, 1);
}

struct BindingCase {
    const char* name;
    const char* origin; // null: the page's own
    std::string payload;
    bool delivered;
};

class BindingTest : public ScriptedBrowserTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(BindingTest, TakesOnlyTheApplicationsMessagesFromThePagesOrigin)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto page = pageOf(browser);
    auto& c = GetParam();
    if (c.origin)
        page->callBindingFrom(c.origin, c.payload);
    else
        page->callBinding(c.payload);
    page->callBinding(R"({"message":"ready"})");
    ASSERT_TRUE(runMainUntil([&] { return !client->messages.empty() && client->messages.back().first == "ready"; }));
    EXPECT_EQ(client->messages.size(), c.delivered ? 2u : 1u);
    if (c.delivered) {
        EXPECT_EQ(client->messages[0].second->GetString(0), "didLoadViewer");
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, BindingTest,
    ::testing::Values(BindingCase { "declared", nullptr, R"({"message":"report","arguments":["didLoadViewer"]})", true },
        BindingCase { "other_origin", "https://ads.example.net", R"({"message":"report","arguments":["didLoadViewer"]})", false },
        BindingCase { "no_origin", "", R"({"message":"report","arguments":["didLoadViewer"]})", false },
        BindingCase { "undeclared", nullptr, R"({"message":"deleteEverything"})", false },
        BindingCase { "malformed", nullptr, "report didLoadViewer", false }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedBrowserTest, ABlankDocumentOfItsOwnCannotCallTheApplication)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    browser->GetMainFrame()->LoadString("<p>blank</p>", "");
    auto page = pageOf(browser);
    ASSERT_TRUE(runMainUntil([&] { return page->url().rfind("data:", 0) == 0; }));
    page->callBindingFrom(kPageOrigin, R"({"message":"ready"})");
    drainMain();
    EXPECT_TRUE(client->messages.empty());
}

TEST_F(ScriptedBrowserTest, JavaScriptRunsInThePageAndEvaluationsBringTheirValueBack)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto page = pageOf(browser);
    page->setScriptResponder([](const std::string& code) -> std::optional<std::string> {
        if (code.find("throw") != std::string::npos)
            return std::nullopt;
        return R"({"saved":[1,2.5,"x"]})";
    });
    browser->GetMainFrame()->ExecuteJavaScript("document['main'].save();", "kevra://editor", 0);
    auto value = evaluate(browser, "state()");
    ASSERT_TRUE(value);
    auto saved = (*value)->GetDictionary()->GetList("saved");
    EXPECT_EQ(saved->GetInt(0), 1);
    EXPECT_EQ(saved->GetDouble(1), 2.5);
    EXPECT_EQ(saved->GetString(2), "x");
    auto thrown = evaluate(browser, "throw new Error('no')");
    ASSERT_FALSE(thrown);
    EXPECT_TRUE(thrown.error().matches(platform::browser::kBrowserErrorDomain, platform::browser::BrowserScriptException));
    EXPECT_EQ(page->scripts()[0], "document['main'].save();\n//# sourceURL=kevra://editor");

    auto frame = browser->GetMainFrame();
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
    std::optional<Expected<CefRefPtr<CefValue>>> late;
    frame->EvaluateJavaScript("1", [&](auto value) { late = value; });
    ASSERT_TRUE(runMainUntil([&] { return late.has_value(); }));
    ASSERT_FALSE(*late);
    EXPECT_TRUE(late->error().matches(platform::browser::kBrowserErrorDomain, platform::browser::BrowserUnavailable));
}

TEST_F(ScriptedBrowserTest, TitleAddressConsoleAndFullScreenReachTheDisplayHandlerOncePerChange)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto page = pageOf(browser);
    ASSERT_TRUE(runMainUntil([&] { return !client->addresses.empty(); }));
    EXPECT_EQ(client->addresses, (std::vector<std::string> { kPageURL }));
    page->setTitle("Quarterly review");
    page->setTitle("Quarterly review");
    page->log("editor ready");
    for (bool fullscreen : { true, true, false })
        page->setFullscreen(fullscreen);
    drainMain();
    EXPECT_EQ(client->titles.back(), "Quarterly review");
    EXPECT_EQ(std::count(client->titles.begin(), client->titles.end(), "Quarterly review"), 1);
    EXPECT_EQ(client->consoleMessages, (std::vector<std::string> { "editor ready" }));
    EXPECT_EQ(client->fullscreenChanges, (std::vector<bool> { true, false }));
}

CefKeyEvent letter(char16_t c, std::uint32_t modifiers = 0)
{
    CefKeyEvent event;
    event.type = KEYEVENT_KEYDOWN;
    event.character = c;
    event.unmodified_character = c;
    event.modifiers = modifiers;
    return event;
}

TEST_F(ScriptedBrowserTest, TheKeyboardHandlerSeesEveryKeyFirstAndMayKeepIt)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto page = pageOf(browser);
    browser->GetHost()->SendKeyEvent(letter(u'a'));
    EXPECT_EQ(page->keys().size(), 1u) << "without a keyboard handler keys go straight to the page";

    client->keyboardHandler = true;
    int marker = 0;
    auto event = letter(u'v', EVENTFLAG_COMMAND_DOWN);
    event.os_event = &marker;
    browser->GetHost()->SendKeyEvent(event);
    ASSERT_EQ(client->preKeys.size(), 1u);
    EXPECT_EQ(client->preKeys[0].os_event, &marker);
    EXPECT_EQ(client->keys.size(), 1u);
    ASSERT_EQ(page->keys().size(), 2u);
    EXPECT_EQ(page->keys()[1].commands, (std::vector<std::string> { "paste" }));

    client->consumePreKeys = true;
    browser->GetHost()->SendKeyEvent(letter(u'b'));
    EXPECT_EQ(page->keys().size(), 2u) << "a key the handler keeps never reaches the page";
    EXPECT_EQ(client->keys.size(), 1u);
}

TEST_F(ScriptedBrowserTest, ARightClickAsksTheContextMenuHandlerWithAnEmptyMenu)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto host = browser->GetHost();
    CefMouseEvent at { 30, 40, 0 };
    host->SendMouseClickEvent(at, MBT_RIGHT, false, 1);
    host->SendMouseClickEvent(at, MBT_RIGHT, true, 1);
    EXPECT_TRUE(client->contextMenus.empty()) << "without a handler the page keeps its own menu";
    client->menuHandler = true;
    host->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    host->SendMouseClickEvent(at, MBT_RIGHT, false, 1);
    EXPECT_TRUE(client->contextMenus.empty());
    host->SendMouseClickEvent(at, MBT_RIGHT, true, 1);
    EXPECT_EQ(client->contextMenus, (std::vector<std::pair<int, int>> { { 30, 40 } }));
    host->SendMouseWheelEvent(at, 0, -3);
    host->SendMouseMoveEvent(at, false);
    auto mice = pageOf(browser)->mice();
    ASSERT_EQ(mice.size(), 7u);
    EXPECT_EQ(mice[1].type, "mouseReleased");
    EXPECT_EQ(mice[1].button, "right");
    EXPECT_EQ(mice[5].type, "mouseWheel");
    EXPECT_EQ(mice[5].deltaY, 3);
    EXPECT_EQ(mice[6].type, "mouseMoved");
}

TEST_F(ScriptedBrowserTest, EditCommandsGoToTheFocusedFrame)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    auto frame = browser->GetFocusedFrame();
    ASSERT_TRUE(frame);
    frame->Undo();
    frame->Redo();
    frame->Cut();
    frame->Copy();
    frame->Paste();
    frame->Delete();
    frame->SelectAll();
    EXPECT_EQ(pageOf(browser)->editCommands(),
        (std::vector<std::string> { "undo", "redo", "cut", "copy", "paste", "delete", "selectAll" }));
}

TEST_F(ScriptedBrowserTest, AWindowlessBrowserPaintsIntoItsRenderHandlerAndFollowsItsSize)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->renderHandler = true;
    client->resources = serve({ { kPageURL, "<p>drawn</p>" } });
    auto browser = open(client, kPageURL, true);
    auto page = pageOf(browser);
    EXPECT_TRUE(page->framesEnabled());
    EXPECT_EQ(page->width(), 640);
    std::vector<unsigned char> pixels(2 * 2 * 4, 200);
    page->paint(2, 2, pixels);
    page->paint(3, 3, std::vector<unsigned char>(5, 0));
    drainMain();
    EXPECT_EQ(client->frames, 1) << "a frame whose buffer does not match its size is dropped";
    EXPECT_EQ(client->lastFrame, pixels);

    client->viewRect = { 0, 0, 320, 200 };
    browser->GetHost()->WasResized();
    EXPECT_EQ(page->width(), 320);
    EXPECT_EQ(page->height(), 200);
    browser->GetHost()->SetFocus(false);
    EXPECT_EQ(page->focus(), false);
}

TEST_F(ScriptedBrowserTest, AWindowedBrowserWithoutAViewDrawsNothing)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->renderHandler = true;
    auto browser = open(client);
    EXPECT_FALSE(pageOf(browser)->framesEnabled()) << "windowed browsers draw into the ui layer's view only";
}

TEST_F(ScriptedBrowserTest, PopupsOpenOnlyWhenTheClientAllowsThem)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client, { { "https://editor.example.com/help.html", "<p>help</p>" } });
    auto page = pageOf(browser);

    auto refused = page->openPopup("https://ads.example.net/");
    ASSERT_TRUE(runMainUntil([&] { return backend->popupOutcome(refused).has_value(); }));
    EXPECT_EQ(*backend->popupOutcome(refused), 0);
    EXPECT_EQ(client->popupsAsked, (std::vector<std::string> { "https://ads.example.net/" }));
    EXPECT_EQ(client->created.size(), 1u);

    client->allowPopups = true;
    auto allowed = page->openPopup("https://editor.example.com/help.html");
    ASSERT_TRUE(runMainUntil([&] { return client->created.size() == 2; }));
    auto popup = client->created[1];
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_EQ(*backend->popupOutcome(allowed), popup->GetIdentifier());
    ScriptedRequest load;
    load.url = "https://editor.example.com/help.html";
    load.resourceType = "Document";
    load.mainFrameNavigation = true;
    auto exchange = backend->page(popup->GetIdentifier())->request(load);
    ASSERT_TRUE(exchange->waitForAnswer());
    EXPECT_EQ(exchange->answer().body, "<p>help</p>");
}

TEST_F(ScriptedBrowserTest, AClientWithoutLifeSpanHandlerGetsNoPopups)
{
    CefRefPtr<TestClient> owner = new TestClient();
    auto browser = openLoaded(owner);
    CefRefPtr<BareClient> bare = new BareClient();
    CefWindowInfo info;
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, bare, kPageURL, CefBrowserSettings(), nullptr));
    ASSERT_TRUE(runMainUntil([&] { return backend->pages().size() == 2; }));
    auto barePage = backend->pages().back();
    drainMain();
    auto token = barePage->openPopup("https://editor.example.com/popup.html");
    ASSERT_TRUE(runMainUntil([&] { return backend->popupOutcome(token).has_value(); }));
    EXPECT_EQ(*backend->popupOutcome(token), 0);
}

TEST_F(ScriptedBrowserTest, ACrashedBrowserProcessIsToldToEveryClientAndClosingStillWorks)
{
    CefRefPtr<TestClient> first = new TestClient();
    CefRefPtr<TestClient> second = new TestClient();
    auto one = openLoaded(first);
    auto two = openLoaded(second);
    backend->crashProcess();
    ASSERT_TRUE(runMainUntil([&] { return !first->terminations.empty() && !second->terminations.empty(); }));
    EXPECT_EQ(first->terminations, (std::vector<cef_termination_status_t> { TS_PROCESS_CRASHED }));
    EXPECT_FALSE(one->IsValid());
    auto value = evaluate(one, "1");
    EXPECT_FALSE(value);
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(CefWindowInfo(), first, kPageURL, CefBrowserSettings(), nullptr));
    one->GetHost()->CloseBrowser(false);
    two->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(runMainUntil([&] { return !first->beforeClose.empty() && !second->beforeClose.empty(); }));
    EXPECT_EQ(first->doClose.size(), 1u);
}

TEST_F(ScriptedBrowserTest, ACrashedRendererIsReportedAndTheBrowserStays)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    pageOf(browser)->crashRenderer();
    ASSERT_TRUE(runMainUntil([&] { return !client->terminations.empty(); }));
    EXPECT_TRUE(browser->IsValid());
    browser->Reload();
    EXPECT_EQ(pageOf(browser)->navigations().size(), 2u);
}

TEST_F(ScriptedBrowserTest, ShuttingDownWithABrowserOpenCancelsItsPendingAnswers)
{
    CefRefPtr<TestClient> client = new TestClient();
    auto browser = openLoaded(client);
    CefRefPtr<MemoryResource> slow = new MemoryResource(200, "text/plain", "never");
    slow->hold();
    client->resources = [slow](CefRefPtr<CefRequest>) -> CefRefPtr<CefResourceHandler> { return slow; };
    ScriptedRequest request;
    request.url = "https://storage_service/slow";
    pageOf(browser)->request(request);
    ASSERT_TRUE(runMainUntil([&] { return slow->request() != nullptr; }));
    CefShutdown();
    EXPECT_TRUE(slow->cancelled());
    EXPECT_FALSE(browser->IsValid());
    backend = platform::browser::ScriptedBackend::install();
    static char program[] = "kevra";
    static char* argv[] = { program, nullptr };
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
}

// An application that names the editor runtime's plug-in as the host code does.
class PluginApp final : public CefApp, public CefBrowserProcessHandler, public CefRefCounting {
public:
    explicit PluginApp(std::string bundle) : m_bundle(std::move(bundle)) { }
    void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> commandLine) override
    {
        if (m_bundle.empty())
            return;
        commandLine->AppendSwitchWithValue("--ppapi-flash-path", m_bundle);
        commandLine->AppendSwitchWithValue("--ppapi-flash-version", "20.0.0.1");
    }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override { ++initialized; }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override { launched = commandLine; }

    int initialized = 0;
    CefRefPtr<CefCommandLine> launched;

private:
    std::string m_bundle;
};

class Plugins final : public CefWebPluginInfoVisitor, public CefRefCounting {
public:
    bool Visit(CefRefPtr<CefWebPluginInfo> info, int count, int total) override
    {
        visits.push_back({ info->GetName(), info->GetVersion(), info->GetDescription(), info->GetPath(), count, total });
        return true;
    }
    struct Record {
        std::string name, version, description, path;
        int count, total;
    };
    std::vector<Record> visits;
};

class PluginTest : public ScriptedBrowserTest, public ::testing::WithParamInterface<std::string> {
protected:
    CefRefPtr<CefApp> application() override
    {
        m_app = new PluginApp(GetParam());
        return m_app;
    }
    CefRefPtr<PluginApp> m_app;
};

TEST_P(PluginTest, ReportsTheEditorRuntimeFromItsBundle)
{
    EXPECT_TRUE(runMainUntil([&] { return m_app->initialized == 1; }));
    ASSERT_TRUE(m_app->launched);
    EXPECT_FALSE(m_app->launched->HasSwitch("remote-debugging-port"));
    auto global = CefCommandLine::GetGlobalCommandLine();
    ASSERT_TRUE(global);
    EXPECT_EQ(global->HasSwitch("ppapi-flash-path"), !GetParam().empty());

    CefRefPtr<Plugins> plugins = new Plugins();
    CefVisitWebPluginInfo(plugins);
    drainMain();
    bool present = GetParam().find("FlashPlayer.plugin") != std::string::npos;
    ASSERT_EQ(plugins->visits.size(), present ? 1u : 0u);
    if (!present)
        return;
    EXPECT_EQ(plugins->visits[0].name, "Shockwave Flash");
    EXPECT_EQ(plugins->visits[0].version, "20.0.0.1");
    EXPECT_EQ(plugins->visits[0].path, GetParam());
    EXPECT_FALSE(plugins->visits[0].description.empty());
    EXPECT_EQ(plugins->visits[0].total, 1);
}

INSTANTIATE_TEST_SUITE_P(Bundles, PluginTest,
    ::testing::Values(std::string(KEVRA_SOURCE_DIR "/resources/FlashPlayer.plugin"), std::string(KEVRA_SOURCE_DIR "/resources/Missing.plugin"),
        std::string()),
    [](auto& info) { return info.index == 0 ? std::string("bundled") : info.index == 1 ? std::string("missing") : std::string("none"); });

} // namespace
