/*
 * Runs the browser client's resource loading against a scripted browser. The fixture starts and
 * shuts down the browser around each test, while the table delegate decides which URLs it takes,
 * records each request and produces the answer through functions a test can replace.
 */
#pragma once

#include <app/editor/host/cef_client.h>
#include <app/editor/host/resource_handler.h>

#include <platform/browser/cef_app.h>
#include <platform/browser/cef_callback.h>
#include <platform/browser/scripted_backend.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace host_test {

inline QVHTTPAnswer answer(long status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
{
    platform::net::HTTPResponse response;
    response.statusCode = status;
    for (auto& [name, value] : headers)
        response.headerFields.add(name, value);
    return { response, std::move(body) };
}

class RecordingCallback final : public CefCallback, public platform::browser::CefRefCounting {
public:
    void Continue() override { ++continued; }
    void Cancel() override { ++cancelled; }
    // Atomic, so a test may read the counts while another thread calls back.
    std::atomic<int> continued { 0 };
    std::atomic<int> cancelled { 0 };
};

// What the page asked for, as the delegate saw it.
struct SeenRequest {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::optional<std::vector<QVRequestBodyPart>> body;
};

// Claims the URLs `claims` accepts and answers them with `answers`.
class TableDelegate final : public QVCEFClientResourceLoadDelegate {
public:
    std::function<bool(const std::string& url)> claims = [](const std::string&) { return true; };
    std::function<platform::reactive::Signal<QVHTTPAnswer>(const SeenRequest&)> answers = [](const SeenRequest&) {
        return platform::reactive::Signal<QVHTTPAnswer>::just(answer(200, { { "Content-Type", "text/plain" } }, "ok"));
    };

    bool cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient&, const std::optional<platform::foundation::URL>& url) override
    {
        // A request without a URL reaches the claims function as an empty string.
        return claims(url ? url->absoluteString() : std::string());
    }
    platform::reactive::Signal<QVHTTPAnswer> cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient&, const std::string& method,
        const std::optional<platform::foundation::URL>& url, QVRequestHeadersProvider headersProvider,
        QVRequestBodyProvider bodyProvider) override
    {
        // Both providers are called at once, so the record holds the headers and body as they were
        // when the request arrived.
        SeenRequest request { method, url ? url->absoluteString() : std::string(), headersProvider(), bodyProvider() };
        {
            // The lock is released before the answer function runs. That function may therefore
            // lock and read the recorded requests itself; a std::mutex cannot be locked twice by
            // one thread.
            std::lock_guard guard(lock);
            seen.push_back(request);
        }
        return answers(request);
    }

    std::mutex lock;
    std::vector<SeenRequest> seen;
};

// A scripted browser process for each test.
class ScriptedHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted backend has to be in place before the browser is initialized.
        backend = platform::browser::ScriptedBackend::install();
        static char program[] = "kevra-tests";
        // Static storage keeps the arguments valid after SetUp returns, and the closing null
        // follows the layout of main's argv, with a count of 1.
        static char* argv[] = { program, nullptr };
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr));
    }
    void TearDown() override { CefShutdown(); }

    std::shared_ptr<platform::browser::ScriptedBackend> backend;
};

} // namespace host_test
