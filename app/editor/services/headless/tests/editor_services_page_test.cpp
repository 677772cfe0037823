#include "../../tests/support/network_window.h"
#include "../../tests/support/router_window.h"
#include "../../tests/support/services_fixture.h"

#include <app/editor/host/cef_app.h>
#include <app/editor/host/cef_window.h>
#include <app/editor/host/cef_window_controller.h>
#include <app/editor/host/canvas_resource_context.h>
#include <app/editor/services/media_upload.h>
#include <app/editor/services/rest_media_service.h>
#include <app/editor/services/rest_aviary_service.h>
#include <app/editor/services/rest_meeting_service.h>
#include <app/editor/services/rest_personal_library_service.h>
#include <app/editor/services/rest_youtube_service.h>
#include <app/sync/media_downloader.h>
#include <app/editor/services/rest_theme_service.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/values/url_helpers.h>
#include <app/editor/services/rest_presentation_service.h>
#include <app/editor/services/rest_storage_service.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/zui_xml_parser.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/services/token_service.h>
#include <app/offline/asset_tables.h>

#include <platform/foundation/base64.h>

#include <platform/browser/cef_origin_whitelist.h>

#include <testing/foundation/http_fixture.h>
#include <testing/media/test_video.h>
#include <testing/service/kevra_service.h>
#include <testing/service/media_routes.h>
#include <testing/service/object_library_routes.h>
#include <testing/service/theme_routes.h>
#include <testing/support/main_queue_pump.h>

#include <json/json.h>

namespace {

using namespace services_test;
namespace pf = platform::foundation;
using platform::dispatch::seconds;
using testing::support::runMainUntil;

// The .invalid ending is reserved and never resolves in DNS, so a page on this host can only be
// delivered by the router that intercepts its requests.
const std::string kWebHost = "web.kevra.invalid";

// Fills the router's font slot without serving anything: it claims no URL, and a lookup by file
// name ends in an error instead of a path.
class NoFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override
    {
        return platform::reactive::Signal<std::filesystem::path>::error(Error("Fonts", 1));
    }
};

// Links the browser's closing back to the window controller: when the view is about to close, the
// controller is told to close its browser. The other callbacks do nothing, or answer false.
class Editor final : public QVCEFClientLifeSpanDelegate {
public:
    // Weak because the controller is handed this object as its delegate; a strong pointer back
    // could keep both alive after the fixture lets go of them.
    std::weak_ptr<QVCEFWindowController> controller;
    void cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    bool cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&) override { return false; }
    void cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        // Once the controller is gone the lock gives null and the callback does nothing.
        if (auto c = controller.lock())
            c->closeBrowser();
    }
    void cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    void cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>&, const QVBrowserView&) override { }
};

// Makes the asynchronous script call look synchronous by running the main queue until the callback
// has filled `result`, for at most 20 seconds. A timeout, a script error and a value that is not a
// string all come back as empty text. Callers therefore wrap values in String(...) or
// JSON.stringify, and end scripts that are run only for their effect with ''.
std::string evaluateText(CefRefPtr<CefBrowser> browser, const std::string& code)
{
    std::optional<platform::base::Expected<CefRefPtr<CefValue>>> result;
    browser->GetMainFrame()->EvaluateJavaScript(code, [&](auto value) { result = value; });
    // Two checks in one: the wait must succeed, and the value that arrived must not be an error.
    // The short circuit keeps `result` from being read while it is still empty.
    if (!runMainUntil([&] { return result.has_value(); }, seconds(20)) || !*result)
        return "";
    return (**result)->GetString().utf8();
}

