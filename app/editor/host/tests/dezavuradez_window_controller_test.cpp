#include "support/kevra_fakes.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/editor/host/rest_service_event.h>

#include <platform/base/log_sink.h>
#include <platform/browser/browser_view_factory.h>
#include <platform/browser/cef_app.h>
#include <platform/browser/scripted_backend.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/presentation_routes.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

namespace pf = platform::foundation;
namespace ui = platform::ui;
using testing::support::runMainUntil;
using Strings = std::vector<std::string>;

class NoFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override
    {
        return platform::reactive::Signal<std::filesystem::path>::empty();
    }
};

class CoeditSessions final : public QVCoeditSessionManagerProtocol {
public:
    bool containsID(const std::string& oid) const override { return std::count(ids.begin(), ids.end(), oid) > 0; }
    Strings ids;
};

class NoConflicts final : public QVConflictManagerProtocol {
public:
    void saveACopyOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void discardMyChangesOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void keepMyVersionOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
};

class RecordingOpener final : public QVExternalURLOpening {
public:
    bool openURL(const URL& url) const override
    {
        opened.push_back(url.absoluteString());
        return true;
    }
    mutable Strings opened;
};

// A service with no routes, through which the tests hand the window its events.
class InteropService final : public QVRESTService {
public:
    explicit InteropService(std::string name) : m_name(std::move(name)) { }
    std::string serviceName() const override { return m_name; }

protected:
    QVRESTDispatchTable makeDispatchTable() override { return QVRESTDispatchTable({}); }

private:
    std::string m_name;
};

// The window's document: its change count and pending close, as calls.
class Document final : public QVZUIKevraWindowControllerDelegate {
public:
    std::shared_ptr<QVNetworkSession> networkSession() const override { return session; }
    void updateChangeCount(ui::DocumentChange change) override
    {
        edited = change == ui::DocumentChange::Done;
        calls.push_back(edited ? "done" : "cleared");
    }
    bool hasUnsavedChanges() const override { return edited; }
    void setShutdownAction(unsigned action) override { calls.push_back("action " + std::to_string(action)); }
    void setIsSafeToClose(bool) override { calls.push_back("safe"); }
    void resumeShutdown() override { calls.push_back("resume"); }
    void abortShutdown() override { calls.push_back("abort"); }
    void zuiKevraWindowControllerDidResolveConflictByOpeningKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&) override { }

    std::shared_ptr<QVNetworkSession> session;
    bool edited = false;
    Strings calls;
};

class Events final : public QVZUIKevraWindowControllerEventDelegate {
public:
    void zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("start", k); }
    void zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("finish", k); }
    void zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("fail", k); }
    Strings calls;

private:
    void note(const std::string& what, const std::shared_ptr<const QVKevra>& k) { calls.push_back(what + " " + *k->descriptor()->localID()); }
};

std::shared_ptr<QVKevra> kevraWithChanges(KevraFields fields, const pf::PropertyDictionary& changes = {})
{
    auto kevra = QVKevra::create();
    auto descriptor = descriptorWith(fields);
    if (!changes.empty())
        descriptor = *descriptor.modelByUpdatingPropertiesWithDictionary(changes);
    kevra->setDescriptor(descriptor);
    return kevra;
}

class EditorWindowTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<testing::service::PresentationDesk>();
        startService({ testing::service::presentationRoutes(desk) });
        backend = platform::browser::ScriptedBackend::install();
        static char program[] = "kevra-tests";
        static char* argv[] = { program, nullptr };
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
        platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());
        for (const char* language : { "en", "EN", "pt_BR" })
            ASSERT_TRUE(pf::createDirectory(temp / "bundle" / (std::string(language) + ".lproj")));
        defaults = pf::UserDefaults::create(temp / "defaults.json");
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", pf::PropertyValue(12345) }, { "email", pf::PropertyValue("a@b.c") } }));
        document->session = session;
        platform::base::setLogSink([this](platform::base::LogLevel, std::string_view message) {
            std::lock_guard guard(logLock);
            logged.emplace_back(message);
        });
    }
    void TearDown() override
    {
        platform::base::setLogSink(nullptr);
        for (auto& controller : controllers)
            if (auto browser = controller->browser()) {
                browser->GetHost()->CloseBrowser(true);
                EXPECT_TRUE(runMainUntil([&] { return !controller->browserView(); }));
            }
        for (auto& controller : controllers)
            if (auto window = controller->window(); window && !window->isClosed())
                window->close();
        controllers.clear();
        testing::support::drainMain();
        platform::browser::setBrowserViewFactory(nullptr);
        CefShutdown();
        ServiceStackTest::TearDown();
    }

    std::shared_ptr<QVDezavUradezWindowController> make(const std::string& language = "en")
    {
        QVDezavUradezWindowController::Collaborators c;
        c.cefClient = QVCEFClient::create();
        c.fontManager = std::make_shared<NoFonts>();
        c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), QVFileManager::defaultManager());
        c.localizer = std::make_shared<QVLocalizer>(defaults, pf::Bundle::create(temp / "bundle"), Strings { language });
        c.restServices = { interop, storage };
        c.httpRequestUtils = QVHTTPRequestUtils::create();
        c.csrfTokenManager = csrf;
        c.coeditSessionManager = coedit;
        c.conflictManager = std::make_shared<NoConflicts>();
        c.presentationService = QVPresentationService::create(session, *host, *host);
        c.urlOpener = opener;
        c.loginManager = login;
        c.settings.editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
        c.settings.hosts.tokens = { { "WEB", "web.kevra.invalid" }, { "CDN", "cdn.kevra.invalid" }, { "DELIVERY", "delivery.kevra.invalid" },
            { "UPLOAD", "upload.kevra.invalid" } };
        c.settings.hosts.webHost = "web.kevra.invalid";
        c.settings.hosts.videoSiteDomain = "videos.invalid";
        auto controller = QVDezavUradezWindowController::create(std::move(c));
        controller->setDelegate(document);
        controller->setEventDelegate(events);
        controllers.push_back(controller);
        return controller;
    }

    // Opens the kevra and waits for its page and the editor interface.
    std::shared_ptr<platform::browser::ScriptedPage> open(const std::shared_ptr<QVDezavUradezWindowController>& controller,
        const std::shared_ptr<QVKevra>& kevra, unsigned mode = QVCanvasOpenModeEdit, std::optional<std::string> key = std::nullopt)
    {
        auto before = backend->pages().size();
        controller->openKevraInModeWithAuthKey(kevra, mode, std::move(key));
        EXPECT_TRUE(runMainUntil([&] { return backend->pages().size() > before && controller->flashEditorAPI() && !backend->lastPage()->url().empty(); }));
        return backend->lastPage();
    }

    // Hands the window an event the way a service does, and lets it run.
    void post(const std::shared_ptr<QVDezavUradezWindowController>& controller, std::shared_ptr<const QVRESTServiceEvent> event)
    {
        interop->contextDelegate()->handleServiceEvent(std::move(event));
        EXPECT_EQ(interop->contextDelegate().get(), static_cast<QVRESTServiceContextDelegate*>(controller.get()));
        testing::support::drainMain();
    }
    static std::shared_ptr<const QVRESTServiceEvent> jsEvent(const std::string& name)
    {
        return std::make_shared<QVRESTInteropServiceEventHandleJSEvent>(pf::PropertyDictionary { { "eventName", pf::PropertyValue(name) } });
    }
    static Strings sidebarAndStateCalls(const std::shared_ptr<platform::browser::ScriptedPage>& page)
    {
        Strings calls;
        for (const auto& script : page->scripts())
            if (script.find("Sidebar") != std::string::npos || script.find("setKevraToLocal") != std::string::npos
                || script.find("hasConnection") != std::string::npos)
                calls.push_back(script);
        return calls;
    }
    Strings logLines()
    {
        std::lock_guard guard(logLock);
        return logged;
    }

    std::shared_ptr<testing::service::PresentationDesk> desk;
    std::shared_ptr<platform::browser::ScriptedBackend> backend;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<InteropService> interop = std::make_shared<InteropService>("interop_service");
    std::shared_ptr<InteropService> storage = std::make_shared<InteropService>("storage_service");
    std::shared_ptr<CoeditSessions> coedit = std::make_shared<CoeditSessions>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<Document> document = std::make_shared<Document>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::vector<std::shared_ptr<QVDezavUradezWindowController>> controllers;
    std::mutex logLock;
    Strings logged;
};

std::string text(const pf::PropertyDictionary& environment, const std::string& key)
{
    auto found = environment.find(key);
    return found != environment.end() && found->second.string() ? *found->second.string() : "<missing>";
}

bool flag(const pf::PropertyDictionary& environment, const std::string& key)
{
    auto found = environment.find(key);
    return found != environment.end() && found->second.boolean() && *found->second.boolean();
}

