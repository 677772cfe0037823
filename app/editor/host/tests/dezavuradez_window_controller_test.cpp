/*
 * Runs the editor window controller and the document that owns it against a scripted browser, a
 * local service and recording fakes, covering opening, events, saving, dialogs, closing and
 * quitting. Window tests build a controller with make(), open a kevra with open(), and hand it
 * service events with post(), which also runs the main queue because events are handled on a later
 * turn. Document tests add fake storage adapters: a document is read from a URL, prepares its
 * kevra, and then opens the editor in a controller from the same make(). Results are read from the
 * scripts sent to the page and from the ordered call lists of the fakes.
 */
#include "support/editor_window_fakes.h"
#include "support/kevra_fakes.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/editor/host/kevra_document.h>
#include <app/editor/host/rest_service_event.h>

#include <platform/base/log_sink.h>
#include <platform/browser/browser_view_factory.h>
#include <platform/browser/cef_app.h>
#include <platform/browser/scripted_backend.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/alert.h>
#include <platform/reactive/subject.h>
#include <platform/ui/button.h>
#include <platform/ui/panel.h>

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
using namespace editor_window_test;

// A sharing dialog in a panel of its own; the panel names the dialog as its controller.
class SharingDialog final : public ui::WindowController, public QVSharingDialogController {
public:
    // The panel is created with the dialog and owned through the base class, so dialogWindow() has
    // a window from the start.
    SharingDialog(Kind kind, std::shared_ptr<const QVKevra> kevra)
        : ui::WindowController(ui::Panel::create({ 0, 0, 400, 300 }))
        , m_kind(kind)
        , m_kevra(std::move(kevra))
    {
    }
    Kind dialogKind() const override { return m_kind; }
    std::shared_ptr<const QVKevra> dialogKevra() const override { return m_kevra; }
    std::shared_ptr<ui::Window> dialogWindow() override { return window(); }

private:
    Kind m_kind;
    std::shared_ptr<const QVKevra> m_kevra;
};

// Plays the part of the dashboard and its dialogs. Each dialog made is kept in `made`, whether the
// editor asked for it or a test called make() itself, so the size of that list shows if an
// existing dialog was reused.
class SharingDialogs final : public QVSharingDialogFactory {
public:
    std::shared_ptr<QVSharingDialogController> makePresentLinkWindowController(const std::shared_ptr<const QVKevra>& kevra,
        const std::shared_ptr<QVPresentLinkWindowEventHandler>& eventHandler) override
    {
        // Kept so that a test can later act as the dialog and report an event to the editor. The
        // member is weak and does not keep the handler alive.
        handler = eventHandler;
        return make(QVSharingDialogController::Kind::presentLink, kevra);
    }
    std::shared_ptr<QVSharingDialogController> makeShareWindowController(const std::shared_ptr<const QVKevra>& kevra, bool presentRemotely,
        bool fromEditor) override
    {
        // A share dialog requested by the editor window comes with these two values, so they are
        // checked here for every test that opens one.
        EXPECT_FALSE(presentRemotely);
        EXPECT_TRUE(fromEditor);
        return make(QVSharingDialogController::Kind::share, kevra);
    }
    std::shared_ptr<ui::Window> mainWindow() const override { return main; }

    std::shared_ptr<SharingDialog> make(QVSharingDialogController::Kind kind, const std::shared_ptr<const QVKevra>& kevra)
    {
        auto dialog = std::make_shared<SharingDialog>(kind, kevra);
        // This link leads from a sheet's window back to its dialog and the kevra in it. It is set
        // here and not in the constructor, where no shared pointer to the dialog exists yet.
        dialog->window()->setWindowController(dialog);
        made.push_back(dialog);
        return dialog;
    }

    // The dashboard window, null until a test creates one. A dialog for the same kevra is looked
    // for there before a new one is made.
    std::shared_ptr<ui::Window> main;
    std::vector<std::shared_ptr<SharingDialog>> made;
    std::weak_ptr<QVPresentLinkWindowEventHandler> handler;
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
        // Only Done marks the document as edited; any other change counts as cleared. The flag is
        // what hasUnsavedChanges() then reports.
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
    // Starts clean, and changes only through updateChangeCount().
    bool edited = false;
    Strings calls;
};

// Serves as both the loading delegate and the save logger, so both kinds of report share one list
// and their order can be compared.
class Events final : public QVZUIKevraWindowControllerEventDelegate, public QVSaveWorkflowLogger {
public:
    void logSaveWorkflowDidStartForKevra(const std::shared_ptr<const QVKevra>& k) override { note("save started", k); }
    void logSaveWorkflowDidSucceedForKevra(const std::shared_ptr<const QVKevra>& k) override { note("save succeeded", k); }
    void logSaveWorkflowDidFailForKevra(const std::shared_ptr<const QVKevra>& k) override { note("save failed", k); }
    void zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("start", k); }
    void zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("finish", k); }
    void zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>& k) override { note("fail", k); }
    Strings calls;

private:
    // Names the kevra by its local id, giving entries such as "start abc". The id is dereferenced
    // without a check, so a reported kevra must have one.
    void note(const std::string& what, const std::shared_ptr<const QVKevra>& k) { calls.push_back(what + " " + *k->descriptor()->localID()); }
};

// Builds a kevra from the test fields and then overrides single properties by name, for those that
// KevraFields is not used for here, such as the checksums or the schema version.
std::shared_ptr<QVKevra> kevraWithChanges(KevraFields fields, const pf::PropertyDictionary& changes = {})
{
    auto kevra = QVKevra::create();
    auto descriptor = descriptorWith(fields);
    // Skipped when there is nothing to change. Otherwise the update has to succeed, because its
    // optional result is dereferenced directly.
    if (!changes.empty())
        descriptor = *descriptor.modelByUpdatingPropertiesWithDictionary(changes);
    kevra->setDescriptor(descriptor);
    return kevra;
}

class EditorWindowTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // Created before the service starts, because the routes answer from this desk; tests then
        // change its contents while the service runs.
        desk = std::make_shared<testing::service::PresentationDesk>();
        startService({ testing::service::presentationRoutes(desk) });
        // Installed ahead of CefInitialize, so the browser layer finds the scripted backend when
        // it starts.
        backend = platform::browser::ScriptedBackend::install();
        // Static, because CefMainArgs keeps the argument pointer and does not copy the strings.
        static char program[] = "kevra-tests";
        static char* argv[] = { program, nullptr };
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
        platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());
        // The languages the localizer can find in the bundle, among them one in capitals and one
        // with a region, for the checks on the language code sent to the page.
        for (const char* language : { "en", "EN", "pt_BR" })
            ASSERT_TRUE(pf::createDirectory(temp / "bundle" / (std::string(language) + ".lproj")));
        defaults = pf::UserDefaults::create(temp / "defaults.json");
        // The user id is a number here, while the environment given to the page carries it as the
        // text "12345".
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", pf::PropertyValue(12345) }, { "email", pf::PropertyValue("a@b.c") } }));
        document->session = session;
        // Messages can come from other threads, hence the lock. The text is copied, since the view
        // passed in is only good during the call.
        platform::base::setLogSink([this](platform::base::LogLevel, std::string_view message) {
            std::lock_guard guard(logLock);
            logged.emplace_back(message);
        });
    }
    void TearDown() override
    {
        // Taken out first: the sink captures this fixture, and nothing logged during the rest of
        // the teardown may reach it.
        platform::base::setLogSink(nullptr);
        for (auto& controller : controllers)
            if (auto browser = controller->browser()) {
                // CEF needs its browsers closed before CefShutdown(), and closing is asynchronous.
                // So each one is closed and waited for until its controller has dropped the view.
                browser->GetHost()->CloseBrowser(true);
                EXPECT_TRUE(runMainUntil([&] { return !controller->browserView(); }));
            }
        for (auto& controller : controllers)
            if (auto window = controller->window(); window && !window->isClosed())
                window->close();
        controllers.clear();
        // Runs whatever closing the windows and releasing the controllers has queued, while the
        // browser layer and the service are still up.
        testing::support::drainMain();
        platform::browser::setBrowserViewFactory(nullptr);
        CefShutdown();
        ServiceStackTest::TearDown();
    }

    // Builds a controller with a client, localizer and presentation service of its own, while the
    // session, token manager, login and recording fakes are shared by all controllers of a test.
    // The language is the only thing that callers vary.
    std::shared_ptr<QVDezavUradezWindowController> make(const std::string& language = "en")
    {
        QVDezavUradezWindowController::Collaborators c;
        c.cefClient = QVCEFClient::create();
        c.fontManager = std::make_shared<NoFonts>();
        c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "content"), QVFileManager::defaultManager());
        c.localizer = std::make_shared<QVLocalizer>(defaults, pf::Bundle::create(temp / "bundle"), Strings { language });
        // The two services are the same objects for each controller, and a service has one context
        // delegate. With several controllers, post() is therefore for the one made last.
        c.restServices = { interop, storage };
        c.httpRequestUtils = QVHTTPRequestUtils::create();
        c.csrfTokenManager = csrf;
        c.coeditSessionManager = coedit;
        c.conflictManager = std::make_shared<NoConflicts>();
        c.presentationService = QVPresentationService::create(session, *host, *host);
        c.urlOpener = opener;
        c.loginManager = login;
        c.sharingDialogs = sharing;
        c.settings.editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
        // The hosts by token; the cross-origin test expects the CDN, DELIVERY and UPLOAD ones in
        // its list.
        c.settings.hosts.tokens = { { "WEB", "web.kevra.invalid" }, { "CDN", "cdn.kevra.invalid" }, { "DELIVERY", "delivery.kevra.invalid" },
            { "UPLOAD", "upload.kevra.invalid" } };
        c.settings.hosts.webHost = "web.kevra.invalid";
        c.settings.hosts.videoSiteDomain = "videos.invalid";
        auto controller = QVDezavUradezWindowController::create(std::move(c));
        controller->setDelegate(document);
        controller->setEventDelegate(events);
        controller->setSaveWorkflowLogger(events);
        // Remembered for TearDown, which closes the browser and window of each one. This also
        // covers the controllers that documents create through make().
        controllers.push_back(controller);
        return controller;
    }

    // Opens the kevra and waits for its page and the editor interface.
    std::shared_ptr<platform::browser::ScriptedPage> open(const std::shared_ptr<QVDezavUradezWindowController>& controller,
        const std::shared_ptr<QVKevra>& kevra, unsigned mode = QVCanvasOpenModeEdit, std::optional<std::string> key = std::nullopt)
    {
        // The count from before the call tells the new page from those of controllers opened
        // earlier in the same test.
        auto before = backend->pages().size();
        controller->openKevraInModeWithAuthKey(kevra, mode, std::move(key));
        // Waits for three things that need not come together: a new page, the editor interface of
        // this controller, and the page's URL. Tests can send scripts and events once this
        // returns.
        EXPECT_TRUE(runMainUntil([&] { return backend->pages().size() > before && controller->flashEditorAPI() && !backend->lastPage()->url().empty(); }));
        return backend->lastPage();
    }

    // Hands the window an event the way a service does, and lets it run.
    void post(const std::shared_ptr<QVDezavUradezWindowController>& controller, std::shared_ptr<const QVRESTServiceEvent> event)
    {
        interop->contextDelegate()->handleServiceEvent(std::move(event));
        // Catches a test that posts to a controller which no longer holds the service. The cast is
        // needed because the delegate is a base of the controller, whose address may differ from
        // that of the whole object.
        EXPECT_EQ(interop->contextDelegate().get(), static_cast<QVRESTServiceContextDelegate*>(controller.get()));
        // The controller puts events off to a later turn, so without this the caller would check
        // its results too early.
        testing::support::drainMain();
    }
    static std::shared_ptr<const QVRESTServiceEvent> jsEvent(const std::string& name)
    {
        return std::make_shared<QVRESTInteropServiceEventHandleJSEvent>(pf::PropertyDictionary { { "eventName", pf::PropertyValue(name) } });
    }
    static Strings sidebarAndStateCalls(const std::shared_ptr<platform::browser::ScriptedPage>& page)
    {
        Strings calls;
        // Keeps only scripts about sidebars, the local flag and the connection, in the order sent.
        // "Sidebar" matches both showOfflineSidebar() and showConflictSidebar(), so a sidebar that
        // should not appear is noticed too.
        for (const auto& script : page->scripts())
            if (script.find("Sidebar") != std::string::npos || script.find("setKevraToLocal") != std::string::npos
                || script.find("hasConnection") != std::string::npos)
                calls.push_back(script);
        return calls;
    }
    Strings logLines()
    {
        // Returns a copy made under the lock, so the caller can search it while messages still
        // arrive.
        std::lock_guard guard(logLock);
        return logged;
    }

    std::shared_ptr<testing::service::PresentationDesk> desk;
    std::shared_ptr<platform::browser::ScriptedBackend> backend;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    // Stands for the service behind the page's events; post() sends through it.
    std::shared_ptr<InteropService> interop = std::make_shared<InteropService>("interop_service");
    std::shared_ptr<InteropService> storage = std::make_shared<InteropService>("storage_service");
    std::shared_ptr<CoeditSessions> coedit = std::make_shared<CoeditSessions>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<Document> document = std::make_shared<Document>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<SharingDialogs> sharing = std::make_shared<SharingDialogs>();
    std::vector<std::shared_ptr<QVDezavUradezWindowController>> controllers;
    std::mutex logLock;
    Strings logged;
};

