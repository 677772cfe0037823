/*
 * Drives a resource handler through its request, head and body steps and sends the collected
 * result to the backend as one answer. The handler may pause at a step and continue later through
 * a StepCallback, which brings control back to resume on the IO queue. m_phase says where the job
 * stands and m_step which callback still counts. Each way out passes through finish, which answers
 * at most once and releases the handler.
 */
#include "request_job.h"

#include "browser_context.h"
#include "origin_policy.h"

#include <platform/base/log_sink.h>

#include <strings.h>

namespace platform::browser {

namespace {
constexpr int kReadChunk = 64 * 1024;

// The callback a handler gets for one step. It may be used from another thread, as it only queues
// the resume on the IO queue, and it holds the job weakly, so a handler that keeps it does not
// keep the job alive.
class StepCallback final : public CefCallback, public CefRefCounting {
public:
    StepCallback(std::weak_ptr<RequestJob> job, int step, std::shared_ptr<platform::dispatch::SerialQueue> io)
        : m_job(std::move(job)), m_step(step), m_io(std::move(io))
    {
    }
    void Continue() override { post(true); }
    void Cancel() override { post(false); }

private:
    void post(bool proceed)
    {
        // Only the first Continue or Cancel counts; later calls do nothing.
        if (m_used.exchange(true))
            return;
        m_io->async([job = m_job, step = m_step, proceed] {
            if (auto strong = job.lock())
                strong->resume(step, proceed);
        });
    }
    std::weak_ptr<RequestJob> m_job;
    int m_step;
    std::shared_ptr<platform::dispatch::SerialQueue> m_io;
    std::atomic<bool> m_used { false };
};

// Headers the answer's own body settles: it is handed over whole.
bool settledByBody(const std::string& name)
{
    return strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "Transfer-Encoding") == 0;
}
} // namespace

RequestJob::RequestJob(std::weak_ptr<BrowserContext> context, int browserId, RequestRoute route, CefRefPtr<CefRequest> request,
    CefRefPtr<CefResourceHandler> handler, std::optional<std::string> corsOrigin)
    : m_context(std::move(context))
    , m_browserId(browserId)
    , m_route(std::move(route))
    , m_request(std::move(request))
    , m_handler(std::move(handler))
    , m_corsOrigin(std::move(corsOrigin))
{
}

CefRefPtr<CefCallback> RequestJob::callbackForStep()
{
    auto context = m_context.lock();
    auto io = context ? context->ioQueue() : nullptr;
    if (!io)
        return nullptr;
    // A new number makes older callbacks void: once step 4 is handed out, a late Continue of step
    // 3 is ignored by resume.
    return new StepCallback(weak_from_this(), ++m_step, io);
}

void RequestJob::start()
{
    // Set before the handler runs, so that the queued resume finds the right phase even if the
    // handler continues during ProcessRequest.
    m_phase = Phase::WaitingForHead;
    auto callback = callbackForStep();
    if (!callback || !m_handler->ProcessRequest(m_request, callback))
        finish(RequestAnswer::fail(FailReason::Aborted));
}

void RequestJob::resume(int step, bool proceed)
{
    if (step != m_step || m_phase == Phase::Done)
        return;
    if (!proceed) {
        finish(RequestAnswer::fail(FailReason::Aborted));
        return;
    }
    if (m_phase == Phase::WaitingForHead)
        readHead();
    else if (m_phase == Phase::WaitingForData)
        readBody();
}

void RequestJob::readHead()
{
    m_response = CefResponse::Create();
    CefString redirect;
    m_handler->GetResponseHeaders(m_response, m_length, redirect);
    // The job may have been cancelled during the call into the handler; its answer is then already
    // out.
    if (m_phase == Phase::Done)
        return;
    if (!redirect.empty()) {
        int status = m_response->GetStatus();
        Headers headers { { "Location", redirect.utf8() } };
        // A redirect status the handler set is kept, such as 301; 0 or 200 becomes 302.
        finish(RequestAnswer::fulfill(status >= 300 && status < 400 ? status : 302, std::move(headers), {}));
        return;
    }
    m_phase = Phase::Reading;
    readBody();
}