TEST_F(EditorWindowTest, TheWindowWaitsCentredUntilTheEditorOpens)
{
    auto controller = make();
    auto window = controller->zuiWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->contentView()->frame().size.width, 1024);
    EXPECT_EQ(window->contentView()->frame().size.height, 700);
    EXPECT_TRUE(window->isWaiting());
    EXPECT_FALSE(controller->browserView());
    EXPECT_EQ(controller->restServices().size(), 2u);
    EXPECT_EQ(controller->restServiceForName("storage_service"), storage);
    EXPECT_FALSE(controller->restServiceForName("media_service"));

    platform::reactive::Property<double> progress { 0.25 };
    controller->showLoadingViewWithProgressSignal(progress.signal());
    EXPECT_FALSE(window->isWaiting());
    progress.setValue(0.5);
    testing::support::drainMain();
    EXPECT_DOUBLE_EQ(window->progress(), 0.5);

    controller->setKevra(kevraWithChanges({}, { { "title", pf::PropertyValue("") } }));
    EXPECT_EQ(window->title(), "");
    controller->setKevra(kevraWithChanges({}));
    EXPECT_EQ(window->title(), "Title abc");
}

TEST_F(EditorWindowTest, EachOpenModeGivesItsEnvironmentAndWindowMode)
{
    struct Case {
        unsigned mode;
        std::optional<std::string> key;
        const char* language;
        bool fullScreen;
        const char* defaultMode;
        const char* languageCode;
    };
    for (const auto& c : { Case { QVCanvasOpenModeEdit, std::nullopt, "en", false, "edit", "en" },
             Case { QVCanvasOpenModePresent, std::nullopt, "pt_BR", true, "present", "pt" },
             Case { QVCanvasOpenModeView, std::nullopt, "EN", false, "present", "en" },
             Case { QVCanvasOpenModeFollow, "key-1", "en", true, "present", "en" },
             Case { QVCanvasOpenModeJustCreated, std::nullopt, "en", false, "edit", "en" } }) {
        SCOPED_TRACE(c.mode);
        auto controller = make(c.language);
        auto page = open(controller, kevraWithChanges({}), c.mode, c.key);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->url(), "https://web.kevra.invalid/s-abc/edit/dezavuradez.html");
        EXPECT_EQ(controller->zuiWindow()->isInPresentMode(), c.fullScreen);
        auto environment = controller->currentEnvironment();
        EXPECT_EQ(environment.size(), 8u);
        EXPECT_EQ(text(environment, "kevra_id"), "s-abc");
        EXPECT_EQ(flag(environment, "full_screen"), c.fullScreen);
        EXPECT_EQ(text(environment, "default_mode"), c.defaultMode);
        EXPECT_EQ(text(environment, "language"), c.languageCode);
        EXPECT_EQ(text(environment, "csrf_token"), csrf->currentCSRFToken());
        EXPECT_EQ(text(environment, "connection_state"), "false");
        EXPECT_EQ(controller->isGuestKevra(), c.key.has_value());
        EXPECT_EQ(controller->authKeyForServiceTokens(), c.key);
        if (c.key) {
            // A guest is a new user every time the environment is built.
            auto first = text(environment, "user_id");
            EXPECT_EQ(first.size(), 36u);
            EXPECT_NE(text(controller->currentEnvironment(), "user_id"), first);
        } else {
            EXPECT_EQ(text(environment, "user_id"), "12345");
        }
        EXPECT_EQ(controller->httpRequestUtils()->networkSession(), session) << "the document's session";
    }
    EXPECT_EQ(events->calls, (Strings(5, "start abc")));
}

TEST_F(EditorWindowTest, PrivacyAndServerIdDecideWhetherTheKevraIsLocalOnly)
{
    struct Case {
        const char* name;
        unsigned privacy;
        std::optional<std::string> oid;
        const char* isLocal;
        bool localOnly;
    };
    auto controller = make();
    for (const auto& c : { Case { "local_with_server_id", 4, "o-abc", "true", true }, Case { "no_server_id", 3, std::nullopt, "false", true },
             Case { "online", 3, "o-abc", "false", false } }) {
        SCOPED_TRACE(c.name);
        controller->setKevra(kevraWithChanges({ .oid = c.oid, .privacy = c.privacy }));
        EXPECT_EQ(text(controller->currentEnvironment(), "is_local"), c.isLocal);
        EXPECT_EQ(controller->isLocalOnlyKevra(), c.localOnly);
    }
}

TEST_F(EditorWindowTest, ThePageMayReadFromTheServiceHostsAndTheEditorServicesOverHttpsOnly)
{
    auto controller = make();
    controller->setKevra(kevraWithChanges({}));
    const std::string origin = "https://web.kevra.invalid";
    EXPECT_EQ(controller->crossOriginAllowList(),
        (std::vector<QVCrossOriginEntry> { { origin, "https", "cdn.kevra.invalid", false }, { origin, "https", "videos.invalid", true },
            { origin, "https", "delivery.kevra.invalid", true }, { origin, "https", "upload.kevra.invalid", true },
            { origin, "https", "interop_service", false }, { origin, "https", "storage_service", false } }));
}

