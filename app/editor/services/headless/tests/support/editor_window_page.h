/*
 * Gives a test an editor window it can drive by script and watch from the C++ side. SetUp prepares
 * a bundle folder, the path locator, the browser app and the view factory; openEditor then wires
 * the services into a window controller and waits for its browser, and openLoadedEditor waits
 * further until the page has its document. Document is the controller's delegate, so change
 * notices and shutdown steps land in its fields, where tests read them. The fields openEditor
 * reads, such as moreServices and webAuthority, must be filled before it is called.
 */
#pragma once

#include "../../../../host/headless/tests/support/page_script.h"
#include "../../../../host/tests/support/editor_window_fakes.h"
#include "../../../tests/support/router_window.h"
#include "../../../tests/support/services_fixture.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_app.h>
#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/editor/host/save_workflow.h>
#include <app/editor/services/coedit_session_manager.h>
#include <app/editor/services/rest_coedit_service.h>
#include <app/editor/services/rest_interop_service.h>
#include <app/editor/services/rest_presentation_service.h>
#include <app/editor/services/rest_storage_service.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/shell/url_opener.h>

#include <platform/browser/browser_view_factory.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/image.h>
#include <platform/ui/testing.h>

#include <testing/foundation/http_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>

#include <json/json.h>

#include <cstdlib>
#include <filesystem>

namespace editor_window_page {


using namespace services_test;
using namespace editor_window_test;
namespace pf = platform::foundation;
namespace ui = platform::ui;
using editor_page_test::evaluateText;
using platform::dispatch::seconds;
using testing::support::runMainUntil;

// The open kevra document as its window sees it: it counts changes as the platform document
// does and, once a pending save lets the shutdown go on, closes its window again.
class Document final : public QVZUIKevraWindowControllerDelegate {
public:
    std::shared_ptr<QVNetworkSession> networkSession() const override { return session; }
    void updateChangeCount(ui::DocumentChange change) override
    {
        // Any change other than Done leaves the document clean and is logged as "cleared".
        dirty = change == ui::DocumentChange::Done;
        changes.push_back(dirty ? "done" : "cleared");
    }
    bool hasUnsavedChanges() const override { return dirty; }
    void setShutdownAction(unsigned action) override { shutdownAction = action; }
    void setIsSafeToClose(bool) override { }
    // As the kevra document does: only a pending close of the window closes it again.
    void resumeShutdown() override
    {
        // Logged before the check below, so a resume shows in the log even when no window close
        // was pending.
        changes.push_back("resume");
        if (shutdownAction != QVShutdownActionCloseWindow)
            return;
        // The controller may already be gone, and a window that has closed is not asked to close a
        // second time.
        if (auto c = controller.lock())
            if (auto window = c->window(); window && !window->isClosed())
                window->performClose();
    }
    void abortShutdown() override { changes.push_back("abort"); }
    void zuiKevraWindowControllerDidResolveConflictByOpeningKevra(
        QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&) override
    {
    }

