/*
 * Opens one document in a complete editor window controller and follows it from the page request
 * to the events the window reports. Canned REST services supply the document's data, Events
 * records the load notices in order, and files go to a temporary directory. All collaborators are
 * gathered in one struct and moved into the controller, which then creates the browser and loads
 * the page. The test waits on the main queue for each stage, reads the page's environment and
 * recorded calls by script, and takes everything down in a fixed order.
 */
#include "../../tests/support/editor_window_fakes.h"
#include "support/page_script.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_app.h>
#include <app/editor/host/dezavuradez_window_controller.h>

#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>

#include <platform/browser/browser_view_factory.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace {

namespace pf = platform::foundation;
using platform::dispatch::seconds;
using testing::support::runMainUntil;
using namespace editor_window_test;
using editor_page_test::evaluateText;

// An editor service answering every call of its routes with fixed data.
class CannedService final : public QVRESTService {
public:
    // Each pair is a route pattern and the response data sent for it.
    CannedService(std::string name, std::vector<std::pair<std::string, std::string>> answers) : m_name(std::move(name)), m_answers(std::move(answers)) { }
    std::string serviceName() const override { return m_name; }

protected:
    QVRESTDispatchTable makeDispatchTable() override
    {
        std::vector<QVRESTDispatchTable::EntryDictionary> entries;
        // Each pair gets an entry dictionary of its own, so the table receives the patterns in the
        // order of the list. The handler captures a copy of the data and ignores the request, so
        // repeated calls get the same answer.
        for (const auto& [pattern, data] : m_answers)
            entries.push_back({ { pattern, [data](const QVRESTRequest&) {
                                     return platform::reactive::Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData(data));
                                 } } });
        return QVRESTDispatchTable(entries);
    }

private:
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_answers;
};

class Events final : public QVZUIKevraWindowControllerEventDelegate {
public:
    void zuiEditorDidStartLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&) override { calls.push_back("start"); }
    void zuiEditorDidFinishLoadingForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&) override { calls.push_back("finish"); }
    void zuiEditorDidFailToLoadForKevra(QVDezavUradezWindowController&, const std::shared_ptr<const QVKevra>&) override { calls.push_back("fail"); }
    // One list for all three notices, so that their order shows as well as a repeated or
    // unexpected one.
    std::vector<std::string> calls;
};