TEST_F(EditorWindowTest, OnlyAFlashPluginAboveVersionThirteenRunsTheEditor)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> plugins;
        bool usable;
    };
    for (const auto& c : { Case { "thirteen", { { "Shockwave Flash", "13.0.0.214" } }, false },
             Case { "fourteen", { { "Shockwave Flash", "14.0.0.125" } }, true },
             Case { "name_among_words", { { "Adobe Shockwave Flash Player", "32.0" } }, true },
             Case { "the_bundled_one", { { "Shockwave Flash", "20.0.0.1" } }, true },
             Case { "second_of_two", { { "Other", "40.0" }, { "Shockwave Flash", "15" } }, true },
             Case { "other_name", { { "Shockwave", "32.0" } }, false }, Case { "no_number", { { "Shockwave Flash", "beta" } }, false },
             Case { "none", {}, false } }) {
        SCOPED_TRACE(c.name);
        std::vector<QVPluginRecord> records;
        for (const auto& [name, version] : c.plugins)
            records.push_back({ { "name", pf::PropertyValue(name) }, { "version", pf::PropertyValue(version) } });
        EXPECT_EQ(QVDezavUradezWindowController::hasUsablePlugin(records), c.usable);
    }
}

TEST_F(EditorWindowTest, AnEditorThatCannotRunShowsAnAlertAndClosesItsWindow)
{
    // Neither a missing plug-in nor a kevra of another edition ends the program.
    struct Case {
        const char* name;
        pf::PropertyDictionary changes;
        bool plugins;
    };
    for (const auto& c : { Case { "no_plugin", {}, false }, Case { "other_schema", { { "xmlSchemaVersion", pf::PropertyValue("2") } }, true } }) {
        SCOPED_TRACE(c.name);
        auto controller = make();
        auto window = controller->zuiWindow();
        window->makeKeyAndOrderFront(nullptr);
        controller->openKevraInModeWithAuthKey(kevraWithChanges({}, c.changes), QVCanvasOpenModeEdit, std::nullopt);
        if (!c.plugins)
            controller->cefClientDidFindPluginsForBrowserView(*controller->cefClient(),
                { { { "name", pf::PropertyValue("Shockwave Flash") }, { "version", pf::PropertyValue("13.0") } } }, controller->browserView());
        auto alert = ui::Alert::alertForWindow(window->attachedSheet());
        ASSERT_TRUE(alert);
        EXPECT_FALSE(window->isClosed());
        alert->buttons().at(0)->performClick();
        ASSERT_TRUE(runMainUntil([&] { return window->isClosed(); }));
    }
}

TEST_F(EditorWindowTest, APopupOpensOnlyWebPagesAndOnlyOutsideTheEditor)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    ASSERT_TRUE(page);
    for (const char* url : { "https://example.com/help", "http://example.com/old", "mailto:someone@example.com", "file:///etc/passwd" }) {
        SCOPED_TRACE(url);
        auto token = page->openPopup(url);
        ASSERT_TRUE(runMainUntil([&] { return backend->popupOutcome(token).has_value(); }));
        EXPECT_EQ(*backend->popupOutcome(token), 0) << "never a window of the browser's own";
    }
    EXPECT_EQ(opener->opened, (Strings { "https://example.com/help", "http://example.com/old" }));
    auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "opening unknown URL in browser: mailto:someone@example.com"), lines.end());
}

