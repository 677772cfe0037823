#include "../../tests/support/services_fixture.h"

#include <app/editor/host/cef_app.h>
#include <app/editor/host/cef_window.h>
#include <app/editor/host/cef_window_controller.h>
#include <app/editor/host/canvas_resource_context.h>
#include <app/editor/services/rest_presentation_service.h>
#include <app/editor/services/rest_storage_service.h>
#include <app/library/media_storage_utils.h>
#include <app/offline/asset_tables.h>

#include <platform/browser/cef_origin_whitelist.h>

#include <testing/foundation/http_fixture.h>
#include <testing/support/main_queue_pump.h>

#include <json/json.h>

namespace {

using namespace services_test;
namespace pf = platform::foundation;
using platform::dispatch::seconds;
using testing::support::runMainUntil;

const std::string kWebHost = "web.kevra.invalid";

class NoFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override
    {
        return platform::reactive::Signal<std::filesystem::path>::error(Error("Fonts", 1));
    }
};

class Editor final : public QVCEFClientLifeSpanDelegate {
public:
    std::weak_ptr<QVCEFWindowController> controller;
    void cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    bool cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&) override { return false; }
    void cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        if (auto c = controller.lock())
            c->closeBrowser();
    }
    void cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    void cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>&, const QVBrowserView&) override { }
};

std::string evaluateText(CefRefPtr<CefBrowser> browser, const std::string& code)
{
    std::optional<platform::base::Expected<CefRefPtr<CefValue>>> result;
    browser->GetMainFrame()->EvaluateJavaScript(code, [&](auto value) { result = value; });
    if (!runMainUntil([&] { return result.has_value(); }, seconds(20)) || !*result)
        return "";
    return (**result)->GetString().utf8();
}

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
        services[QVRESTStorageService::kServiceName] = makeStorageService();
        services[QVRESTPresentationService::kServiceName] = QVRESTPresentationService::initWithKevraManager(kevraManager, guests);
        router = std::make_shared<QVCanvasResourceContext>(KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle", std::make_shared<NoFonts>(),
            QVHTTPRequestUtils::create(session), storage->mediaStorageUtilsWithStorageID(storageID),
            pf::PropertyDictionary { { "kevra_id", storageID } }, services, hosts);
        // The page reaches the storage service on a host of its own.
        CefAddCrossOriginWhitelistEntry("https://" + kWebHost, "https", QVRESTStorageService::kServiceName, false);

        app = QVCEFApp::initWithApp(new kevra::cef::App());
        EXPECT_TRUE(app->isPrepared());
        window = QVZUIKevraWindow::initWithContentRect({ 0, 0, 800, 600 });
        auto client = QVCEFClient::create();
        client->setResourceLoadDelegate(router);
        controller = QVCEFWindowController::initWithCefClientWindow(client, window);
        editor->controller = controller;
        controller->setLifeSpanDelegate(editor);
        controller->createBrowserWithURLIsWindowless(*URL::parse("https://" + kWebHost + "/" + storageID + "/edit/dezavuradez.html"), false);
        EXPECT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
        auto browser = controller->browser();
        if (!browser)
            return browser;
        EXPECT_TRUE(runMainUntil([&] {
            return evaluateText(browser, "String(!!(document.main && (document.main.loaded || document.main.loadError)))") == "true";
        }, seconds(30)));
        return browser;
    }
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
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
};

// The page loads as the editor does: tokens from the presentation service, the envelope
// from the read token's URL, inflated by the page itself, and the title from the metadata.
TEST_F(EditorServicesPage, AKevraOfTheLibraryOpensWithItsDocumentAndTitle)
{
    const std::string xml = "<kevra version=\"1\">\n  <title>Grüße &amp; more</title>\n  <slide id=\"s1\"/>\n</kevra>";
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
    Json::Value value(text);
    return Json::writeString(Json::StreamWriterBuilder(), value);
}

// The page saves as the editor does (deflate, Base64, one form field to the write token's
// URL), then posts its two previews; the library sees the new document, descriptor, media
// and thumbnail.
TEST_F(EditorServicesPage, AnEditAndASaveReachTheLibrary)
{
    const std::string thumbnail = "https://thumbs.kevra.invalid/S4VE.png";
    store("S4VE", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><text>before</text><hash>h0</hash></zuikevra>",
        { .title = "Draft", .currentVersion = 0, .thumbnailURL = thumbnail });
    auto browser = open("S4VE");
    ASSERT_TRUE(browser);
    ASSERT_EQ(evaluateText(browser, "String(document.main.loadError || '')"), "");

    const std::string symbol = "https://" + QVAssetHosts::current().mediaBucketHost() + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf";
    const std::string edited = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">"
                               "<object id=\"w\" type=\"image\"><source><url>" + symbol + "</url></source>"
                               "<resource><id>9</id><url>" + symbol + "</url></resource></object>"
                               "<text>after the edit</text><hash>h1</hash></zuikevra>";
    evaluateText(browser, "document.main.setDocumentXML(" + literal(edited) + "); document.main.save(); ''");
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
    EXPECT_EQ(kevraManager->onlineStates, (std::vector<std::pair<std::string, unsigned>> { { "L-S4VE", 1u } }));

    auto media = storage->mediaStorageUtilsWithStorageID("S4VE");
    auto copied = media->mediaContentsForURL(*URL::parse(symbol));
    ASSERT_TRUE(copied) << "the symbol came from the asset package";
    EXPECT_EQ(*copied, *pf::readFile(assetPackageFolder() / "symbols-plus/kevralight-woman-01.swf"));

    for (const auto* preview : { "preview_0.png", "preview_3.png" })
        EXPECT_TRUE(platform::ui::Image::fromFile(documentFolder("S4VE") / preview)) << preview;
    auto cached = thumbnails->objectForKeyedSubscript(thumbnail);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 320) << "the larger preview is the dashboard's thumbnail";
}

} // namespace