    std::shared_ptr<QVNetworkSession> session;
    // Weak, so the document never keeps the controller alive past the reset in TearDown.
    std::weak_ptr<QVDezavUradezWindowController> controller;
    bool dirty = false;
    unsigned shutdownAction = QVShutdownActionNone;
    // The delegate calls in the order they came: closing an edited document leaves "done",
    // "cleared", "resume".
    std::vector<std::string> changes;
};

inline std::string literal(const std::string& text)
{
    // A JSON string is also a valid script string, quotes included: a"b becomes "a\"b", and a line
    // break becomes \n, so document XML can be pasted into a call as one argument.
    return Json::writeString(Json::StreamWriterBuilder(), Json::Value(text));
}

// The editor window on the stand-in page with the real storage, presentation, interop and
// co-edit services of the library, and whatever services a test adds to `moreServices`.
class EditorWindowPage : public HTTPStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        ASSERT_TRUE(pf::createDirectory(libraryFolder.path() / "bundle" / "en.lproj"));
        ASSERT_TRUE(pf::writeFile(
            libraryFolder.path() / "bundle" / "Info.json", R"({"CFBundleIdentifier":"com.kevra.desktop"})"));
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. An unset variable comes back as an empty one, which the XDG rules treat alike.
        const std::string cacheHome = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        ::setenv("XDG_CACHE_HOME", (libraryFolder.path() / "cache").c_str(), 1);
        // Created while the cache variable points into the library folder; the earlier value is
        // put back straight afterwards.
        locator = QVOSXPathLocator::create(pf::Bundle::create(libraryFolder.path() / "bundle"), false);
        ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        app = QVCEFApp::initWithApp(new kevra::cef::App());
        ASSERT_TRUE(app->isPrepared());
        // The factory is set outside the fixture object and would outlive the test, so TearDown
        // clears it.
        platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());
    }
    // A collaborator's picture on the service's picture host.
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        auto tables = HTTPStackTest::routeTables();
        // Five by four at scale 1, so the page must report exactly width 5 and height 4 for this
        // picture.
        auto png = ui::Image::create({ 5, 4 }, 1)->pngData();
        tables.push_back({ { "GET", "/faces/ada.png",
            [picture = std::string(png.begin(), png.end())](const httplib::Request&, httplib::Response& response) {
                response.set_content(picture, "image/png");
            } } });
        return tables;
    }
    void TearDown() override
    {
        // The window goes before the factory and the app, because CEF must have its browsers
        // released before it shuts down.
        controller.reset();
        platform::browser::setBrowserViewFactory(nullptr);
        // gtest runs TearDown even after a failed assertion in SetUp, which can leave this null.
        if (app)
            app->shutDown();
        HTTPStackTest::TearDown();
    }

    // Returns once the browser exists, which is earlier than the page having loaded the kevra;
    // callers that script the page must wait for that themselves.
    std::shared_ptr<QVDezavUradezWindowController> openEditor(const std::shared_ptr<QVKevra>& kevra)
    {
        interop = QVRESTInteropService::initWithConnectionManager(
            QVConnectionManager::create(manager, *URL::parse(service->baseURL() + "/healthcheck/v1"), 60.0), locator,
            storage, QVAssetService::create(session), sessions, std::make_shared<QVURLOpener>("https://kevra.example"));
        auto login = std::make_shared<TestLoginManager>();
        login->publish(*QVUserAccount::modelWithDictionary(
            { { "userID", pf::PropertyValue(7) }, { "email", pf::PropertyValue("a@b.c") } }));

        QVDezavUradezWindowController::Collaborators c;
        c.cefClient = QVCEFClient::create();
        c.fontManager = std::make_shared<NoFonts>();
        c.kevraStorageUtils = storage;
        c.localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(libraryFolder.path() / "defaults.json"),
            pf::Bundle::create(libraryFolder.path() / "bundle"), std::vector<std::string> { "en" });
        c.restServices
            = { makeStorageService(), QVRESTPresentationService::initWithKevraManager(kevraManager, guests), interop,
                  QVRESTCoeditService::initWithThumbnailManager(
                      QVThumbnailManager::create(QVAssetService::create(session), std::make_shared<QVMemoryCache>())) };
        // Joined before the routers are made, since those are built from the list as it stands
        // here and would otherwise not be given a test's own services.
        c.restServices.insert(c.restServices.end(), moreServices.begin(), moreServices.end());
        // The page's API calls on the web host go through the smart router.
        auto routers = smartRouterBeside(c.restServices, *URL::parse(service->baseURL()));
        c.restServices.insert(c.restServices.end(), routers.begin(), routers.end());
        c.httpRequestUtils = QVHTTPRequestUtils::create(session);
        c.csrfTokenManager = csrf;
        c.coeditSessionManager = sessions;
        c.conflictManager = std::make_shared<NoConflicts>();
        c.presentationService = QVPresentationService::create(
            session, *QVHost::hostWithString(service->baseURL()), *QVHost::hostWithString(service->baseURL()));
        c.urlOpener = std::make_shared<RecordingOpener>();
        c.loginManager = login;
        c.settings.editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
        c.settings.hosts.tokens = { { "WEB", webAuthority }, { "CDN", "cdn.kevra.invalid" } };
        // Drops the port: "localhost:8080" gives "localhost". Without a colon, find returns npos
        // and substr keeps the whole name.
        c.settings.hosts.webHost = webAuthority.substr(0, webAuthority.find(':'));
        c.settings.hosts.passThroughHosts = passThroughHosts;
        controller = QVDezavUradezWindowController::create(std::move(c));
        // The document gets its session and controller before it becomes the delegate, so a
        // callback finds both in place.
        document->session = session;
        document->controller = controller;
        controller->setDelegate(document);
        controller->openKevraInModeWithAuthKey(kevra, QVCanvasOpenModeEdit, std::nullopt);
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value; after a timeout the caller still gets the controller and has to check its
        // browser.
        EXPECT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
        return controller;
    }

    // The editor on a small kevra of its own, once the page has loaded it.
    CefRefPtr<CefBrowser> openLoadedEditor(const std::string& storageID, const std::string& title)
    {
        openEditor(store(storageID, "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>",
            { .title = title }));
        auto browser = controller->browser();
        // Waits for `loaded` alone, so a page that only reports a load error uses up the 30
        // seconds and yields null.
        if (browser && !runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)))
            return nullptr;
        return browser;
    }

    // Runs a page call that puts its outcome in `document.main.<field>` and answers it as JSON.
    Json::Value outcomeOf(CefRefPtr<CefBrowser> browser, const std::string& call, const std::string& field)
    {
        // The closing '' makes the script's value an empty string whatever the call returns; the
        // outcome is read from the field instead.
        evaluateText(browser, call + "; ''");
        std::string text;
        EXPECT_TRUE(runMainUntil(
            [&] {
                // JSON.stringify(undefined) gives no string, so a field not yet set is turned into
                // null, which the wait reads as "not yet". An outcome that is itself null
                // therefore never ends the wait.
                text = evaluateText(browser, "JSON.stringify(document.main." + field + " === undefined ? null : document.main." + field + ")");
                return !text.empty() && text != "null";
            },
            seconds(30)))
            << call;
        // Any JSON value: some outcomes are a bare status.
        Json::Value value;
        // newCharReader hands over ownership, hence the unique_ptr.
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        // A bare 200 parses to the number 200. After a timeout the text is empty or "null", and
        // the value stays null.
        reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
        return value;
    }

    std::shared_ptr<QVOSXPathLocator> locator;
    std::shared_ptr<QVCEFApp> app;
    // Null until openEditor has run.
    std::shared_ptr<QVDezavUradezWindowController> controller;
    std::shared_ptr<Document> document = std::make_shared<Document>();
    std::vector<std::shared_ptr<QVRESTService>> moreServices;
    // The page's web host ("host:port" allowed) and the hosts its unrouted requests may reach.
    std::string webAuthority = "web.kevra.invalid";
    std::vector<std::string> passThroughHosts;
    // One object shared by the interop service and the window controller, so both see the same
    // co-edited ids.
    std::shared_ptr<QVCoeditSessionManager> sessions = std::make_shared<QVCoeditSessionManager>();
    std::shared_ptr<QVRESTInteropService> interop;
};

} // namespace editor_window_page