// Joins the HTTP test service with the library's stores. Nothing of CEF exists until a test calls
// `open`, so TearDown has to cope with a test that never got that far.
class EditorServicesPage : public HTTPStackTest, protected LibraryFixture {
protected:
    // Opens the stand-in editor page on a kevra through the router and the two services,
    // and waits until the page has loaded it or given up.
    CefRefPtr<CefBrowser> open(const std::string& storageID)
    {
        QVCanvasHosts hosts;
        hosts.tokens = { { "WEB", kWebHost } };
        hosts.webHost = kWebHost;
        QVCanvasResourceContext::RESTServices services;
        // Each service is filed under its own name, which is also the host the page addresses it
        // by; the whitelist entries further down use the same constants.
        services[QVRESTStorageService::kServiceName] = makeStorageService();
        services[QVRESTPresentationService::kServiceName] = QVRESTPresentationService::initWithKevraManager(kevraManager, guests);
        // Also creates `tokenManager`, so it has to run before the theme, meeting and personal
        // library services are built. They take that pointer and would get null if this line moved
        // below them.
        services[QVRESTMediaService::kServiceName] = makeMediaService();
        services[QVRESTThemeService::kServiceName] = QVRESTThemeService::initWithTokenManager(tokenManager,
            QVThumbnailManager::create(QVAssetService::create(session), std::make_shared<QVMemoryCache>()), std::make_shared<QVCSSParser>(),
            QVMediaService::create(session, *QVHost::hostWithString(service->baseURL())), storage);
        services[QVRESTThemeService::kServiceName]->setContextDelegate(mediaWindow);
        services[QVRESTMeetingService::kServiceName] = QVRESTMeetingService::initWithTokenManager(tokenManager);
        services[QVRESTMeetingService::kServiceName]->setContextDelegate(mediaWindow);
        // Lets services that normally talk to hosts of their own reach the test service instead.
        // The port differs from run to run, so tests that build such an address put it together in
        // the same way.
        const std::string hostAndPort = "127.0.0.1:" + std::to_string(service->port());
        auto assets = QVAssetService::create(session);
        services[QVRESTPersonalLibraryService::kServiceName] = QVRESTPersonalLibraryService::initWithTokenManager(tokenManager,
            QVThumbnailManager::create(assets, std::make_shared<QVMemoryCache>()), std::make_shared<QVMediaDownloader>(assets, storage),
            { hostAndPort, hostAndPort, "objects.test" });
        // Both video still hosts lead to the test service, the proxy under a /stills path, so no
        // still is requested from a public site.
        QVVideoThumbnailSettings stills;
        stills.youTubeImageHost = hostAndPort;
        stills.proxyHost = hostAndPort + "/stills";
        services[QVRESTYouTubeService::kServiceName]
            = QVRESTYouTubeService::initWithKevraStorageUtils(storage, std::make_shared<QVVideoThumbnailURLProvider>(stills), fileManager);
        services[QVRESTAviaryService::kServiceName] = QVRESTAviaryService::initWithKevraStorageUtils(storage);
        for (const auto* name : { QVRESTPersonalLibraryService::kServiceName, QVRESTYouTubeService::kServiceName, QVRESTAviaryService::kServiceName })
            services[name]->setContextDelegate(mediaWindow);
        // The page's API calls on the web host go through the smart router, which finds its
        // targets through the window.
        std::vector<std::shared_ptr<QVRESTService>> present;
        // Taken before the router's own services join the map, so the helper sees just the
        // services set up above.
        for (const auto& [name, running] : services)
            present.push_back(running);
        for (const auto& added : smartRouterBeside(present, *URL::parse(service->baseURL())))
            services[added->serviceName()] = added;
        // Nothing above files a service under this name, so it has to be among those the helper
        // just returned.
        services[QVRESTSmartRouterService::kServiceName]->setContextDelegate(mediaWindow);
        // Handed over only when the map is complete: the window and the router below must know the
        // same services, or a call routed through the window would miss its target.
        mediaWindow->services = services;
        // Bound to a single kevra, through the media store for `storageID` and the `kevra_id`
        // property. A test that wants another kevra needs another `open`.
        router = std::make_shared<QVCanvasResourceContext>(KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle", std::make_shared<NoFonts>(),
            QVHTTPRequestUtils::create(session), storage->mediaStorageUtilsWithStorageID(storageID),
            pf::PropertyDictionary { { "kevra_id", storageID } }, services, hosts);
        // The page reaches the storage service on a host of its own.
        CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", QVRESTStorageService::kServiceName, false);
        // The last argument, false, limits an entry to the exact host without its subdomains.
        // Without an entry the browser's same-origin policy would keep script on the web host from
        // reading this service's replies.
        CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", QVRESTMediaService::kServiceName, false);
        CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", QVRESTThemeService::kServiceName, false);
        for (const auto* name : { QVRESTPersonalLibraryService::kServiceName, QVRESTYouTubeService::kServiceName })
            CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", name, false);
        // The test service's own address: some tests make page script fetch media by its full
        // service URL, such as one ending in /media/origin/42.mp4.
        CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", "127.0.0.1", false);

        app = QVCEFApp::initWithApp(new kevra::cef::App());
        EXPECT_TRUE(app->isPrepared());
        window = QVZUIKevraWindow::initWithContentRect({ 0, 0, 800, 600 });
        auto client = QVCEFClient::create();
        // Set before the browser is created, because the first request, for the page itself,
        // already has to be answered by the router.
        client->setResourceLoadDelegate(router);
        controller = QVCEFWindowController::initWithCefClientWindow(client, window);
        // The delegate gets its controller before it is registered, so a closing callback finds
        // one from the start.
        editor->controller = controller;
        controller->setLifeSpanDelegate(editor);
        controller->createBrowserWithURLIsWindowless(*URL::parse("https://" + kWebHost + "/" + storageID + "/edit/dezavuradez.html"), false);
        // The browser is created asynchronously and appears only while the main queue runs. If it
        // does not come in time, the null is returned to the test, which is why each test asserts
        // on the result before it evaluates anything.
        EXPECT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
        auto browser = controller->browser();
        if (!browser)
            return browser;
        // Ends on success and on failure alike, and treats a page whose `document.main` does not
        // exist yet as not ready. A returned browser therefore does not mean a loaded document;
        // tests look at `loadError` themselves.
        EXPECT_TRUE(runMainUntil([&] {
            return evaluateText(browser, "String(!!(document.main && (document.main.loaded || document.main.loadError)))") == "true";
        }, seconds(30)));
        return browser;
    }
    // The route tables share the fixture's desks. What a test sets on a desk changes the service's
    // answers, and what the page sends can be read back from the same desk.
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        return { testing::service::coreRoutes(), testing::service::tokenRoutes(tokens), testing::service::mediaRoutes(media),
            testing::service::assetRoutes(), testing::service::themeRoutes(themes), testing::service::objectLibraryRoutes(objects) };
    }
    // The media service of the page's kevra (the window's open kevra), its service side on the double.
    std::shared_ptr<QVRESTMediaService> makeMediaService()
    {
        // The token desk maps a path to the address handed out for it, so an upload started by the
        // page is sent to the test service's upload route.
        tokens->setTokenURLForPath("/backend/upload/token/desktop/", service->baseURL() + "/media/upload/init");
        auto host = *QVHost::hostWithString(service->baseURL());
        tokenManager = QVTokenManager::create(QVTokenService::create(session, host), std::make_shared<NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        auto mediaService = QVRESTMediaService::initWithKevraManager(kevraManager, storage, tokenManager, QVMediaService::create(session, host),
            QVAssetService::create(session, QVMediaAddressSettings {}), fileManager,
            std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {}), QVFFmpegVideoThumbnailGenerator::create(fileManager));
        mediaWindow->utils = QVHTTPRequestUtils::create(session);
        // The window is the service's source for the open kevra, so a test that inserts media has
        // to set `openKevra` on it first.
        mediaService->setContextDelegate(mediaWindow);
        return mediaService;
    }
    // Waits until the page has put an outcome under `name` in its table `table`.
    Json::Value outcomeOf(CefRefPtr<CefBrowser> browser, const std::string& table, const std::string& name)
    {
        // The name is written as a JSON string so that quotes or dots in it cannot break the
        // script. A table that does not exist yet counts as empty, and a missing entry gives the
        // text "null".
        const std::string expression = "JSON.stringify((document.main." + table + " || {})[" + Json::writeString(Json::StreamWriterBuilder(), Json::Value(name)) + "] || null)";
        std::string text;
        EXPECT_TRUE(runMainUntil([&] {
            text = evaluateText(browser, expression);
            // Empty text means that the evaluation failed and "null" that there is no outcome yet;
            // both keep the wait going. The text of the last poll is what gets parsed below.
            return !text.empty() && text != "null";
        }, seconds(40)));
        // After a timeout this stays a null value, for which isMember("error") is false. The
        // expectation above has then already failed, and the caller's checks on the contents fail
        // as well.
        Json::Value json;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        reader->parse(text.data(), text.data() + text.size(), &json, nullptr);
        return json;
    }

    // Goes from the inside out: the window closes first, and the main queue runs until it really
    // is closed, because CEF requires its browsers to be gone before it shuts down. The base class
    // follows last. Both pointers are null if the test never opened a page.
    void TearDown() override
    {
        if (window) {
            window->performClose();
            EXPECT_TRUE(runMainUntil([&] { return window->isClosed(); }, seconds(20)));
        }
        if (app)
            app->shutDown();
        HTTPStackTest::TearDown();
    }

    std::shared_ptr<QVCanvasResourceContext> router;
    std::shared_ptr<QVCEFApp> app;
    std::shared_ptr<QVZUIKevraWindow> window;
    std::shared_ptr<QVCEFWindowController> controller;
    // The fixture keeps the delegate alive through the whole test, including the closing callbacks
    // that arrive during TearDown.
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::MediaDesk> media = std::make_shared<testing::service::MediaDesk>();
    std::shared_ptr<testing::service::ThemeDesk> themes = std::make_shared<testing::service::ThemeDesk>();
    std::shared_ptr<testing::service::ObjectLibraryDesk> objects = std::make_shared<testing::service::ObjectLibraryDesk>();
    // The context shared by the services: they find the open kevra, the request helper and one
    // another here.
    std::shared_ptr<NetworkWindow> mediaWindow = std::make_shared<NetworkWindow>();
    // Null until `makeMediaService` has run.
    std::shared_ptr<QVTokenManager> tokenManager;
};