// Gives "<missing>" for an absent key and for a value that is not a string, so a failed comparison
// prints something readable and no empty optional is dereferenced.
std::string text(const pf::PropertyDictionary& environment, const std::string& key)
{
    auto found = environment.find(key);
    return found != environment.end() && found->second.string() ? *found->second.string() : "<missing>";
}

// An absent or non-boolean entry reads as false. The check on the environment's size is what shows
// that entries are there.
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
    // Until someone supplies a progress signal the window can only show that it is waiting.
    EXPECT_TRUE(window->isWaiting());
    EXPECT_FALSE(controller->browserView());
    EXPECT_EQ(controller->restServices().size(), 2u);
    EXPECT_EQ(controller->restServiceForName("storage_service"), storage);
    // An unknown service name gives null and not an error.
    EXPECT_FALSE(controller->restServiceForName("media_service"));

    platform::reactive::Property<double> progress { 0.25 };
    controller->showLoadingViewWithProgressSignal(progress.signal());
    // Binding the signal ends the waiting state, and later values move the bar: 0.25 at first,
    // then 0.5 after a turn of the main queue.
    EXPECT_FALSE(window->isWaiting());
    progress.setValue(0.5);
    testing::support::drainMain();
    EXPECT_DOUBLE_EQ(window->progress(), 0.5);

    controller->setKevra(kevraWithChanges({}, { { "title", pf::PropertyValue("") } }));
    // An empty title is shown as it is, with no substitute put in its place.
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
    // Present and follow take the full screen, while view presents inside a normal window. Only
    // edit and just-created start in edit mode. The language code is lower case without the
    // region: "pt_BR" gives "pt" and "EN" gives "en".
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
        // The eight entries are the seven read below and "is_local", which the privacy test
        // checks. A new entry has to be added here on purpose.
        EXPECT_EQ(environment.size(), 8u);
        // The page knows the kevra by its server-side id "s-abc", while the event delegate at the
        // end of the test is told the local id "abc".
        EXPECT_EQ(text(environment, "kevra_id"), "s-abc");
        EXPECT_EQ(flag(environment, "full_screen"), c.fullScreen);
        EXPECT_EQ(text(environment, "default_mode"), c.defaultMode);
        EXPECT_EQ(text(environment, "language"), c.languageCode);
        EXPECT_EQ(text(environment, "csrf_token"), csrf->currentCSRFToken());
        EXPECT_EQ(text(environment, "connection_state"), "false");
        // Having an auth key is what makes the kevra a guest's; the open mode alone does not.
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
    // One start for each of the five opens and no finish, because no page in this test reports
    // that its editor has loaded.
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
    // "is_local" follows the privacy value alone, whereas a local-only kevra is one with that
    // privacy or without a server id. The middle case separates the two: without an id it is
    // local-only, yet "is_local" is "false".
    for (const auto& c : { Case { "local_with_server_id", 4, "o-abc", "true", true }, Case { "no_server_id", 3, std::nullopt, "false", true },
             Case { "online", 3, "o-abc", "false", false } }) {
        SCOPED_TRACE(c.name);
        // One controller serves all cases, so the environment and the local-only test have to be
        // worked out from the current kevra at each call.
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
    // The order matters, as the whole list is compared. The web host is the origin of each entry
    // and is not listed as a target. The services come last under their own names, in the order
    // they were given to the controller.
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
        // Records have the form the client reports, property dictionaries with "name" and
        // "version".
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
        // The plug-in case opens normally and fails on this report, which the test delivers by
        // hand with version 13.0. The other case fails in the open call itself, because of the
        // schema version, and needs no report.
        if (!c.plugins)
            controller->cefClientDidFindPluginsForBrowserView(*controller->cefClient(),
                { { { "name", pf::PropertyValue("Shockwave Flash") }, { "version", pf::PropertyValue("13.0") } } }, controller->browserView());
        auto alert = ui::Alert::alertForWindow(window->attachedSheet());
        ASSERT_TRUE(alert);
        // The window stays until the alert is answered, so the user gets to read why the editor
        // did not open.
        EXPECT_FALSE(window->isClosed());
        alert->buttons().at(0)->performClick();
        // The button only starts the close, which may take further turns of the main loop.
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
        // Zero for every URL, web pages included: those are handed to the URL opener and the
        // browser itself opens nothing.
        EXPECT_EQ(*backend->popupOutcome(token), 0) << "never a window of the browser's own";
    }
    // Only http and https URLs reach the opener, in the order the page asked for them.
    EXPECT_EQ(opener->opened, (Strings { "https://example.com/help", "http://example.com/old" }));
    auto lines = logLines();
    // A refused URL leaves a log line, so a link that does nothing can still be traced.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "opening unknown URL in browser: mailto:someone@example.com"), lines.end());
}

