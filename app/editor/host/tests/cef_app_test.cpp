/*
 * Checks how the application starts and stops the embedded browser, and how CEF values become
 * property values. The browser is replaced by a scripted backend, which each start test installs
 * before it creates the app, so the start arguments, the page and the shutdown can be read back
 * from it. The conversion test needs neither the app nor the backend.
 */
#include "support/host_fixture.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_app.h>

#include <platform/browser/cef_web_plugin.h>
#include <platform/ui/view.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

namespace pf = platform::foundation;
using testing::support::runMainUntil;

// The application's handler, counting how often the browser asked it.
class CountingApp final : public CefApp, public platform::browser::CefRefCounting {
public:
    // Counts and then passes the call on, so the real handler still adds its switches to the
    // command line.
    void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> commandLine) override
    {
        ++calls;
        inner->OnBeforeCommandLineProcessing(type, commandLine);
    }
    CefRefPtr<kevra::cef::App> inner = new kevra::cef::App();
    // Atomic, so the count holds whichever thread the handler is called on.
    std::atomic<int> calls { 0 };
};

class Plugins final : public CefWebPluginInfoVisitor, public platform::browser::CefRefCounting {
public:
    bool Visit(CefRefPtr<CefWebPluginInfo> info, int, int total) override
    {
        seen.push_back(info->GetName().utf8() + " " + info->GetVersion().utf8() + " of " + std::to_string(total));
        // Returning true asks for the next plugin; false would end the visit early.
        return true;
    }
    std::vector<std::string> seen;
};

TEST(QVCEFApp, StartsTheBrowserOnceWithTheEditorsPluginAndInstallsTheBrowserView)
{
    auto backend = platform::browser::ScriptedBackend::install();
    CefRefPtr<CountingApp> handler = new CountingApp();
    // Creating the app already starts the browser, so the prepare() below is the second one.
    auto app = QVCEFApp::initWithApp(handler);
    ASSERT_TRUE(app->isPrepared());
    app->prepare();
    EXPECT_EQ(handler->calls, 1) << "a second prepare starts nothing";

    auto commandLine = backend->startCommandLine();
    ASSERT_TRUE(commandLine);
    // The folder depends on where the application lies, so the file name alone is compared.
    EXPECT_EQ(std::filesystem::path(commandLine->GetSwitchValue("ppapi-flash-path").utf8()).filename(), "FlashPlayer.plugin");
    EXPECT_EQ(commandLine->GetSwitchValue("ppapi-flash-version"), "20.0.0.1");

    CefRefPtr<Plugins> plugins = new Plugins();
    CefVisitWebPluginInfo(plugins);
    // The visitor is called later, from the main queue, so the test has to pump it before looking
    // at the list.
    ASSERT_TRUE(runMainUntil([&] { return !plugins->seen.empty(); }));
    EXPECT_EQ(plugins->seen, std::vector<std::string> { "Shockwave Flash 20.0.0.1 of 1" });

    // A windowed browser now draws into a browser view inside its parent.
    auto parent = platform::ui::View::create({ 0, 0, 640, 480 });
    auto client = QVCEFClient::create();
    CefWindowInfo info;
    // The parent travels as an untyped shared pointer, and the size given here is the one the page
    // reports below.
    info.SetAsChild(std::static_pointer_cast<void>(parent), 0, 0, 640, 480);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client->client(), "https://editor.example.com/", CefBrowserSettings(), nullptr));
    ASSERT_EQ(parent->subviews().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVCEFBrowserView>(parent->subviews()[0]));
    EXPECT_EQ(backend->lastPage()->width(), 640);

    // Drops the test's reference without calling shutDown(), so the stop has to come from the
    // instance going away.
    app.reset();
    EXPECT_TRUE(backend->stopped()) << "an instance that goes shuts the browser down";
}

TEST(QVCEFApp, AFailedStartLeavesItUnpreparedAndTriesAgain)
{
    auto backend = platform::browser::ScriptedBackend::install();
    // Spoils one start. The start made while creating the app uses it up, so the later prepare()
    // succeeds.
    backend->failNextStart();
    auto app = QVCEFApp::initWithApp(new kevra::cef::App());
    EXPECT_FALSE(app->isPrepared());
    app->prepare();
    EXPECT_TRUE(app->isPrepared());
    app->shutDown();
}

TEST(CefValueConversion, ConvertsEveryTypeAndNothingWithAnInvalidElement)
{
    auto nested = CefListValue::Create();
    nested->SetInt(0, 7);
    auto list = CefListValue::Create();
    list->SetString(0, "text");
    list->SetDouble(1, 2.5);
    list->SetList(2, nested);
    list->SetBool(3, true);
    list->SetNull(4);
    // The length is passed explicitly because the data begins with a zero byte, which would end a
    // C string at once.
    list->SetBinary(5, CefBinaryValue::Create("\x00\x01\x02", 3));
    auto converted = QVNSArrayFromCefListValue(list);
    ASSERT_TRUE(converted);
    // A null keeps its place as an element, and the nested list is converted in turn.
    EXPECT_EQ(*converted, (pf::PropertyArray { "text", 2.5, pf::PropertyArray { 7 }, true, nullptr, pf::Data { 0, 1, 2 } }));

    // An empty container converts to an empty one, which differs from the missing result that an
    // invalid element gives.
    EXPECT_EQ(QVNSArrayFromCefListValue(CefListValue::Create()), pf::PropertyArray {});
    EXPECT_EQ(QVNSDictionaryFromCefDictionaryValue(CefDictionaryValue::Create()), pf::PropertyDictionary {});

    auto dictionary = CefDictionaryValue::Create();
    dictionary->SetString("name", "");
    dictionary->SetList("items", list);
    auto map = QVNSDictionaryFromCefDictionaryValue(dictionary);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("name"), pf::PropertyValue(""));
    EXPECT_EQ(map->at("items"), pf::PropertyValue(*converted));

    // A value that was never given a type spoils its whole container.
    auto invalid = CefListValue::Create();
    invalid->SetString(0, "a");
    invalid->SetInt(1, 1);
    // The two valid elements before this one do not save the list: the result is nothing, not a
    // shorter array.
    invalid->SetValue(2, CefValue::Create());
    EXPECT_FALSE(QVNSArrayFromCefListValue(invalid));
    // The same dictionary converted well above, so the new entry alone makes it fail.
    dictionary->SetValue("broken", CefValue::Create());
    EXPECT_FALSE(QVNSDictionaryFromCefDictionaryValue(dictionary));
}

} // namespace