// The page loads as the editor does: tokens from the presentation service, the envelope
// from the read token's URL, inflated by the page itself, and the title from the metadata.
TEST_F(EditorServicesPage, AKevraOfTheLibraryOpensWithItsDocumentAndTitle)
{
    // Umlauts, an entity and line breaks are in the text on purpose: the page has to return
    // exactly this string, so an encoding mistake or a changed line break on the way would show.
    const std::string xml = "<kevra version=\"1\">\n  <title>Grüße &amp; more</title>\n  <slide id=\"s1\"/>\n</kevra>";
    // The metadata title differs from the <title> inside the document, so the check below tells
    // which of the two the page displays.
    store("K7Q2", xml, { .title = "Quarterly review", .currentVersion = 3 });
    auto browser = open("K7Q2");
    ASSERT_TRUE(browser);
    EXPECT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");
    EXPECT_EQ(evaluateText(browser, "document.main.documentXML"), xml);
    EXPECT_EQ(evaluateText(browser, "String(document.main.revision)"), "3");
    EXPECT_EQ(evaluateText(browser, "document.getElementById('title').textContent"), "Quarterly review");
    EXPECT_EQ(evaluateText(browser, "document.getElementById('canvas').textContent"), xml);
}

// JavaScript text for a string.
std::string literal(const std::string& text)
{
    // JSON quoting gives a valid script literal: a"b becomes "a\"b", and a line break becomes \n.
    // XML full of quotes can thus be spliced into a script unharmed.
    Json::Value value(text);
    return Json::writeString(Json::StreamWriterBuilder(), value);
}