// Entered once after the head and again after each pause; m_body keeps what earlier rounds read.
void RequestJob::readBody()
{
    m_phase = Phase::Reading;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        // A negative length means unknown: reading then goes on until the handler reports the end.
        // A length of 0 reads nothing.
        if (m_length >= 0 && static_cast<std::int64_t>(m_body.size()) >= m_length)
            break;
        int wanted = kReadChunk;
        // With a length of 100000 the first read asks for 65536 bytes and, if that is filled, the
        // second for 34464.
        if (m_length >= 0)
            wanted = static_cast<int>(std::min<std::int64_t>(wanted, m_length - static_cast<std::int64_t>(m_body.size())));
        int read = 0;
        auto callback = callbackForStep();
        if (!callback) {
            finish(RequestAnswer::fail(FailReason::Aborted));
            return;
        }
        bool more = m_handler->ReadResponse(chunk.data(), wanted, read, callback);
        if (m_phase == Phase::Done)
            return;
        // A false return ends the body, and the count given with it is not looked at.
        if (!more)
            break;
        if (read <= 0) {
            // The handler continues the callback once it has more.
            m_phase = Phase::WaitingForData;
            return;
        }
        // The handler reports the count itself; the cap keeps the append inside what was asked
        // for.
        m_body.append(chunk.data(), static_cast<std::size_t>(std::min(read, wanted)));
    }
    // No callback of this read may resume the job any more.
    ++m_step;

    int status = m_response->GetStatus();
    if (status == 0)
        status = 200;
    if (status < 100 || status > 999) {
        base::logMessage(base::LogLevel::Warning, "browser: an answer with status " + std::to_string(status) + " fails its request");
        finish(RequestAnswer::fail(FailReason::Failed));
        return;
    }
    CefResponse::HeaderMap map;
    m_response->GetHeaderMap(map);
    Headers headers;
    // The body is sent as collected, so a length or transfer coding stated by the handler might
    // not describe it.
    for (auto& [name, value] : map)
        if (!settledByBody(name))
            headers.emplace_back(name.utf8(), value.utf8());
    // The separate type and charset fill in for a missing header: "text/html" and "utf-8" become
    // "text/html; charset=utf-8".
    if (!findHeader(headers, "Content-Type") && !m_response->GetMimeType().empty()) {
        auto type = m_response->GetMimeType().utf8();
        if (!m_response->GetCharset().empty())
            type += "; charset=" + m_response->GetCharset().utf8();
        headers.emplace_back("Content-Type", type);
    }
    // Comes last, so that the names exposed to the page include a Content-Type added above.
    if (m_corsOrigin)
        addCorsHeaders(headers, *m_corsOrigin);
    finish(RequestAnswer::fulfill(status, std::move(headers), std::move(m_body), m_response->GetStatusText().utf8()));
}

void RequestJob::cancel()
{
    if (m_phase == Phase::Done)
        return;
    // Marked before the handler is told, so a nested cancel or resume returns early. m_finished is
    // still false, which lets finish below send the answer.
    m_phase = Phase::Done;
    ++m_step;
    // This reference keeps the handler alive through Cancel even if m_handler is cleared
    // meanwhile.
    auto handler = m_handler;
    handler->Cancel();
    finish(RequestAnswer::fail(FailReason::Aborted));
}

void RequestJob::finish(const RequestAnswer& answer)
{
    if (m_finished)
        return;
    m_finished = true;
    m_phase = Phase::Done;
    ++m_step;
    // With the context gone there is nobody to answer, but the handler and request are still
    // released.
    auto context = m_context.lock();
    if (context) {
        if (auto backend = context->backend())
            backend->answer(m_browserId, m_route, answer);
    }
    // The handler goes here, on the IO sequence, so its destructor runs where its calls did.
    m_handler = nullptr;
    m_request = nullptr;
    if (context)
        context->requestFinished(shared_from_this());
}

} // namespace platform::browser