TEST_F(EditorWindowTest, TheLoadedEditorFollowsTheConnectionAndSeesNewerServerVersions)
{
    // The server's version 9 is newer than the local kevra's 5, which is one half of a conflict.
    desk->put({ .oid = "o-abc", .title = "Server", .version = 9 });
    coedit->ids = { "o-abc" };
    auto controller = make();
    // The other half: a checksum of "c2" against a last synced "c1" means there are local changes
    // the server does not have.
    auto page = open(controller, kevraWithChanges({}, { { "checksum", pf::PropertyValue("c2") }, { "lastSyncedChecksum", pf::PropertyValue("c1") } }));
    ASSERT_TRUE(page);
    EXPECT_TRUE(sidebarAndStateCalls(page).empty()) << "nothing before the editor has loaded";

    // The page reports through its binding.
    page->callBinding(R"({"message":"jsEvent","arguments":[{"eventName":"didLoadViewer","extra":{"kevra":"s-abc"}}]})");
    // "start" is there since the open, so the second entry shows that the page's message went
    // through the binding and the service to the window.
    ASSERT_TRUE(runMainUntil([&] { return events->calls.size() == 2; }));
    EXPECT_EQ(events->calls, (Strings { "start abc", "finish abc" }));
    // On loading, the page gets its state in this order: whether the kevra is local, whether there
    // is a connection, and then the sidebar that follows from it.
    EXPECT_EQ(sidebarAndStateCalls(page),
        (Strings { "document['main'].setKevraToLocal('false');", "document['main'].hasConnection('false');", "showOfflineSidebar();" }));

    controller->setHasConnection(true);
    controller->setHasConnection(true); // no change, nothing sent
    // The three scripts from loading, one for the connection and one for the conflict make five. A
    // script for the repeated setHasConnection(true) would show up as a further one.
    ASSERT_TRUE(runMainUntil([&] { return sidebarAndStateCalls(page).size() == 5; }));
    // Comes after the connection script, because the server copy first has to be fetched and
    // compared.
    EXPECT_EQ(sidebarAndStateCalls(page).back(), "showConflictSidebar();");
    EXPECT_EQ(sidebarAndStateCalls(page)[3], "document['main'].hasConnection('true');");

    // Without local changes, or with a server copy that is not newer, or a failed fetch, no conflict.
    struct Case {
        const char* name;
        const char* checksum;
        int serverVersion;
        bool onServer;
    };
    // Each case takes away one condition: "c1" equals the synced checksum, version 5 is no newer
    // than the local 5, and the 404 leaves nothing to compare with.
    for (const auto& c : { Case { "unchanged", "c1", 9, true }, Case { "same_version", "c2", 5, true }, Case { "fetch_fails", "c2", 9, false } }) {
        SCOPED_TRACE(c.name);
        auto other = make();
        desk->put({ .oid = "o-xyz", .title = "Server", .version = c.serverVersion });
        if (!c.onServer)
            desk->setAnswer(testing::service::CannedAnswer { 404, "{}" });
        auto otherPage = open(other,
            kevraWithChanges({ .oid = "o-xyz" }, { { "checksum", pf::PropertyValue(c.checksum) }, { "lastSyncedChecksum", pf::PropertyValue("c1") } }));
        // Connected before the editor loads, so here the loading sets off the comparison. The
        // first part of the test covers the opposite order.
        other->setHasConnection(true);
        auto before = service->requests().size();
        post(other, jsEvent("didLoadViewer"));
        // A request has to be seen first. Otherwise the missing sidebar would only mean that the
        // comparison had not begun.
        ASSERT_TRUE(runMainUntil([&] { return service->requests().size() > before; }));
        // The condition is false on purpose: this just runs the main loop for 0.2 seconds, so that
        // a sidebar shown by mistake has time to arrive. There is no event to wait for when
        // nothing should happen.
        testing::support::runMainUntil([] { return false; }, platform::dispatch::seconds(0.2));
        auto calls = sidebarAndStateCalls(otherPage);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "showConflictSidebar();"), 0);
        // The desk is shared by the cases, so the canned 404 must not outlive its own.
        desk->setAnswer(std::nullopt);
    }
}

TEST_F(EditorWindowTest, ShowModeEventsTogglePresentModeAndAFailedLoadOnlyReachesAnalytics)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    auto window = controller->zuiWindow();
    // The page reports the start and the end of the show by itself, and the window follows.
    post(controller, jsEvent("didEnterShowMode"));
    EXPECT_TRUE(window->isInPresentMode());
    post(controller, jsEvent("didLeaveShowMode"));
    EXPECT_FALSE(window->isInPresentMode());
    post(controller, jsEvent("didFailToLoad"));
    post(controller, jsEvent("somethingElse"));
    // The failed load adds one entry and nothing else, leaving the window open. The unknown event
    // name leaves no trace in the list.
    EXPECT_EQ(events->calls, (Strings { "start abc", "fail abc" }));
    EXPECT_FALSE(window->isClosed());
}

// A window opened to present (or to follow) is the show: when the page ends the show the
// window leaves present mode and closes, back to where the user started it. An editing
// window only leaves present mode.
TEST_F(EditorWindowTest, TheEndOfAShowClosesOnlyAWindowOpenedToPresent)
{
    struct Case {
        const char* name;
        unsigned mode;
        std::optional<std::string> key;
        bool enterFirst;
        bool closes;
    };
    // `enterFirst` is set for the modes that do not open as a show. There the page starts one
    // first, so all four cases end a running show and differ only in how the window was opened.
    for (const auto& c : { Case { "present", QVCanvasOpenModePresent, std::nullopt, false, true },
             Case { "follow", QVCanvasOpenModeFollow, "key-1", false, true },
             Case { "edit", QVCanvasOpenModeEdit, std::nullopt, true, false },
             Case { "view", QVCanvasOpenModeView, std::nullopt, true, false } }) {
        SCOPED_TRACE(c.name);
        auto controller = make();
        auto page = open(controller, kevraWithChanges({}), c.mode, c.key);
        ASSERT_TRUE(page);
        auto window = controller->zuiWindow();
        window->makeKeyAndOrderFront(nullptr);
        if (c.enterFirst)
            post(controller, jsEvent("didEnterShowMode"));
        // Without this check a window that was not presenting at all would pass the next
        // expectation.
        ASSERT_TRUE(window->isInPresentMode());
        post(controller, jsEvent("didLeaveShowMode"));
        EXPECT_FALSE(window->isInPresentMode());
        if (c.closes) {
            EXPECT_TRUE(runMainUntil([&] { return window->isClosed(); })) << "the presenting window stayed open after its show";
        } else {
            // Gives a close that was queued by mistake the chance to run before the window is
            // found still open.
            testing::support::drainMain();
            EXPECT_FALSE(window->isClosed());
        }
    }
}

TEST_F(EditorWindowTest, ForcedSavesRunTheirHandlersInOrderOnceWhenTheSaveEnds)
{
    auto controller = make();
    // Collects handler names in the order they run, for the whole test.
    Strings ran;
    // With no browser there is nothing to save. The checks further down show that this handler is
    // neither run nor kept for a later save.
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("early"); });
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle) << "no browser: nothing starts";

    auto page = open(controller, kevraWithChanges({}));
    controller->zuiWindow()->makeKeyAndOrderFront(nullptr);
    // A report outside a save only marks the document.
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    // The same kind of report ends a save when one is running, so the workflow has to tell the two
    // situations apart by its state.
    EXPECT_EQ(document->calls, (Strings { "done" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);

    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("A"); });
    // Asked for while the save for A is running, so it joins that save; the single save() script
    // counted below shows it.
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("B"); });
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::saving);
    auto scripts = page->scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "document['main'].save();"), 1);
    // A report of no more changes is how the editor says the save succeeded. It runs the waiting
    // handlers, clears the document and lets a pending shutdown go on, which gives the "cleared"
    // and "resume" below.
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(false));
    EXPECT_EQ(ran, (Strings { "A", "B" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);
    EXPECT_EQ(document->calls, (Strings { "done", "cleared", "resume" }));

    // While the failure alert is up a forced save starts nothing and its handler runs at once.
    controller->forceSaveChanges();
    // Changes still reported during a save mean that it failed. Outside a save, as at the start of
    // the test, this event only marks the document.
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    ASSERT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::failed);
    controller->forceSaveChangesWithCompletionHandler([&] { ran.push_back("C"); });
    // C is run at once and not held until the alert is answered, so a caller waiting on its
    // handler is not left hanging.
    EXPECT_EQ(ran, (Strings { "A", "B", "C" }));
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::failed);
    EXPECT_FALSE(ran.empty() && ran.front() == "early");
}