// The page saves as the editor does (deflate, Base64, one form field to the write token's
// URL), then posts its two previews; the library sees the new document, descriptor, media
// and thumbnail.
TEST_F(EditorServicesPage, AnEditAndASaveReachTheLibrary)
{
    const std::string thumbnail = "https://thumbs.kevra.invalid/S4VE.png";
    // Starts at version 0 with hash h0; the save has to produce version 1 and take over the edited
    // document's hash, h1.
    store("S4VE", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>before</text><hash>h0</hash></zuikevra>",
        { .title = "Draft", .currentVersion = 0, .thumbnailURL = thumbnail });
    auto browser = open("S4VE");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

    // An address on the media host that has not been stored for this kevra. Finding its contents
    // after the save shows that saving also collects the media the document names.
    const std::string symbol = "https://" + QVAssetHosts::current().mediaBucketHost() + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf";
    const std::string edited = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">"
                               "<object id=\"w\" type=\"image\"><source><url>" + symbol + "</url></source>"
                               "<resource><id>9</id><url>" + symbol + "</url></resource></object>"
                               "<text>after the edit</text><hash>h1</hash></zuikevra>";
    evaluateText(browser, "document.main.setDocumentXML(" + literal(edited) + "); document.main.save(); ''");
    // Waiting for either outcome lets a failed save end the wait at once, and the next check then
    // prints the page's error instead of a bare timeout.
    ASSERT_TRUE(runMainUntil([&] {
        return evaluateText(browser, "String(!!(document.main.saved || document.main.saveError))") == "true";
    }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "String(document.main.saveError || '')"), "");
    EXPECT_EQ(evaluateText(browser, "String(document.main.savedVersion)"), "1");

    auto xml = pf::readFile(documentFolder("S4VE") / "content.xml");
    ASSERT_TRUE(xml);
    EXPECT_NE(std::string(xml->begin(), xml->end()).find("<text>after the edit</text>"), std::string::npos);
    ASSERT_EQ(kevraManager->descriptorsSet.size(), 2u) << "the save's, then the previews'";
    EXPECT_EQ(kevraManager->descriptorsSet[0].second.currentVersion(), 1);
    EXPECT_EQ(kevraManager->descriptorsSet[0].second.checksum(), "h1");
    // Exactly one change of online state is expected, so storing the previews must not add a
    // second one.
    EXPECT_EQ(kevraManager->onlineStates, (std::vector<std::pair<std::string, unsigned>> { { "L-S4VE", 1u } }));

    auto media = storage->mediaStorageUtilsWithStorageID("S4VE");
    auto copied = media->mediaContentsForURL(*URL::parse(symbol));
    ASSERT_TRUE(copied) << "the symbol came from the asset package";
    EXPECT_EQ(*copied, *pf::readFile(assetPackageFolder() / "symbols-plus/kevralight-woman-01.swf"));

    for (const auto* preview : { "preview_0.png", "preview_3.png" })
        EXPECT_TRUE(platform::ui::Image::fromFile(documentFolder("S4VE") / preview)) << preview;
    // The cache key is the thumbnail address from the descriptor, so whoever looks the kevra up by
    // that address gets the new picture without a download.
    auto cached = thumbnails->objectForKeyedSubscript(thumbnail);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 320) << "the larger preview is the dashboard's thumbnail";
}

