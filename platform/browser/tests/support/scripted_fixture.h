/*
 * Starts and stops a scripted browser around each test and offers helpers to open a browser and
 * reach its page. SetUp() installs the backend and initializes the browser layer, open() creates a
 * browser for a TestClient, and pageOf() looks up the matching page in the backend by the
 * browser's identifier. openLoaded() combines these and returns once the page shows kPageURL.
 */
#pragma once

#include "support/test_client.h"

#include <platform/browser/cef_app.h>
#include <platform/browser/cef_browser.h>
#include <platform/browser/scripted_backend.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <map>

namespace browser_test {

inline constexpr const char* kPageURL = "https://editor.example.com/edit/index.html";
// Must stay the scheme and host of kPageURL, without a closing slash, since tests send it as the
// value of the Origin header.
inline constexpr const char* kPageOrigin = "https://editor.example.com";

// Answers the listed URLs with text/html bodies; every other request goes to the network.
inline std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> serve(std::map<std::string, std::string> pages)
{
    // The map is copied into the function, which can therefore outlive the caller's map. URLs must
    // match exactly, query included.
    return [pages](CefRefPtr<CefRequest> request) -> CefRefPtr<CefResourceHandler> {
        auto it = pages.find(request->GetURL());
        if (it == pages.end())
            return nullptr;
        return new MemoryResource(200, "text/html", it->second);
    };
}

// Every test runs against a fresh scripted browser process.
class ScriptedBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before CefInitialize(), so the layer finds the backend when it starts.
        backend = platform::browser::ScriptedBackend::install();
        static char program[] = "kevra-tests";
        // Static and writable storage, because the arguments are passed as plain char pointers.
        // The list ends with a null pointer, as argv does by convention.
        static char* argv[] = { program, nullptr };
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), application()));
    }
    void TearDown() override { CefShutdown(); }
    virtual CefRefPtr<CefApp> application() { return nullptr; }

    CefRefPtr<CefBrowser> open(CefRefPtr<TestClient> client, const std::string& url = kPageURL, bool windowless = false)
    {
        CefWindowInfo info;
        if (windowless)
            info.SetAsWindowless(nullptr, false);
        else
            info.SetAsChild(nullptr, 0, 0, 1024, 700);
        // Creation is asynchronous, and the client may already own browsers, so the new one is
        // recognized by the list growing past this size. If it never appears, the check fails and
        // null is returned.
        auto before = client->created.size();
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings(), nullptr));
        EXPECT_TRUE(testing::support::runMainUntil([&] { return client->created.size() > before; }));
        return client->created.size() > before ? client->created.back() : nullptr;
    }

    // Opens a browser on kPageURL, served in process, and waits until the page has loaded.
    CefRefPtr<CefBrowser> openLoaded(CefRefPtr<TestClient> client, std::map<std::string, std::string> more = {})
    {
        // Overwrites any entry the caller passed for the same URL. The resource function has to be
        // in place before open(), which starts the load.
        more[kPageURL] = "<title>Editor</title>";
        client->resources = serve(more);
        auto browser = open(client);
        auto page = pageOf(browser);
        EXPECT_TRUE(testing::support::runMainUntil([&] { return page && page->url() == kPageURL; }));
        return browser;
    }

    // Accepts a null browser and returns null for it, so a failed open() can be passed straight
    // on.
    std::shared_ptr<platform::browser::ScriptedPage> pageOf(CefRefPtr<CefBrowser> browser)
    {
        return browser ? backend->page(browser->GetIdentifier()) : nullptr;
    }

    std::shared_ptr<platform::browser::ScriptedBackend> backend;
};

} // namespace browser_test