// A forced save reports its start, then its success, to the save logger; a save the editor
// refuses (it still has changes) reports its failure.
TEST_F(EditorWindowTest, AForcedSaveReportsItsStartAndItsOutcomeToTheSaveLogger)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    controller->zuiWindow()->makeKeyAndOrderFront(nullptr);
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    // Drops what opening the kevra has recorded, so the comparisons below see save reports only.
    events->calls.clear();
    controller->forceSaveChanges();
    EXPECT_EQ(events->calls, (Strings { "save started abc" }));
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(false));
    EXPECT_EQ(events->calls, (Strings { "save started abc", "save succeeded abc" }));

    // The second round takes the failure path with the same controller, so the first save must
    // have left the workflow ready to start again.
    events->calls.clear();
    controller->forceSaveChanges();
    post(controller, std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    ASSERT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::failed);
    EXPECT_EQ(events->calls, (Strings { "save started abc", "save failed abc" }));
}

TEST_F(EditorWindowTest, APresentLinkDialogAlreadyShownForTheKevraComesForwardOtherwiseASheetOpens)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    auto window = controller->zuiWindow();
    window->makeKeyAndOrderFront(nullptr);
    // The dialog sits as a sheet on the dashboard's window, where the editor looks for one that is
    // already open.
    sharing->main = ui::Window::create({ 0, 0, 800, 600 });
    sharing->main->orderFront(nullptr);
    // Made by the test itself, so `made` has one entry before the editor asks for anything.
    auto shown = sharing->make(QVSharingDialogController::Kind::presentLink, kevraWithChanges({}));
    sharing->main->beginSheet(shown->window());

    post(controller, std::make_shared<QVRESTInteropServiceEventShowPresentLinkDialog>());
    EXPECT_EQ(sharing->made.size(), 1u) << "the dashboard's dialog for the same kevra is reused";
    // Its window comes forward and passes the keyboard on to the dialog's sheet.
    EXPECT_TRUE(shown->window()->isKeyWindow());
    // Reusing the dialog leaves the editor window without a sheet of its own.
    EXPECT_FALSE(window->attachedSheet());

    // The share dialog is another dialog, and another kevra needs its own.
    post(controller, std::make_shared<QVRESTInteropServiceEventShowShareDialog>());
    ASSERT_EQ(sharing->made.size(), 2u);
    EXPECT_EQ(window->attachedSheet(), sharing->made[1]->window());
    // Ends the share sheet first, so that the sheet found after the next event can only be the new
    // one.
    window->endSheet(window->attachedSheet());
    // The dialog on the dashboard still shows "abc", so a third dialog appearing means that the
    // kevras are compared and not only the kind of dialog.
    controller->setKevra(kevraWithChanges({ .localID = "xyz", .oid = "o-xyz" }));
    post(controller, std::make_shared<QVRESTInteropServiceEventShowPresentLinkDialog>());
    ASSERT_EQ(sharing->made.size(), 3u);
    EXPECT_EQ(window->attachedSheet(), sharing->made[2]->window());
    EXPECT_EQ(*sharing->made[2]->dialogKevra()->descriptor()->localID(), "xyz");

    auto handler = sharing->handler.lock();
    // The factory holds the handler weakly, so a successful lock shows that the editor's side
    // keeps it alive after the request.
    ASSERT_TRUE(handler);
    // Plays the dialog reporting that a presentation has started; the editor passes this on to its
    // page as a script.
    handler->presentLinkWindowDidStartPresentingKevra(*sharing->made[2], sharing->made[2]->dialogKevra());
    auto scripts = page->scripts();
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "document['main'].startRemotePresentation();"), scripts.end());
}