// A user types into one of the document's texts on the page: the text's paragraph in the
// document changes, the window hears the document needs saving, and a save stores it.
TEST_F(EditorServicesPage, TypingIntoATextOfThePageChangesTheDocument)
{
    // One text and one shape: only the text may become an editable line, so the page must show one
    // line and not two.
    store("T3XT", "<zuikevra version=\"0\">\n  <object id=\"title\" type=\"text\" x=\"1\" y=\"2\"><p>Hello &amp; welcome</p></object>\n"
                  "  <object id=\"dot\" type=\"shape\" kind=\"circle\"/>\n  <hash>h0</hash>\n</zuikevra>\n",
        { .title = "Typed", .currentVersion = 0 });
    auto browser = open("T3XT");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");
    ASSERT_EQ(evaluateText(browser, "String(document.querySelectorAll('#texts > div').length)"), "1") << "one text, one line to type into";
    EXPECT_EQ(evaluateText(browser, "document.querySelector('#texts > div').textContent"), "Hello & welcome");

    // The caret at the line's end, then typing as the keyboard does.
    evaluateText(browser, "var line = document.querySelector('#texts > div'); line.focus();"
                          "getSelection().selectAllChildren(line); getSelection().collapseToEnd();"
                          "document.execCommand('insertText', false, ' <today>'); ''");
    // Read straight after the typing, without polling: the page has to bring its document up to
    // date while it handles the input.
    const std::string typed = evaluateText(browser, "document.main.documentXML");
    // Typed angle brackets must be escaped on their way into the XML, otherwise <today> would
    // become an element of the document.
    EXPECT_NE(typed.find("<p>Hello &amp; welcome &lt;today&gt;</p>"), std::string::npos) << typed;
    EXPECT_NE(typed.find("<object id=\"dot\" type=\"shape\" kind=\"circle\"/>"), std::string::npos) << "the rest of the document stays: " << typed;
    // Under its old content hash the edit would count as in sync with the server and never be uploaded.
    const auto hashAt = typed.find("<hash>");
    ASSERT_NE(hashAt, std::string::npos) << typed;
    // The tag <hash> is 6 characters long, so the value starts at hashAt + 6. With the tag at 100
    // and </hash> at 114, the length is 114 - 100 - 6 = 8.
    const std::string newHash = typed.substr(hashAt + 6, typed.find("</hash>", hashAt) - hashAt - 6);
    EXPECT_NE(newHash, "h0") << "the changed content has a new content hash";
    EXPECT_EQ(newHash.size(), 8u) << newHash;
    EXPECT_EQ(evaluateText(browser, "String(document.main.dirty)"), "true");

    evaluateText(browser, "document.main.save(); ''");
    ASSERT_TRUE(runMainUntil([&] {
        return evaluateText(browser, "String(!!(document.main.saved || document.main.saveError))") == "true";
    }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "String(document.main.saveError || '')"), "");
    EXPECT_EQ(evaluateText(browser, "String(document.main.dirty)"), "false");
    auto xml = pf::readFile(documentFolder("T3XT") / "content.xml");
    ASSERT_TRUE(xml);
    EXPECT_NE(std::string(xml->begin(), xml->end()).find("welcome &lt;today&gt;</p>"), std::string::npos);
    // Has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(kevraManager->descriptorsSet.empty());
    EXPECT_EQ(kevraManager->descriptorsSet.front().second.checksum(), newHash) << "the saved kevra carries the new hash";
}

