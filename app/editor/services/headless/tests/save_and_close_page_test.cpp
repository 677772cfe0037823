#include "../../../host/headless/tests/support/page_script.h"
#include "../../../host/tests/support/editor_window_fakes.h"
#include "../../tests/support/services_fixture.h"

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

namespace {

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
        dirty = change == ui::DocumentChange::Done;
        changes.push_back(dirty ? "done" : "cleared");
    }
    bool hasUnsavedChanges() const override { return dirty; }
    void setShutdownAction(unsigned) override { }
    void setIsSafeToClose(bool) override { }
    void resumeShutdown() override
    {
        changes.push_back("resume");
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
    std::weak_ptr<QVDezavUradezWindowController> controller;
    bool dirty = false;
    std::vector<std::string> changes;
};

std::string literal(const std::string& text)
{
    return Json::writeString(Json::StreamWriterBuilder(), Json::Value(text));
}

// The editor window on the stand-in page with the real storage, presentation and interop
// services of the library.
class SaveAndClosePage : public HTTPStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        ASSERT_TRUE(pf::createDirectory(libraryFolder.path() / "bundle" / "en.lproj"));
        ASSERT_TRUE(pf::writeFile(
            libraryFolder.path() / "bundle" / "Info.json", R"({"CFBundleIdentifier":"com.kevra.desktop"})"));
        ::setenv("XDG_CACHE_HOME", (libraryFolder.path() / "cache").c_str(), 1);
        locator = QVOSXPathLocator::create(pf::Bundle::create(libraryFolder.path() / "bundle"), false);
        ::unsetenv("XDG_CACHE_HOME");
        app = QVCEFApp::initWithApp(new kevra::cef::App());
        ASSERT_TRUE(app->isPrepared());
        platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());
    }
    // A collaborator's picture on the service's picture host.
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        auto tables = HTTPStackTest::routeTables();
        auto png = ui::Image::create({ 5, 4 }, 1)->pngData();
        tables.push_back({ { "GET", "/faces/ada.png",
            [picture = std::string(png.begin(), png.end())](const httplib::Request&, httplib::Response& response) {
                response.set_content(picture, "image/png");
            } } });
        return tables;
    }
    void TearDown() override
    {
        controller.reset();
        platform::browser::setBrowserViewFactory(nullptr);
        if (app)
            app->shutDown();
        HTTPStackTest::TearDown();
    }

    std::shared_ptr<QVDezavUradezWindowController> openEditor(const std::shared_ptr<QVKevra>& kevra)
    {
        auto sessions = std::make_shared<QVCoeditSessionManager>();
        auto interop = QVRESTInteropService::initWithConnectionManager(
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
        c.httpRequestUtils = QVHTTPRequestUtils::create(session);
        c.csrfTokenManager = csrf;
        c.coeditSessionManager = sessions;
        c.conflictManager = std::make_shared<NoConflicts>();
        c.presentationService = QVPresentationService::create(
            session, *QVHost::hostWithString(service->baseURL()), *QVHost::hostWithString(service->baseURL()));
        c.urlOpener = std::make_shared<RecordingOpener>();
        c.loginManager = login;
        c.settings.editorPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle";
        c.settings.hosts.tokens = { { "WEB", "web.kevra.invalid" }, { "CDN", "cdn.kevra.invalid" } };
        c.settings.hosts.webHost = "web.kevra.invalid";
        controller = QVDezavUradezWindowController::create(std::move(c));
        document->session = session;
        document->controller = controller;
        controller->setDelegate(document);
        controller->openKevraInModeWithAuthKey(kevra, QVCanvasOpenModeEdit, std::nullopt);
        EXPECT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
        return controller;
    }

    // The editor on a small kevra of its own, once the page has loaded it.
    CefRefPtr<CefBrowser> openLoadedEditor(const std::string& storageID, const std::string& title)
    {
        openEditor(store(storageID, "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>",
            { .title = title }));
        auto browser = controller->browser();
        if (browser && !runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)))
            return nullptr;
        return browser;
    }

    // An edit marks the document dirty through the page's notice; closing the window forces a
    // save, the page saves through the storage service, posts its previews and reports clean,
    // the shutdown goes on, the browser and the window close, and the edit is in the library.
    void closeEditedKevra(const std::string& storageID, std::optional<std::string> thumbnailURL)
    {
        auto kevra = store(storageID,
            "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>before</text><hash>h0</hash></zuikevra>",
            { .title = "Road", .currentVersion = 2, .thumbnailURL = thumbnailURL });
        openEditor(kevra);
        auto browser = controller->browser();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(runMainUntil(
            [&] {
                return evaluateText(browser, "String(!!(document.main.loaded || document.main.loadError))") == "true";
            },
            seconds(30)));
        ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

        const std::string edited = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\"><text>after "
                                   "the road</text><hash>h1</hash></zuikevra>";
        evaluateText(browser, "document.main.setDocumentXML(" + literal(edited) + "); ''");
        ASSERT_TRUE(runMainUntil([&] { return document->dirty; }, seconds(20)))
            << "the save-needed notice reached the window";
        EXPECT_TRUE(runMainUntil(
            [&] {
                return evaluateText(browser, "JSON.stringify(document.main.saveNeededReports)") == "[\"true 200\"]";
            },
            seconds(20)));

        controller->window()->performClose();
        EXPECT_FALSE(controller->window()->isClosed()) << "a dirty document holds the close for its save";
        ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(40)));
        EXPECT_FALSE(document->dirty);
        // The page's own closing notice ("completed") may still reach the window as it closes.
        auto changes = document->changes;
        if (changes.size() == 4 && changes.back() == "cleared")
            changes.pop_back();
        EXPECT_EQ(changes, (std::vector<std::string> { "done", "cleared", "resume" }));
        EXPECT_EQ(controller->saveWorkflow()->state(), QVSaveWorkflow::State::idle);

        auto xml = pf::readFile(documentFolder(storageID) / "content.xml");
        ASSERT_TRUE(xml);
        EXPECT_NE(std::string(xml->begin(), xml->end()).find("<text>after the road</text>"), std::string::npos);
        ASSERT_FALSE(kevraManager->descriptorsSet.empty());
        EXPECT_EQ(kevraManager->descriptorsSet.front().second.checksum(), "h1");
        for (const char* preview : { "preview_0.png", "preview_3.png" })
            EXPECT_TRUE(ui::Image::fromFile(documentFolder(storageID) / preview)) << preview;
    }

    std::shared_ptr<QVOSXPathLocator> locator;
    std::shared_ptr<QVCEFApp> app;
    std::shared_ptr<QVDezavUradezWindowController> controller;
    std::shared_ptr<Document> document = std::make_shared<Document>();
};

