#include "support/test_client.h"

#include <platform/browser/browser_error.h>
#include <platform/browser/cef_app.h>
#include <platform/browser/cef_browser.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

using browser_test::MemoryResource;
using browser_test::TestClient;
using testing::support::runMainUntil;

namespace {

constexpr const char* kEditorURL = "https://editor.kevra.invalid/page.html";

class ChromiumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static char program[] = "kevra-tests";
        static char* argv[] = { program, nullptr };
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
    }
    void TearDown() override { CefShutdown(); }

    CefRefPtr<CefBrowser> open(CefRefPtr<TestClient> client, const std::string& url)
    {
        CefWindowInfo info;
        info.SetAsWindowless(nullptr, false);
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings(), nullptr));
        EXPECT_TRUE(runMainUntil([&] { return !client->created.empty(); }));
        return client->created.empty() ? nullptr : client->created.back();
    }
};

TEST_F(ChromiumTest, AnswersThePageInProcessAndHearsItsBinding)
{
    CefRefPtr<TestClient> client = new TestClient();
    client->resources = [](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        if (request->GetURL() == kEditorURL)
            return new MemoryResource(200, "text/html",
                "<title>Editor</title><script>kevraHost(JSON.stringify({message: 'ready', arguments: [1, 'two']}));</script>");
        return new MemoryResource(404, "text/plain", "none");
    };
    auto browser = open(client, kEditorURL);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runMainUntil([&] { return !client->messages.empty(); }));
    EXPECT_EQ(client->messages[0].first, "ready");
    EXPECT_EQ(client->messages[0].second->GetInt(0), 1);
    EXPECT_EQ(client->messages[0].second->GetString(1), "two");

    std::optional<Expected<CefRefPtr<CefValue>>> result;
    browser->GetMainFrame()->EvaluateJavaScript("document.title + ' ' + (6 * 7)", [&](auto value) { result = value; });
    ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((**result)->GetString(), "Editor 42");

    browser->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(runMainUntil([&] { return !client->beforeClose.empty(); }));
}

} // namespace