TEST_F(EditorWindowTest, TheLoadedEditorFollowsTheConnectionAndSeesNewerServerVersions)
{
    desk->put({ .oid = "o-abc", .title = "Server", .version = 9 });
    coedit->ids = { "o-abc" };
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}, { { "checksum", pf::PropertyValue("c2") }, { "lastSyncedChecksum", pf::PropertyValue("c1") } }));
    ASSERT_TRUE(page);
    EXPECT_TRUE(sidebarAndStateCalls(page).empty()) << "nothing before the editor has loaded";

    post(controller, jsEvent("didLoadViewer"));
    EXPECT_EQ(events->calls, (Strings { "start abc", "finish abc" }));
    EXPECT_EQ(sidebarAndStateCalls(page),
        (Strings { "document['main'].setKevraToLocal('false');", "document['main'].hasConnection('false');", "showOfflineSidebar();" }));

    controller->setHasConnection(true);
    controller->setHasConnection(true); // no change, nothing sent
    ASSERT_TRUE(runMainUntil([&] { return sidebarAndStateCalls(page).size() == 5; }));
    EXPECT_EQ(sidebarAndStateCalls(page).back(), "showConflictSidebar();");
    EXPECT_EQ(sidebarAndStateCalls(page)[3], "document['main'].hasConnection('true');");

    // Without local changes, or with a server copy that is not newer, or a failed fetch, no conflict.
    struct Case {
        const char* name;
        const char* checksum;
        int serverVersion;
        bool onServer;
    };
    for (const auto& c : { Case { "unchanged", "c1", 9, true }, Case { "same_version", "c2", 5, true }, Case { "fetch_fails", "c2", 9, false } }) {
        SCOPED_TRACE(c.name);
        auto other = make();
        desk->put({ .oid = "o-xyz", .title = "Server", .version = c.serverVersion });
        if (!c.onServer)
            desk->setAnswer(testing::service::CannedAnswer { 404, "{}" });
        auto otherPage = open(other,
            kevraWithChanges({ .oid = "o-xyz" }, { { "checksum", pf::PropertyValue(c.checksum) }, { "lastSyncedChecksum", pf::PropertyValue("c1") } }));
        other->setHasConnection(true);
        auto before = service->requests().size();
        post(other, jsEvent("didLoadViewer"));
        ASSERT_TRUE(runMainUntil([&] { return service->requests().size() > before; }));
        testing::support::runMainUntil([] { return false; }, platform::dispatch::seconds(0.2));
        auto calls = sidebarAndStateCalls(otherPage);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "showConflictSidebar();"), 0);
        desk->setAnswer(std::nullopt);
    }
}

TEST_F(EditorWindowTest, ShowModeEventsTogglePresentModeAndAFailedLoadOnlyReachesAnalytics)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    auto window = controller->zuiWindow();
    post(controller, jsEvent("didEnterShowMode"));
    EXPECT_TRUE(window->isInPresentMode());
    post(controller, jsEvent("didLeaveShowMode"));
    EXPECT_FALSE(window->isInPresentMode());
    post(controller, jsEvent("didFailToLoad"));
    post(controller, jsEvent("somethingElse"));
    EXPECT_EQ(events->calls, (Strings { "start abc", "fail abc" }));
    EXPECT_FALSE(window->isClosed());
}

TEST_F(EditorWindowTest, ForcedSavesRunTheirHandlersInOrderOnceWhenTheSaveEnds)
{
    auto controller = make();
    Strings ran;
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("early"); });
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle) << "no browser: nothing starts";

    auto page = open(controller, kevraWithChanges({}));
    controller->zuiWindow()->makeKeyAndOrderFront(nullptr);
    // A report outside a save only marks the document.
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    EXPECT_EQ(document->calls, (Strings { "done" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);

    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("A"); });
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("B"); });
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::saving);
    auto scripts = page->scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "document['main'].save();"), 1);
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(false));
    EXPECT_EQ(ran, (Strings { "A", "B" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);
    EXPECT_EQ(document->calls, (Strings { "done", "cleared", "resume" }));

    // While the failure alert is up a forced save starts nothing and its handler runs at once.
    controller->forceSaveChanges();
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    ASSERT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::failed);
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("C"); });
    EXPECT_EQ(ran, (Strings { "A", "B", "C" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::failed);
    EXPECT_FALSE(ran.empty() && ran.front() == "early");
}

TEST_F(EditorWindowTest, UnhandledServiceEventsAreLoggedAndShowNothing)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    // A name the table does not hold in a known category.
    class UnknownDialogEvent final : public QVRESTServiceEvent {
    public:
        UnknownDialogEvent() : QVRESTServiceEvent("RESTDialogEvent", "showSomething") { }
    };
    auto& recorder = DiagnosticLogRecorder::shared();
    recorder.start();
    post(controller, std::make_shared<UnknownDialogEvent>());
    auto messages = recorder.stop();
    auto found = std::find_if(messages.begin(), messages.end(),
        [](const Log::Message& m) { return m.text == "RESTDialogEvent:showSomething is not handled in QVDezavUradezWindowController"; });
    ASSERT_NE(found, messages.end());
    EXPECT_EQ(found->level, Log::Level::error);
    EXPECT_EQ(found->tags, (Strings { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    EXPECT_EQ(std::get<pf::PropertyValue>(found->userInfo.at(KevraLogUserInfoKey::additionalInfo)),
        pf::PropertyValue(pf::PropertyDictionary { { "categoryName", pf::PropertyValue("RESTDialogEvent") }, { "eventName", pf::PropertyValue("showSomething") } }));
    EXPECT_FALSE(controller->window()->attachedSheet());
}

} // namespace