TEST_F(SaveAndClosePage, ClosingAnEditedKevraSavesItBeforeTheWindowCloses)
{
    closeEditedKevra("R0AD", "https://thumbs.kevra.invalid/R0AD.png");
}

// A kevra made on this machine has no thumbnail address; its save and previews must still
// count as done, or the window could never close.
TEST_F(SaveAndClosePage, ClosingAnEditedKevraWithoutAThumbnailStillSavesAndCloses)
{
    closeEditedKevra("N0THUMB", std::nullopt);
}

// A collaborator's picture reaches the page through the co-edit service, from the
// picture's own address.
TEST_F(SaveAndClosePage, ACollaboratorsPictureShowsThroughTheCoeditService)
{
    auto browser = openLoadedEditor("C0ED", "Together");
    ASSERT_TRUE(browser);

    evaluateText(
        browser, "document.main.showCollaboratorPicture(" + literal(service->baseURL() + "/faces/ada.png") + "); ''");
    ASSERT_TRUE(runMainUntil(
        [&] { return evaluateText(browser, "String(!!document.main.collaboratorPicture)") == "true"; }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "JSON.stringify(document.main.collaboratorPicture)"), R"({"width":5,"height":4})");
    std::size_t fetched = 0;
    for (const auto& request : service->requests())
        fetched += request.path == "/faces/ada.png";
    EXPECT_EQ(fetched, 1u);
}

// The page's show-mode events take the window into its present mode and out again.
TEST_F(SaveAndClosePage, TheShowTakesTheWindowInAndOutOfItsPresentMode)
{
    auto browser = openLoadedEditor("SH0W", "Show");
    ASSERT_TRUE(browser);
    auto window = controller->zuiWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->isInPresentMode());

    evaluateText(browser, "document.main.enterShowMode(); ''");
    EXPECT_TRUE(runMainUntil([&] { return window->isInPresentMode(); }, seconds(20)));
    evaluateText(browser, "document.main.leaveShowMode(); ''");
    EXPECT_TRUE(runMainUntil([&] { return !window->isInPresentMode(); }, seconds(20)));
}

// Files of this computer reach the page through the window's open panel and the window's
// loading of what was picked; a cancelled panel hands nothing over.
TEST_F(SaveAndClosePage, FilesPickedInTheOpenPanelReachThePage)
{
    auto browser = openLoadedEditor("F1LE", "Files");
    ASSERT_TRUE(browser);

    auto picture = libraryFolder.path() / "picked.png";
    auto bytes = ui::Image::create({ 3, 2 }, 1)->pngData();
    ASSERT_TRUE(pf::writeFileAtomically(picture, bytes));
    auto canonical = std::filesystem::canonical(picture).string();
    const auto finished = [&] {
        return runMainUntil(
            [&] {
                return evaluateText(browser, "String(!!(document.main.browsed.done || document.main.browsed.error))")
                    == "true";
            },
            seconds(30));
    };

    ui::testing::answerNextPanel({ picture });
    evaluateText(browser, "document.main.insertBrowsedFiles('*.png;*.jpg', false); ''");
    ASSERT_TRUE(finished());
    EXPECT_EQ(evaluateText(browser, "String(document.main.browsed.error || '')"), "");
    EXPECT_EQ(evaluateText(browser, "String((document.main.browsed[" + literal(canonical) + "] || {}).base64)"),
        pf::base64Encode(bytes));
    EXPECT_EQ(evaluateText(browser, "String((document.main.browsed[" + literal(canonical) + "] || {}).size)"),
        std::to_string(bytes.size()));

    ui::testing::cancelNextPanel();
    evaluateText(browser, "document.main.insertBrowsedFiles('', false); ''");
    ASSERT_TRUE(finished());
    EXPECT_EQ(evaluateText(browser, "JSON.stringify(document.main.browsed)"), R"({"cancelled":true,"done":true})");
}

// A clean document closes without a save: the page is told to close, answers that nothing
// was left to save, and the library keeps its document as it was.
TEST_F(SaveAndClosePage, ClosingACleanKevraClosesWithoutSaving)
{
    const std::string before
        = "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>kept</text><hash>h0</hash></zuikevra>";
    auto kevra = store("C1EAN", before, { .title = "Clean", .currentVersion = 1 });
    openEditor(kevra);
    auto browser = controller->browser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(
        runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)));

    controller->window()->performClose();
    ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(30)));
    // At most the page's closing notice, which finds nothing left to save.
    for (const auto& change : document->changes)
        EXPECT_EQ(change, "cleared");
    EXPECT_FALSE(document->dirty);
    EXPECT_TRUE(kevraManager->descriptorsSet.empty());
    auto xml = pf::readFile(documentFolder("C1EAN") / "content.xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(std::string(xml->begin(), xml->end()), before);
}

} // namespace