// The editor window loads the stand-in editor page through its router in the real browser:
// the page reads its environment, loads the kevra from the editor services, and its
// "didLoadViewer" reaches the window.
TEST(EditorWindowPage, TheEditorPageLoadsThroughTheRouterAndReportsToItsWindow)
{
    // Declared first and therefore destroyed last, after the local objects that were given paths
    // inside it.
    testing::support::TempDir temp;
    auto app = QVCEFApp::initWithApp(new kevra::cef::App());
    ASSERT_TRUE(app->isPrepared());
    // Has to be in place before the controller creates its browser, since the factory supplies the
    // view a windowed browser is drawn in.
    platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());

    // The same cookie jar goes to the session manager and to the network session, so both work on
    // one set of cookies.
    auto jar = QVCookieStorage::create(QVPrivateFileCache::create(temp.path() / "cookies"));
    auto csrf = QVCSRFTokenManager::create();
    auto manager = QVHTTPSessionManager::create(jar, csrf, 4, 10, "Kevra/1.0 test", {});
    auto session = QVNetworkSession::create(manager, jar, *URL::parse("https://127.0.0.1:9"));
    auto login = std::make_shared<TestLoginManager>();
    // User 7 is also the owner in the descriptor below and the user_id the page is expected to
    // report.
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", pf::PropertyValue(7) }, { "email", pf::PropertyValue("a@b.c") } }));
    // Created before the localizer gets the bundle; the folder matches the one language, "en",
    // that the localizer is given.
    ASSERT_TRUE(pf::createDirectory(temp.path() / "bundle" / "en.lproj"));

    QVDezavUradezWindowController::Collaborators c;
    c.cefClient = QVCEFClient::create();
    c.fontManager = std::make_shared<NoFonts>();
    c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp.path() / "content"), QVFileManager::defaultManager());
    c.localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(temp.path() / "defaults.json"), pf::Bundle::create(temp.path() / "bundle"),
        std::vector<std::string> { "en" });
    // The answers lead from one service to the next: the token answer holds a URL that names
    // storage_service and the path presentation/k123/, which the pattern of the second service
    // matches. The two smart router patterns do not overlap, because [^/]+ cannot cross the
    // slashes in token/storage/k123/all/. The revision data is built with an explicit length of 4,
    // since a plain C string would end at its first zero byte.
    c.restServices = {
        // The page's API calls on the web host reach the smart router.
        std::make_shared<CannedService>("smartrouter_service",
            std::vector<std::pair<std::string, std::string>> {
                { "^api/v3/presentation/token/storage/([^/]+)/all/$",
                    R"([{"url":"//storage_service/presentation/k123/","method":"GET","header":"h","name":"readpresentationtoken"}])" },
                { "^api/v3/presentation/([^/]+)/$", R"({"title":"Loaded"})" } }),
        // Revision 1 of an empty document: the four revision bytes alone.
        std::make_shared<CannedService>("storage_service",
            std::vector<std::pair<std::string, std::string>> { { "^presentation/([^/]+)/$", std::string("\0\0\0\x01", 4) } }),
    };
    c.httpRequestUtils = QVHTTPRequestUtils::create(session);
    // The same token manager the session manager was built with, so requests and editor share one
    // token state.
    c.csrfTokenManager = csrf;
    c.coeditSessionManager = std::make_shared<CoeditSessions>();
    c.conflictManager = std::make_shared<NoConflicts>();
    c.presentationService = QVPresentationService::create(session, *QVHost::hostWithString("https://127.0.0.1:9"),
        *QVHost::hostWithString("https://127.0.0.1:9"));
    c.urlOpener = std::make_shared<RecordingOpener>();
    c.loginManager = login;
    c.settings.editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
    // The WEB token and webHost name the same host, which is also the host of the page address
    // checked below.
    c.settings.hosts.tokens = { { "WEB", "web.kevra.invalid" }, { "CDN", "cdn.kevra.invalid" }, { "DELIVERY", "delivery.kevra.invalid" },
        { "UPLOAD", "upload.kevra.invalid" } };
    c.settings.hosts.webHost = "web.kevra.invalid";
    c.settings.hosts.videoSiteDomain = "videos.invalid";
    // The struct is moved from here and must not be used afterwards.
    auto controller = QVDezavUradezWindowController::create(std::move(c));
    auto events = std::make_shared<Events>();
    // Set before the document is opened, so that the "start" notice is not missed.
    controller->setEventDelegate(events);

    auto kevra = QVKevra::create();
    // The storage ID k123 comes back in the page's address and as kevra_id in its environment.
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", pf::PropertyValue("l1") }, { "ownerUserID", pf::PropertyValue(7) }, { "currentVersion", pf::PropertyValue(1) }, { "isEditable", pf::PropertyValue(true) },
        { "storageID", pf::PropertyValue("k123") },
        { "xmlSchemaVersion", pf::PropertyValue("0") }, { "title", pf::PropertyValue("Shown") }, { "privacy", pf::PropertyValue(4) } }));
    controller->openKevraInModeWithAuthKey(kevra, QVCanvasOpenModeEdit, std::nullopt);
    ASSERT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
    auto browser = controller->browser();
    EXPECT_TRUE(runMainUntil([&] { return browser->GetMainFrame()->GetURL().utf8() == "https://web.kevra.invalid/k123/edit/dezavuradez.html"; },
        seconds(20)));

    // Waits for two notices of any kind, so a failed load that reports "start" and "fail" ends the
    // wait at once and shows up in the comparison below.
    ASSERT_TRUE(runMainUntil([&] { return events->calls.size() >= 2; }, seconds(30)));
    EXPECT_EQ(events->calls, (std::vector<std::string> { "start", "finish" }));
    // Joins three values into one text: the storage ID, the ID of the logged-in user and the local
    // flag.
    EXPECT_EQ(evaluateText(browser, "String(window.cefEnvironment.kevra_id + ' ' + window.cefEnvironment.user_id + ' ' + window.cefEnvironment.is_local)"),
        "k123 7 true");
    // After the load the window pushes its states into the editor.
    EXPECT_TRUE(runMainUntil([&] { return evaluateText(browser, "JSON.stringify(document.main.calls)").find("setKevraToLocal") != std::string::npos; },
        seconds(20)));

    // The window is reached through the controller, so the controller has to stay until the window
    // has closed.
    controller->window()->performClose();
    ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(20)));
    // Released while the view factory and the application still exist, so that its teardown can
    // rely on both.
    controller.reset();
    // The factory is a global setting; clearing it keeps it from carrying over into later tests of
    // the same process.
    platform::browser::setBrowserViewFactory(nullptr);
    app->shutDown();
}

} // namespace
