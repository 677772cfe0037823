/*
 * Times the same 201 answers served through QVCEFClient and through a bare CEF handler, so that
 * the ratio shows what the host layer costs. Both sides open a page on one shared scripted backend
 * and run the same request loop. The client is asked for each request, and the bytes come from
 * bytes(). sizeOf() derives the length from the URL both when answering and when checking, so the
 * two cannot drift apart. The backend must be installed before a browser is created, which
 * openPage() ensures by calling browserProcess() first.
 */
#include <app/editor/host/cef_client.h>
#include <app/editor/host/resource_handler.h>

#include <platform/browser/cef_app.h>
#include <platform/browser/cef_browser.h>
#include <platform/browser/scripted_backend.h>
#include <platform/dispatch/queue.h>

#include <testing/support/main_queue_pump.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using platform::browser::ScriptedRequest;
using testing::support::runMainUntil;

// Both the address to open and the one openPage() waits for. It does not contain "large", so
// sizeOf() gives it the small size.
constexpr const char* kPage = "https://editor.example.com/edit/page.html";
constexpr std::size_t kSmall = 256 * 1024;
constexpr std::size_t kLarge = 50 * 1024 * 1024;
constexpr int kSmallCount = 200;

// Any size other than kSmall selects the large body. Both strings are built on the first call,
// whichever is asked for, and live until the process ends, so the returned reference stays valid.
const std::string& bytes(std::size_t size)
{
    static const std::string small(kSmall, 's');
    static const std::string large(kLarge, 'L');
    return size == kSmall ? small : large;
}

// One scripted browser process for the whole run.
std::shared_ptr<platform::browser::ScriptedBackend> browserProcess()
{
    static const auto backend = [] {
        // The order matters: the main queue belongs to this thread and the scripted backend is in
        // place before CefInitialize runs.
        platform::dispatch::mainQueue()->bindToCurrentThread();
        auto installed = platform::browser::ScriptedBackend::install();
        // CefMainArgs keeps the pointer it is given, so the argument array has static storage.
        static char program[] = "bench_editor_host";
        static char* argv[] = { program, nullptr };
        if (!CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr))
            std::abort();
        return installed;
    }();
    return backend;
}

std::size_t sizeOf(const std::string& url)
{
    return url.find("large") != std::string::npos ? kLarge : kSmall;
}

// The editor host's road: the client claims the request, its resource handler asks the
// delegate and streams the answer from memory.
class Answers final : public QVCEFClientResourceLoadDelegate {
public:
    // Claims every URL, so no request of the page is left to the network.
    bool cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient&, const std::optional<platform::foundation::URL>&) override
    {
        return true;
    }
    // The answer is ready at once, in a signal of one value. A missing URL becomes an empty
    // string, which sizeOf() maps to the small body.
    platform::reactive::Signal<QVHTTPAnswer> cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient&, const std::string&,
        const std::optional<platform::foundation::URL>& url, QVRequestHeadersProvider, QVRequestBodyProvider) override
    {
        platform::net::HTTPResponse response;
        response.statusCode = 200;
        response.headerFields.add("Content-Type", "application/octet-stream");
        return platform::reactive::Signal<QVHTTPAnswer>::just(
            QVHTTPAnswer { response, bytes(sizeOf(url ? url->absoluteString() : std::string())) });
    }
};

// The reference: a bare handler that gives the same bytes from memory.
class BareResource final : public CefResourceHandler, public platform::browser::CefRefCounting {
public:
    explicit BareResource(std::string body) : m_body(std::move(body)) { }
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        // Continue tells CEF that the headers are ready; returning true tells it that this handler
        // takes the request.
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& length, CefString&) override
    {
        response->SetStatus(200);
        response->SetMimeType("application/octet-stream");
        length = static_cast<std::int64_t>(m_body.size());
    }
    bool ReadResponse(void* out, int wanted, int& read, CefRefPtr<CefCallback>) override
    {
        // The last chunk is cut to what is left. A 256 KiB body read 64 KiB at a time gives four
        // full chunks; the fifth call copies nothing, sets read to 0 and returns false, which ends
        // the response.
        auto count = std::min<std::size_t>(static_cast<std::size_t>(wanted), m_body.size() - m_offset);
        std::memcpy(out, m_body.data() + m_offset, count);
        m_offset += count;
        read = static_cast<int>(count);
        return count > 0;
    }
    void Cancel() override { }