TEST_F(EditorWindowTest, ServiceEventsRunLaterInOrderAndUnknownOnesAreOnlyLogged)
{
    auto controller = make();
    auto page = open(controller, kevraWithChanges({}));
    // Handed over on the main thread, they still wait for a later turn, and keep their order.
    controller->handleServiceEvent(std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(true));
    controller->handleServiceEvent(std::make_shared<QVRESTInteropServiceEventSetIsDocumentDirty>(false));
    EXPECT_TRUE(document->calls.empty());
    testing::support::drainMain();
    EXPECT_EQ(document->calls, (Strings { "done", "cleared" }));

    // A name the table does not hold in a known category.
    class UnknownDialogEvent final : public QVRESTServiceEvent {
    public:
        // The category exists but the name does not, so it gets past the category lookup and fails
        // on the name.
        UnknownDialogEvent() : QVRESTServiceEvent("RESTDialogEvent", "showSomething") { }
    };
    // Records the app's own log messages with their level, tags and user info; the text sink of
    // the fixture would keep only the message.
    auto& recorder = DiagnosticLogRecorder::shared();
    recorder.start();
    post(controller, std::make_shared<UnknownDialogEvent>());
    auto messages = recorder.stop();
    auto found = std::find_if(messages.begin(), messages.end(),
        [](const Log::Message& m) { return m.text == "RESTDialogEvent:showSomething is not handled in QVDezavUradezWindowController"; });
    ASSERT_NE(found, messages.end());
    EXPECT_EQ(found->level, Log::Level::error);
    // The tags and the two names in the user info are part of what is checked, since a report
    // needs them to show which event had no handler.
    EXPECT_EQ(found->tags, (Strings { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    EXPECT_EQ(std::get<pf::PropertyValue>(found->userInfo.at(KevraLogUserInfoKey::additionalInfo)),
        pf::PropertyValue(pf::PropertyDictionary { { "categoryName", pf::PropertyValue("RESTDialogEvent") }, { "eventName", pf::PropertyValue("showSomething") } }));
    // Nothing but the log is affected: no dialog opens for an event of the dialog category.
    EXPECT_FALSE(controller->window()->attachedSheet());
}

// The library or the guest downloader, as the document sees it: kevras by local id, a
// preparation the test ends, and the kevra's state as the test publishes it.
class FakeAdapter final : public QVKevraStorageAdapter {
public:
    // The name tells the two adapters apart in the test of the guest flag.
    explicit FakeAdapter(std::string name) : name(std::move(name)) { }
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        // An unknown id gives null, which the document turns into its not-found error.
        auto found = kevras.find(localID);
        return found == kevras.end() ? nullptr : found->second;
    }
    std::optional<std::string> authKeyForLocalID(const std::string&) override { return key; }
    platform::reactive::Signal<float> prepareDocumentForKevra(const KevraPtr&) override
    {
        ++prepares;
        // A new subject for each preparation, since one that has failed or completed cannot be
        // used again for a retry. Tests drive `prepare` after the document has asked for it;
        // before that it is null.
        prepare = platform::reactive::Subject<float>::create();
        return prepare->signal();
    }
    platform::reactive::Signal<QVMediaEntityUpdate> getMediaEntityUpdatesForKevra(const KevraPtr&) override
    {
        // Neither sends nor ends, so media updates play no part in these tests.
        return platform::reactive::Signal<QVMediaEntityUpdate>::never();
    }
    platform::reactive::Signal<KevraPtr> getStateUpdatesForKevra(const KevraPtr& kevra) override
    {
        // Sends the stored kevra first and then whatever the test publishes through `states`. The
        // first signal has to complete for the second to follow, which just() does after its one
        // value.
        return platform::reactive::Signal<KevraPtr>::just(kevraForLocalID(*kevra->descriptor()->localID())).concat(states->signal());
    }
    platform::reactive::Signal<platform::reactive::Unit> removeDocumentForKevra(const KevraPtr& kevra) override
    {
        // Only notes the id. The kevra stays in the map, so `removed` is the one place to see a
        // deletion.
        removed.push_back(*kevra->descriptor()->localID());
        return platform::reactive::Signal<platform::reactive::Unit>::just({});
    }

    std::string name;
    std::map<std::string, KevraPtr> kevras;
    std::optional<std::string> key;
    std::shared_ptr<platform::reactive::Subject<float>> prepare;
    std::shared_ptr<platform::reactive::Subject<KevraPtr>> states = platform::reactive::Subject<KevraPtr>::create();
    int prepares = 0;
    Strings removed;
};

class Reachability final : public QVConnectionManagerProtocol {
public:
    // Answers within the call. Later changes go out through the signal instead, so a test can cut
    // the connection with setValue().
    void checkReachability(std::function<void(bool)> callback) override { callback(reachable.value()); }
    const URL& checkURL() const override { return url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return reachable.signal(); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }
    platform::reactive::Property<bool> reachable { true };
    URL url = *URL::parse("https://127.0.0.1/health");
};

// Records requests without carrying them out, so a quit or sign-out can be checked as a list of
// names. `terminating` lets a test pretend that a quit is being handled.
class Application final : public QVKevraDocumentApplication {
public:
    bool isHandlingTerminate() const override { return terminating; }
    void terminate() override { calls.push_back("terminate"); }
    void continueLogout() override { calls.push_back("continueLogout"); }
    void abortLogout() override { calls.push_back("abortLogout"); }
    bool terminating = false;
    Strings calls;
};

// The application object's quit, as far as a document meets it: a request while one is handled
// is dropped; otherwise every open document is asked in one pass, and the quit goes through
// when all of them closed.
class QuittingApplication final : public QVKevraDocumentApplication {
public:
    explicit QuittingApplication(std::shared_ptr<QVDocumentController> documents) : documents(std::move(documents)) { }
    bool isHandlingTerminate() const override { return handling; }
    void terminate() override
    {
        // Counted before the check below, so dropped requests are included and show up in the
        // failure message of the quit test.
        ++requests;
        if (handling)
            return;
        handling = true;
        // Adds 1 when every document closed and 0 otherwise, so `quits` counts only the passes
        // that went through.
        documents->closeAllDocumentsWithCompletionHandler([this](bool allClosed) { quits += allClosed; });
        // Ends the pass even if a document refused. A document that has saved in the meantime can
        // then ask again and start a new pass.
        handling = false;
    }
    void continueLogout() override { }
    void abortLogout() override { }
    std::shared_ptr<QVDocumentController> documents;
    bool handling = false;
    int requests = 0;
    int quits = 0;
};

class KevraDocumentTest : public EditorWindowTest {
protected:
    // Gives each document the fixture's fakes. The application can be replaced, which the quit
    // test uses to run a quit for real.
    std::shared_ptr<QVZUIKevraDocument> makeDocument(std::shared_ptr<QVKevraDocumentApplication> app = nullptr)
    {
        QVZUIKevraDocument::Services services;
        // The guest flag from the URL decides which adapter the document gets; both fakes have the
        // same interface and differ in their content.
        services.storageAdapter = [this](bool isGuest) { return std::static_pointer_cast<QVKevraStorageAdapter>(isGuest ? guest : persisted); };
        services.windowController = [this] { return make(); };
        services.networkSession = session;
        services.connectionManager = reachability;
        services.application = app ? app : application;
        return std::make_shared<QVZUIKevraDocument>(services);
    }
    static URL urlFor(const std::string& localID, const char* guest = "0", unsigned mode = QVCanvasOpenModeEdit)
    {
        // Passing null for `guest` leaves the parameter out altogether, which is a separate case
        // from "0". For "abc" in the default case the URL ends in "&is_guest=0".
        return *URL::parse("kevra:///open?local_id=" + localID + "&mode=" + std::to_string(mode) + (guest ? std::string("&is_guest=") + guest : ""));
    }
    // A read, windowed document whose preparation has completed and whose editor is open.
    std::shared_ptr<QVZUIKevraDocument> openDocument(const std::shared_ptr<QVKevra>& kevra, std::shared_ptr<QVKevraDocumentApplication> app = nullptr)
    {
        // Stored ahead of the read, because the document looks its kevra up by the local id in the
        // URL.
        persisted->kevras[*kevra->descriptor()->localID()] = kevra;
        auto document = makeDocument(std::move(app));
        EXPECT_TRUE(document->readFromURL(urlFor(*kevra->descriptor()->localID()), kQVKevraDocumentType));
        document->makeWindowControllers();
        document->kevraWindowController()->zuiWindow()->makeKeyAndOrderFront(nullptr);
        // Plays a download that reaches one half and then completes. The completion, not the
        // value, is what lets the editor open.
        persisted->prepare->sendNext(0.5f);
        persisted->prepare->sendCompleted();
        EXPECT_TRUE(runMainUntil([&] { return document->kevraWindowController()->flashEditorAPI() && !backend->lastPage()->url().empty(); }));
        return document;
    }
    std::shared_ptr<Document> verdictOf(QVZUIKevraDocument& document, std::optional<bool>& verdict)
    {
        // Emptied first, so a verdict left from an earlier call cannot pass for a new one. It
        // stays empty until the document answers and is written through the reference, so the
        // caller's variable has to live until then.
        verdict.reset();
        document.canCloseDocumentWithDelegate([&](ui::Document&, bool shouldClose) { verdict = shouldClose; });
        return nullptr;
    }

    std::shared_ptr<FakeAdapter> persisted = std::make_shared<FakeAdapter>("persisted");
    std::shared_ptr<FakeAdapter> guest = std::make_shared<FakeAdapter>("guest");
    std::shared_ptr<Reachability> reachability = std::make_shared<Reachability>();
    std::shared_ptr<Application> application = std::make_shared<Application>();
};

TEST_F(KevraDocumentTest, ReadingTakesTheAdapterOfTheGuestFlagAndRefusesAbortedOrMissingKevras)
{
    auto kevra = kevraWithChanges({});
    // With this sync result the kevra opens; the value 3 set further down is refused.
    kevra->setLastSyncResult(2);
    persisted->kevras["abc"] = kevra;
    guest->kevras["abc"] = kevra;
    guest->key = "key-1";
    struct Case {
        const char* name;
        const char* flag;
        const char* adapter;
        std::optional<std::string> key;
    };
    // Only an explicit "1" selects the guest adapter and its key. A URL without the flag is
    // treated as the user's own kevra.
    for (const auto& c : { Case { "guest", "1", "guest", "key-1" }, Case { "own", "0", "persisted", std::nullopt },
             Case { "no_flag", nullptr, "persisted", std::nullopt } }) {
        SCOPED_TRACE(c.name);
        auto document = makeDocument();
        ASSERT_TRUE(document->readFromURL(urlFor("abc", c.flag, QVCanvasOpenModeFollow), kQVKevraDocumentType));
        EXPECT_EQ(std::static_pointer_cast<FakeAdapter>(document->kevraStorageAdapter())->name, c.adapter);
        EXPECT_EQ(document->authKey(), c.key);
        // The mode is taken from the URL, not from a default.
        EXPECT_EQ(document->openMode(), QVCanvasOpenModeFollow);
        EXPECT_EQ(document->displayName(), "Title abc");
    }

    kevra->setLastSyncResult(3);
    auto refused = makeDocument()->readFromURL(urlFor("abc"), kQVKevraDocumentType);
    ASSERT_FALSE(refused);
    // The domain is compared along with the code, since a code means something only within its
    // domain.
    EXPECT_TRUE(refused.error().matches(kQVKevraDocumentErrorDomain, QVKevraDocumentErrorLastSyncAborted));
    const auto* held = refused.error().value(kQVKevraDocumentErrorKeyKevra);
    ASSERT_TRUE(held && std::holds_alternative<std::any>(*held));
    // The cast needs exactly this pointer type. An error holding a shared_ptr to a non-const
    // QVKevra would throw here, so the producer and the readers of this value must agree on it.
    EXPECT_EQ(std::any_cast<std::shared_ptr<const QVKevra>>(std::get<std::any>(*held)), kevra);

    // Deleted between the open request and the read: the open fails, the program goes on.
    auto missing = makeDocument()->readFromURL(urlFor("gone"), kQVKevraDocumentType);
    // The read returns an error for the missing kevra, which a caller can handle like any other
    // failed open.
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().matches(kQVKevraDocumentErrorDomain, QVKevraDocumentErrorKevraNotFound));
}

TEST_F(KevraDocumentTest, ThePreparedDocumentOpensTheEditorAndAFailedDownloadOffersARetry)
{
    persisted->kevras["abc"] = kevraWithChanges({});
    auto document = makeDocument();
    ASSERT_TRUE(document->readFromURL(urlFor("abc"), kQVKevraDocumentType));
    document->makeWindowControllers();
    auto controller = document->kevraWindowController();
    auto window = controller->zuiWindow();
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(document->isPreparingDocument());
    EXPECT_TRUE(controller->hasConnection()) << "bound to the connection manager";
    reachability->reachable.setValue(false);
    // Follows the change without any call to the document: the connection stays bound for as long
    // as the window is open.
    EXPECT_FALSE(controller->hasConnection());

    // A failed download: confirm prepares again, cancel closes the window without the close test.
    persisted->prepare->sendError(Error(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorFailed,
        { { kQVKevraStorageAdapterErrorKeyPrepareStage, std::int64_t(QVKevraPrepareStageDownload) } }));
    // The failure is handled on the main queue, so the alert is there only after this.
    testing::support::drainMain();
    EXPECT_FALSE(document->isPreparingDocument());
    auto alert = ui::Alert::alertForWindow(window->attachedSheet());
    ASSERT_TRUE(alert);
    alert->buttons().at(0)->performClick();
    // The count of 2 shows a second preparation, and the sheet is gone while it runs.
    EXPECT_EQ(persisted->prepares, 2);
    EXPECT_TRUE(document->isPreparingDocument());
    EXPECT_FALSE(window->attachedSheet());

    // `prepare` now refers to the subject of the second attempt; the first one ended with its
    // error.
    persisted->prepare->sendNext(0.75f);
    persisted->prepare->sendCompleted();
    ASSERT_TRUE(runMainUntil([&] { return controller->flashEditorAPI() != nullptr; }));
    EXPECT_FALSE(document->isPreparingDocument());
    EXPECT_EQ(controller->kevra()->descriptor()->localID(), "abc");

    // The kevra disappears: an alert, then the window is asked to close on the next turn.
    persisted->states->sendNext(nullptr);
    testing::support::drainMain();
    auto gone = ui::Alert::alertForWindow(window->attachedSheet());
    ASSERT_TRUE(gone);
    // A single button, because there is nothing to retry.
    EXPECT_EQ(gone->buttons().size(), 1u);
    gone->buttons().at(0)->performClick();
    EXPECT_FALSE(window->isClosed()) << "the close waits for the next turn";
    ASSERT_TRUE(runMainUntil([&] { return window->isClosed(); }));
}

TEST_F(KevraDocumentTest, CancellingAFailedDownloadClosesTheWindowWithoutTheCloseTest)
{
    persisted->kevras["abc"] = kevraWithChanges({});
    auto document = makeDocument();
    ASSERT_TRUE(document->readFromURL(urlFor("abc"), kQVKevraDocumentType));
    document->makeWindowControllers();
    auto window = document->kevraWindowController()->zuiWindow();
    window->makeKeyAndOrderFront(nullptr);
    // Fails in the download stage, the one for which the alert offers a choice between trying
    // again and giving up.
    persisted->prepare->sendError(Error(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorFailed,
        { { kQVKevraStorageAdapterErrorKeyPrepareStage, std::int64_t(QVKevraPrepareStageDownload) } }));
    testing::support::drainMain();
    auto alert = ui::Alert::alertForWindow(window->attachedSheet());
    ASSERT_TRUE(alert);
    alert->buttons().at(1)->performClick();
    // Closed as soon as the button is clicked, with no turn of the main loop in between.
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(document->shutdownAction(), QVShutdownActionNone) << "no close test ran";
    // Cancelling must not start another preparation.
    EXPECT_EQ(persisted->prepares, 1);
}

TEST_F(KevraDocumentTest, TheCloseTestClosesPreparingDocumentsAndSavesDirtyOnes)
{
    std::optional<bool> verdict;
    {
        // Still preparing: it closes at once.
        persisted->kevras["abc"] = kevraWithChanges({});
        // Its preparation is left unfinished, so there is no editor yet and nothing that could be
        // lost by closing.
        auto preparing = makeDocument();
        ASSERT_TRUE(preparing->readFromURL(urlFor("abc"), kQVKevraDocumentType));
        preparing->makeWindowControllers();
        verdictOf(*preparing, verdict);
        // Compares the optional with a plain value, so an answer that did not come fails here just
        // as a wrong one does.
        EXPECT_EQ(verdict, true);
        EXPECT_EQ(preparing->shutdownAction(), QVShutdownActionCloseWindow);
    }

    // A dirty kevra never saved (version 0) is saved, not cleared.
    auto stub = openDocument(kevraWithChanges({ .localID = "new", .oid = std::nullopt, .version = 0 }));
    stub->updateChangeCount(ui::DocumentChange::Done);
    verdictOf(*stub, verdict);
    // False means not now: the save has begun, and the close is taken up again when it ends.
    EXPECT_EQ(verdict, false);
    EXPECT_TRUE(stub->hasUnsavedChanges());
    EXPECT_EQ(stub->kevraWindowController()->saveWorkflow()->state(), QVSaveWorkflow::State::saving);
    // The save completes: the pending close goes on, and the saved kevra is not deleted.
    stub->kevraWindowController()->setIsDocumentDirty(false);
    // Accepts either outcome, the window closed already or the document clean again, since both
    // show that the save went through.
    ASSERT_TRUE(runMainUntil([&] { return stub->kevraWindowController()->window()->isClosed() || !stub->hasUnsavedChanges(); }));
    stub->kevraWindowController()->window()->close();
    // Nothing was removed, even though the kevra started at version 0: it held changes, and they
    // were saved.
    EXPECT_TRUE(persisted->removed.empty());

    // An untouched local stub goes away with its window.
    auto empty = openDocument(kevraWithChanges({ .localID = "blank", .oid = std::nullopt, .version = 0 }));
    empty->kevraWindowController()->window()->close();
    // Version 0, no server id and no edits: the same kind of kevra as before, but with nothing in
    // it worth keeping.
    EXPECT_EQ(persisted->removed, (Strings { "blank" }));
}

TEST_F(KevraDocumentTest, QuitAndSignOutGoOnOnceTheBrowserHasAgreed)
{
    struct Case {
        const char* name;
        bool terminating;
        unsigned action;
        const char* resumed;
    };
    // The two ways in differ. A quit is known from the application's own flag, with no action set
    // beforehand, while a sign-out is known from the action set on the document.
    for (const auto& c : { Case { "quit", true, QVShutdownActionNone, "terminate" }, Case { "sign_out", false, QVShutdownActionLogout, "continueLogout" } }) {
        SCOPED_TRACE(c.name);
        application->calls.clear();
        application->terminating = c.terminating;
        auto document = openDocument(kevraWithChanges({}));
        document->setShutdownAction(c.action);
        std::optional<bool> verdict;
        verdictOf(*document, verdict);
        // The refusal puts the close off until the browser has gone; it does not cancel the quit
        // or the sign-out.
        EXPECT_EQ(verdict, false) << "a clean unsafe document refuses and closes its browser";
        EXPECT_EQ(document->shutdownAction(), c.terminating ? QVShutdownActionTerminate : QVShutdownActionLogout);
        ASSERT_TRUE(runMainUntil([&] { return document->isSafeToClose(); })) << "the browser agrees";
        // The application has finished its pass by the time the browser answers, so the flag is
        // taken back before the document asks for the quit again.
        application->terminating = false;
        // The browser's close asks the window to close again: this second close test agrees by
        // itself, the pending action goes on and the document closes with its window.
        ASSERT_TRUE(runMainUntil([&] { return document->isClosed(); }));
        EXPECT_TRUE(document->kevraWindowController()->window()->isClosed());
        // Exactly one entry, so the interrupted action is resumed once even though the close test
        // ran twice.
        EXPECT_EQ(application->calls, (Strings { c.resumed }));
    }

    // Closing the window by hand runs the same handshake and closes it without resuming anything.
    application->calls.clear();
    auto byHand = openDocument(kevraWithChanges({ .localID = "by_hand" }));
    byHand->kevraWindowController()->window()->performClose(nullptr);
    ASSERT_TRUE(runMainUntil([&] { return byHand->isClosed(); }));
    EXPECT_EQ(byHand->shutdownAction(), QVShutdownActionCloseWindow);
    // An ordinary close must not set off a quit or a sign-out, although it goes through the same
    // steps.
    EXPECT_TRUE(application->calls.empty());

    // Resume editing after a failed save abandons a sign-out.
    auto document = openDocument(kevraWithChanges({ .localID = "other" }));
    document->setShutdownAction(QVShutdownActionLogout);
    application->calls.clear();
    // Reports the user's choice to the controller the way the workflow would. The choice is passed
    // as an integer, hence the cast.
    document->kevraWindowController()->saveWorkflowDidResolveFailure(*document->kevraWindowController()->saveWorkflow(),
        static_cast<std::uint64_t>(QVSaveWorkflow::FailureResolution::resumeEditing));
    EXPECT_EQ(application->calls, (Strings { "abortLogout" }));
    // The document counts as changed again, so the edits that failed to save are not taken for
    // stored.
    EXPECT_TRUE(document->hasUnsavedChanges());
}

TEST_F(KevraDocumentTest, AQuitWithAModifiedEditorOpenSavesItThenClosesItAndGoesThrough)
{
    auto documents = QVDocumentController::create();
    auto app = std::make_shared<QuittingApplication>(documents);
    auto document = openDocument(kevraWithChanges({ .localID = "edited" }), app);
    // The quit asks only the documents held by this controller, so a document left out would not
    // delay it.
    documents->addDocument(document);
    auto controller = document->kevraWindowController();
    // Set on the controller directly, which takes effect at once and needs no turn of the main
    // queue as a posted event would.
    controller->setIsDocumentDirty(true);
    ASSERT_TRUE(document->hasUnsavedChanges());

    // The first pass finds unsaved changes: the editor is asked to save, and the quit waits.
    app->terminate();
    // The pass has ended with a refusal. The document keeps Terminate as its action and so knows
    // what to ask for after saving.
    EXPECT_EQ(app->quits, 0);
    EXPECT_EQ(document->shutdownAction(), QVShutdownActionTerminate);
    EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::saving);
    EXPECT_FALSE(document->isClosed());

    // The editor reports the save done; the quit is asked again, the browser closes, and the
    // last close test lets the quit through, with the document closed and nothing left to save.
    controller->setIsDocumentDirty(false);
    ASSERT_TRUE(runMainUntil([&] { return app->quits == 1; })) << "quit requests: " << app->requests;
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller->window()->isClosed());
    EXPECT_FALSE(document->hasUnsavedChanges());
    // Closing takes the document out of the controller's list, so a further pass has nothing left
    // to ask.
    EXPECT_TRUE(documents->documents().empty());
    // Lets any quit request still queued run, so that a second one would be counted before the
    // last check.
    testing::support::drainMain();
    EXPECT_EQ(app->quits, 1) << "the quit goes through once";
}

} // namespace