// The page inserts a picture and a video as the editor does (initialisation, multipart form,
// completion); both stay with the kevra, the picture is shown from the store and the video
// gets its still beside it.
TEST_F(EditorServicesPage, InsertedMediaStayWithTheKevraAndShowFromItsStore)
{
    // The media service stores what the page inserts with the window's open kevra, so this is set
    // before the page can ask.
    mediaWindow->openKevra = store("M3D1", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>");
    auto browser = open("M3D1");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

    // Width and height differ so that swapped dimensions would be noticed.
    auto png = platform::ui::Image::create({ 3, 2 }, 1)->pngData();
    evaluateText(browser, "document.main.insertMedia('pixels.png', '" + pf::base64Encode(png) + "'); ''");
    auto picture = outcomeOf(browser, "inserted", "pixels.png");
    ASSERT_FALSE(picture.isMember("error")) << picture["error"].asString();
    EXPECT_EQ(picture["naturalWidth"].asInt(), 3);
    EXPECT_EQ(picture["naturalHeight"].asInt(), 2);
    const auto pictureURL = picture["media_url"].asString();
    // The page gets a local name rather than a service address, which fits the last check of this
    // test: the service saw no request at all.
    ASSERT_TRUE(pictureURL.starts_with(qv_localMediaNamePrefix())) << pictureURL;
    auto repository = storage->mediaStorageUtilsWithStorageID("M3D1");
    EXPECT_EQ(repository->mediaContentsForURL(*URL::parse(pictureURL)), png);

    testing::support::TempDir folder;
    ASSERT_TRUE(testing::media::writeTestVideo(folder.path() / "clip.mp4", 12, 12, [](int) { return testing::media::Colour { 20, 90, 200 }; }));
    auto video = pf::readFile(folder.path() / "clip.mp4");
    ASSERT_TRUE(video);
    evaluateText(browser, "document.main.insertMedia('clip.mp4', '" + pf::base64Encode(*video) + "'); ''");
    auto clip = outcomeOf(browser, "inserted", "clip.mp4");
    ASSERT_FALSE(clip.isMember("error")) << clip["error"].asString();
    auto clipURL = clip["media_url"].asString();
    ASSERT_TRUE(clipURL.ends_with(".mp4"));
    EXPECT_EQ(repository->mediaContentsForURL(*URL::parse(clipURL)), *video);
    // The still shares the clip's name and differs only in its ending: cutting the last 3
    // characters turns clip.mp4 into "clip.", and adding jpg gives clip.jpg.
    EXPECT_TRUE(repository->mediaExistsForURL(*URL::parse(clipURL.substr(0, clipURL.size() - 3) + "jpg"))) << "the still";
    EXPECT_TRUE(service->requests().empty()) << "nothing left this machine";
}

// A document that needs conversion is relayed to the service, converted there through the
// local URLs, and its result is stored with the kevra, so it is still there offline.
TEST_F(EditorServicesPage, AConvertedDocumentsResultStaysWithTheKevra)
{
    // The media desk is scripted before the page sends its document, so the conversion already
    // meets these answers.
    media->setNeedsConversion(true);
    media->scriptStatuses({ 1 });
    mediaWindow->openKevra = store("C0NV", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>");
    auto browser = open("C0NV");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

    const std::string pdf = "%PDF-1.1\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    evaluateText(browser, "document.main.convertMedia('tiny.pdf', '" + pf::base64Encode(std::string_view(pdf)) + "'); ''");
    auto converted = outcomeOf(browser, "converted", "tiny.pdf");
    ASSERT_FALSE(converted.isMember("error")) << converted["error"].asString();
    EXPECT_EQ(converted["job"].asString(), "job-1");
    const auto resultURL = converted["results"][0]["media_url"].asString();
    EXPECT_EQ(resultURL, service->baseURL() + "/media/origin/42.mp4");
    // Exactly one upload, in contrast to the inserted media above, which stay on this machine.
    auto uploads = media->bucketUploads();
    ASSERT_EQ(uploads.size(), 1u) << "the document went to the service";

    // The result's address still names the service that is now stopped, so an answer can only come
    // through the router.
    service->stop();
    evaluateText(browser, "document.main.fetchText(" + Json::writeString(Json::StreamWriterBuilder(), Json::Value(resultURL)) + "); ''");
    std::string text;
    ASSERT_TRUE(runMainUntil([&] {
        text = evaluateText(browser, "String((document.main.fetched || {})[" + Json::writeString(Json::StreamWriterBuilder(), Json::Value(resultURL)) + "] || '')");
        return !text.empty();
    }, seconds(20)));
    EXPECT_EQ(text, "origin:42.mp4") << "answered from the kevra's store with the service gone";
}

// A theme whose logo was inserted on this machine reaches the service with the logo's
// uploaded address, and the meeting token comes for the open kevra.
TEST_F(EditorServicesPage, AThemeWithALocalLogoAndTheMeetingToken)
{
    // The oid is part of the meeting token's path below, so the token is found only if the meeting
    // service takes it from the open kevra.
    mediaWindow->openKevra = store("TH3M", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>", { .oid = "OID7" });
    auto browser = open("TH3M");
    ASSERT_TRUE(browser);
    tokens->setTokenURLForPath("/api/token/themeservice/create/", service->baseURL() + "/api/themes/create/");
    tokens->setTokenURLForPath("/api/v1/token/OID7/meeting/token/", service->baseURL() + "/api/meeting/collab-policy/");

    auto png = platform::ui::Image::create({ 2, 2 }, 1)->pngData();
    evaluateText(browser, "document.main.insertMedia('logo.png', '" + pf::base64Encode(png) + "'); ''");
    auto logo = outcomeOf(browser, "inserted", "logo.png");
    ASSERT_FALSE(logo.isMember("error")) << logo["error"].asString();
    const auto logoURL = logo["media_url"].asString();

    const std::string css = "Logo { src: url(" + logoURL + ") }";
    evaluateText(browser, "document.main.createTheme(" + Json::writeString(Json::StreamWriterBuilder(), Json::Value(css)) + "); ''");
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!document.main.theme)") == "true"; }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "JSON.stringify(document.main.theme)"), "{\"id\":\"t1\"}");
    auto created = themes->themes();
    ASSERT_EQ(created.size(), 1u);
    // The theme arrives as a form body whose `theme_asset_content` field is Base64, so it is
    // parsed and decoded before the comparison.
    auto form = qv_parameterDictionaryFromQuery(std::string_view(created.begin()->second));
    auto sent = pf::base64Decode(form["theme_asset_content"]);
    ASSERT_TRUE(sent);
    // Only the address inside url(...) may change, from the logo's local name to the one it
    // received on upload; the rest of the style sheet stays the same.
    EXPECT_EQ(std::string(sent->begin(), sent->end()), "Logo { src: url(" + service->baseURL() + "/media/files/41.mp4) }");

    evaluateText(browser, "document.main.askMeetingToken(); ''");
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!document.main.meeting)") == "true"; }, seconds(30)));
    EXPECT_EQ(evaluateText(browser, "String(document.main.meeting.url)"), service->baseURL() + "/api/meeting/collab-policy/");
}

// An object of the library, a video still and the photo editor's image reach the page through
// their services, and the object's media and the still are there again with the service gone.
TEST_F(EditorServicesPage, ObjectsStillsAndThePhotoEditorsImageStayWithTheKevra)
{
    mediaWindow->openKevra = store("0BJ5", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>");
    // The test writes into the kevra's media store itself, before any page is open, so the folders
    // are created first.
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("0BJ5"));
    const std::string picture = "https://media.test/photos/p.jpg";
    // A few bytes are enough, as the test compares the data: address the page receives and not a
    // drawn picture.
    const pf::Data jpeg { 0xFF, 0xD8, 0xFF, 'j', 'p', 'g' };
    ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID("0BJ5")->persistMediaContentsForURL(jpeg, *URL::parse(picture)));
    const std::string medium = service->baseURL() + "/media/origin/o.png";
    const std::string xml = "<zuikevra version=\"0\"><object id=\"i1\" type=\"image\"><source>-1<url>" + medium
        + "</url></source></object><hash>o</hash></zuikevra>";
    objects->addObject("o1", xml);
    auto browser = open("0BJ5");
    ASSERT_TRUE(browser);
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(service->port());
    // The service name is the host, and the real host and port follow as parts of the path. The
    // service takes its target from there.
    const std::string objectURL = "https://objectlibrary_service/object-library/object_xml/" + hostAndPort + "/objects.test/object_xml-o1";
    const std::string stillURL = "https://youtube_service/" + hostAndPort + "/vi/vid1/hqdefault.jpg";
    auto fetched = [&](const std::string& url) {
        // Emptied before each fetch because the still's address is asked for twice. Otherwise the
        // second wait would find the first answer and pass without proving anything about the
        // stopped service.
        evaluateText(browser, "document.main.fetched = {}; document.main.fetchText(" + literal(url) + "); ''");
        std::string text;
        EXPECT_TRUE(runMainUntil([&] {
            text = evaluateText(browser, "String((document.main.fetched || {})[" + literal(url) + "] || '')");
            return !text.empty();
        }, seconds(20))) << url;
        return text;
    };
    EXPECT_EQ(fetched(objectURL), xml);
    EXPECT_EQ(fetched(stillURL), "still:vid1:hqdefault.jpg");

    evaluateText(browser, "document.main.loadPhotoEditorImage(" + literal(picture) + "); ''");
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!document.main.photo)") == "true"; }, seconds(20)));
    // Falling back to the error text makes a failure print its reason in the comparison.
    EXPECT_EQ(evaluateText(browser, "String(document.main.photo.data || document.main.photo.error)"), "data:image/jpeg;base64," + pf::base64Encode(jpeg));

    service->stop();
    // The page has not asked for this address before. It can be answered now only because fetching
    // the object's XML also stored the media named in it.
    EXPECT_EQ(fetched(medium), "origin:o.png") << "the object's media came with it";
    EXPECT_EQ(fetched(stillURL), "still:vid1:hqdefault.jpg") << "the still kept with the kevra";
}

