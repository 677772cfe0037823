/*
 * Drives one editor window with the real browser from page load to close. EditorFiles answers the
 * page's requests from the package folder, Editor receives the browser's life span callbacks, and
 * QVFlashEditorAPI turns calls into script that the controller runs in the page. The page lists
 * the calls it got in document.main.calls, which the test reads back as JSON. Results arrive
 * through the main queue, so each step pumps that queue until its condition holds or its time runs
 * out. The application is prepared first and shut down last, after the window has closed.
 */
#include "support/page_script.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_app.h>
#include <app/editor/host/cef_window.h>
#include <app/editor/host/cef_window_controller.h>
#include <app/editor/host/flash_editor_api.h>

#include <platform/ui/view.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <json/json.h>

#include <fstream>
#include <sstream>

namespace {

namespace ui = platform::ui;
using platform::dispatch::seconds;
using testing::support::runMainUntil;
using editor_page_test::evaluateText;

// Every page lives on a host that does not exist: whatever loads was answered in process.
const std::string kBase = "https://web.kevra.invalid/k123/edit/";

// Reads one file that lies directly in the package folder. A name with a slash or two dots in a
// row gives none, as does a file that cannot be opened.
std::optional<std::string> readEditorFile(const std::string& name)
{
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    // Binary mode keeps the bytes as they are on disk.
    std::ifstream stream(KEVRA_SOURCE_DIR "/resources/dezavuradez-flash.bundle/" + name, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Serves the stand-in editor page from resources/dezavuradez-flash.bundle; every other request is a 404.
class EditorFiles final : public QVCEFClientResourceLoadDelegate {
public:
    bool cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient&, const std::optional<platform::foundation::URL>&) override
    {
        return true;
    }
    platform::reactive::Signal<QVHTTPAnswer> cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient&, const std::string&,
        const std::optional<platform::foundation::URL>& url, QVRequestHeadersProvider, QVRequestBodyProvider) override
    {
        platform::net::HTTPResponse response;
        std::string body;
        // A request without a URL becomes empty text, which fails the prefix test below and ends
        // as a 404.
        auto text = url ? url->absoluteString() : std::string();
        std::optional<std::string> file;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. For kBase followed by "dezavuradez.html" the rest, "dezavuradez.html", is the file
        // name.
        if (text.rfind(kBase, 0) == 0)
            file = readEditorFile(text.substr(kBase.size()));
        if (file) {
            response.statusCode = 200;
            auto type = text.ends_with(".js") ? "text/javascript" : text.ends_with(".css") ? "text/css" : "text/html; charset=utf-8";
            response.headerFields.add("Content-Type", type);
            body = *file;
        } else {
            response.statusCode = 404;
            response.headerFields.add("Content-Type", "text/plain");
        }
        return platform::reactive::Signal<QVHTTPAnswer>::just(QVHTTPAnswer { response, body });
    }
};

class Editor final : public QVCEFClientLifeSpanDelegate {
public:
    // Weak, so that this delegate does not keep the controller alive.
    std::weak_ptr<QVCEFWindowController> controller;
    bool destroyed = false;
    void cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView&) override { }
    bool cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&) override { return false; }
    // Completes the close by asking the controller to close its browser; if the controller is
    // already gone there is nothing left to do.
    void cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        if (auto c = controller.lock())
            c->closeBrowser();
    }
    void cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView&) override { destroyed = true; }
    void cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>& found, const QVBrowserView&) override
    {
        plugins = found;
    }
    std::vector<QVPluginRecord> plugins;
};

// The editor window shows the stand-in editor page through the real browser, draws it in
// its browser view and calls the page's editor with arguments that arrive intact.
TEST(EditorPage, AMediaURLWithQuotesBackslashesAndLineSeparatorsReachesTheEditorIntact)
{
    auto app = QVCEFApp::initWithApp(new kevra::cef::App());
    ASSERT_TRUE(app->isPrepared());

    auto window = QVZUIKevraWindow::initWithContentRect({ 0, 0, 1024, 768 });
    auto client = QVCEFClient::create();
    auto files = std::make_shared<EditorFiles>();
    auto editor = std::make_shared<Editor>();
    // Set before the browser is created, so that even the first page request is answered from the
    // package.
    client->setResourceLoadDelegate(files);
    auto controller = QVCEFWindowController::initWithCefClientWindow(client, window);
    editor->controller = controller;
    controller->setLifeSpanDelegate(editor);

    // Returns before the browser exists, hence the wait on the next line.
    controller->createBrowserWithURLIsWindowless(*platform::foundation::URL::parse(kBase + "dezavuradez.html"), false);
    ASSERT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }, seconds(30)));
    auto browser = controller->browser();
    ASSERT_TRUE(runMainUntil([&] { return !editor->plugins.empty(); }));
    // Stops the test on a wrong count, because the next line reads the first element.
    ASSERT_EQ(editor->plugins.size(), 1u);
    EXPECT_EQ(editor->plugins[0].at("name"), platform::foundation::PropertyValue("Shockwave Flash"));

    bool ready = false;
    ASSERT_TRUE(runMainUntil([&] {
        // The helper reads text, so the script turns its boolean into a string. An evaluation
        // without an answer gives empty text, which counts as not ready and is tried again.
        ready = evaluateText(browser, "String(typeof document.main === 'object' && document.readyState === 'complete')") == "true";
        return ready;
    }, seconds(30)));

    const std::string url = "https://cdn.kevra.invalid/it's\\a\u2028b\u2029c\".png";
    QVFlashEditorAPI api([weak = std::weak_ptr<QVCEFWindowController>(controller)](const std::string& code) {
        if (auto c = weak.lock())
            c->executeJavaScript(code);
    });
    // The order of these two calls fixes the indexes checked below: the media update is calls[0]
    // and the local state is calls[1].
    api.updateMediaEntity(QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeImage, "o'1", "7", url, std::nullopt));
    api.setKevraIsLocal(true);

    Json::Value calls;
    ASSERT_TRUE(runMainUntil([&] {
        // Empty text from an unanswered script does not parse to an array, so the wait simply goes
        // on.
        Json::Reader().parse(evaluateText(browser, "JSON.stringify(document.main.calls)"), calls);
        return calls.isArray() && calls.size() >= 2;
    }, seconds(20)));
    EXPECT_EQ(calls[0]["name"].asString(), "updateImageOrVideo");
    EXPECT_EQ(calls[0]["args"][0].asString(), "o'1");
    EXPECT_EQ(calls[0]["args"][1].asString(), "7");
    EXPECT_EQ(calls[0]["args"][2].asString(), url);
    EXPECT_EQ(calls[1]["name"].asString(), "setKevraToLocal");
    EXPECT_EQ(calls[1]["args"][0].asString(), "true");

    // The page's frames reach the window's browser view.
    auto view = std::static_pointer_cast<QVCEFBrowserView>(std::static_pointer_cast<ui::View>(controller->browserView()));
    ASSERT_TRUE(view);
    EXPECT_TRUE(runMainUntil([&] { return view->frameImage() != nullptr; }, seconds(20)));

    // Only starts the close; the queue has to be pumped before the window counts as closed and the
    // destroy callback can be checked.
    window->performClose();
    ASSERT_TRUE(runMainUntil([&] { return window->isClosed(); }, seconds(20)));
    EXPECT_TRUE(editor->destroyed);
    app->shutDown();
}

} // namespace