private:
    std::string m_body;
    std::size_t m_offset = 0;
};

class BareClient final : public CefClient, public CefRequestHandler, public CefLifeSpanHandler, public platform::browser::CefRefCounting {
public:
    // CEF asks the request handler for resource handlers, so the client has to return itself here
    // for GetResourceHandler to be reached.
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser>) override { created = true; }
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) override
    {
        // A new handler for each request, since the read offset belongs to one response. It holds
        // its own copy of the body.
        return new BareResource(bytes(sizeOf(request->GetURL().utf8())));
    }
    std::atomic<bool> created { false };
};

std::shared_ptr<platform::browser::ScriptedPage> openPage(CefRefPtr<CefClient> client)
{
    auto backend = browserProcess();
    // Counted before the browser is created. Both sides open the same URL, so the URL alone could
    // match the other side's page; with one page open, the wait ends only when there are two.
    auto before = backend->pages().size();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    if (!CefBrowserHost::CreateBrowser(info, client, kPage, CefBrowserSettings(), nullptr))
        std::abort();
    if (!runMainUntil([&] { return backend->pages().size() > before && backend->lastPage()->url() == kPage; }))
        std::abort();
    return backend->lastPage();
}

// 200 answers of 256 KiB, then one of 50 MB, each waited for.
void answerAll(benchmark::State& state, platform::browser::ScriptedPage& page)
{
    for (auto _ : state) {
        // All 201 requests are issued before the first wait, so they may overlap. Every answer
        // must have the length its URL calls for; a timeout or a wrong length ends the process.
        std::vector<std::shared_ptr<platform::browser::ScriptedExchange>> exchanges;
        for (int i = 0; i < kSmallCount; ++i)
            exchanges.push_back(page.request(ScriptedRequest { "GET", "https://editor.example.com/small/" + std::to_string(i) }));
        exchanges.push_back(page.request(ScriptedRequest { "GET", "https://editor.example.com/large" }));
        for (auto& exchange : exchanges)
            if (!exchange->waitForAnswer(platform::dispatch::seconds(60)) || exchange->answer().body.size() != sizeOf(exchange->request().url))
                std::abort();
    }
    // 200 × 256 KiB and 50 MiB are 52,428,800 bytes each, so a round moves 100 MiB, half in small
    // answers and half in one large one.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSmall * kSmallCount + kLarge));
}

void BM_Answers_EditorHost(benchmark::State& state)
{
    // The library calls this function more than once, for warm-up and for timing. The statics keep
    // one client and one page across the calls, and the delegate is set before the page opens.
    static auto client = QVCEFClient::create();
    static auto delegate = std::make_shared<Answers>();
    client->setResourceLoadDelegate(delegate);
    static auto page = openPage(client->client());
    answerAll(state, *page);
}

void BM_Answers_BareHandler(benchmark::State& state)
{
    static CefRefPtr<BareClient> client = new BareClient();
    static auto page = openPage(client);
    answerAll(state, *page);
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}

} // namespace

// A round takes a quarter of a second: with the table's short minimum time each side would be
// one round, and the first side's the first ever, paying for the heap's growth to 50 MB blocks.
// So each side runs one untimed round first and is timed over several.
BENCHMARK(BM_Answers_EditorHost)
    ->Name("200 answers of 256 KiB and one of 50 MB/ours:QVCEFClient")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.01)
    ->MinTime(0.5);
BENCHMARK(BM_Answers_BareHandler)
    ->Name("200 answers of 256 KiB and one of 50 MB/reference:bare resource handler")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.01)
    ->MinTime(0.5);