// A demo kevra of kevra-service, its picture brought into its repository by the sync's media
// downloader, opens in the editor with the service gone: the page shows the picture at each
// address by which the document names it, from the kevra's repository.
TEST_F(EditorServicesPage, ASyncedDemoKevrasPictureShowsFromItsRepositoryOffline)
{
    // A second service with a folder of its own, separate from the fixture's; the demo document is
    // read straight from that folder.
    testing::service::KevraServiceSettings settings;
    settings.folder = temp / "kevra-service";
    auto kevraService = testing::service::KevraService::start(settings);
    const auto base = kevraService->server->baseURL();
    auto demoXML = pf::readFile(settings.folder / "kevras" / "demo1" / "document.xml");
    ASSERT_TRUE(demoXML);
    const std::string xml(demoXML->begin(), demoXML->end());
    auto dom = QVKevraXMLParserFactory().zuiXMLParser()->domFromXMLString(xml);
    ASSERT_TRUE(dom);
    // Only the first entity is examined below, so the document must hold exactly one.
    ASSERT_EQ(dom->containedMediaEntities().size(), 1u);
    const auto& picture = dom->containedMediaEntities().front();
    mediaWindow->openKevra = store("D3M0", xml);
    ASSERT_TRUE(storage->createDirectoryStructureForStorageID("D3M0"));

    // The download goes to the second service, so it needs a session that trusts that service's
    // address and its CA file.
    auto serviceManager = QVHTTPSessionManager::create(jar, csrf, 20, 120, "Kevra/1.0 test",
        { QVTrustedHosts({ base }), kevraService->server->caFile().string() });
    auto serviceSession = QVNetworkSession::create(serviceManager, jar, *URL::parse(base));
    QVMediaDownloader downloader(QVAssetService::create(serviceSession), storage);
    bool downloaded = false, ended = false;
    // Both an error and the normal end set `ended`, so the wait does not run out on a failure.
    // `downloaded` then tells the two apart: it is true only if exactly one URL was reported.
    downloader.downloadMediaFilesWithURLs(dom->mediaURLs(), "D3M0", 0, nullptr)
        .subscribe([&](const std::vector<URL>& urls) { downloaded = urls.size() == 1; }, [&](const Error&) { ended = true; },
            [&] { ended = true; });
    ASSERT_TRUE(runMainUntil([&] { return ended; }, seconds(20)));
    ASSERT_TRUE(downloaded);
    // Gone before the page opens, so the picture can come only from what the downloader stored.
    kevraService.reset();

    auto browser = open("D3M0");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");
    // The document names the same picture by a local name and by a resource address, and each must
    // work. If one is missing, the empty text cannot give the expected size.
    for (const auto& name : { picture.localName().value_or(""), picture.resourceURLString().value_or("") }) {
        SCOPED_TRACE(name);
        // Cleared in each round so that the first picture's result cannot satisfy the second wait.
        // The handlers are attached before `src` is set, so neither outcome can be missed.
        evaluateText(browser, "document.main.pictureShown = ''; var picture = new Image();"
                              "picture.onload = function () { document.main.pictureShown = picture.naturalWidth + 'x' + picture.naturalHeight; };"
                              "picture.onerror = function () { document.main.pictureShown = 'no picture'; };"
                              "picture.src = " + literal(name) + "; document.getElementById('canvas').appendChild(picture); ''");
        std::string shown;
        // The assignment inside the condition keeps the last polled text for the comparison below;
        // empty text means that neither handler has run yet.
        EXPECT_TRUE(runMainUntil([&] { return !(shown = evaluateText(browser, "String(document.main.pictureShown)")).empty(); }, seconds(20)));
        EXPECT_EQ(shown, "480x320") << "the demo picture, drawn from the repository";
    }
}

} // namespace
