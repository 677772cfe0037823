#include <platform/net/session.h>

#include <platform/net/http_cookie.h>
#include <platform/net/url_error.h>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <unistd.h>
#include <pthread.h>
#include <sys/eventfd.h>

namespace platform::net {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long errorCodeFor(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return URLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return URLErrorSecureConnectionFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    // A request lost with its connection whose body could not be sent again.
    case CURLE_SEND_FAIL_REWIND:
        return URLErrorNetworkConnectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLErrorBadURL;
    case CURLE_WRITE_ERROR:
        return URLErrorCannotWriteToFile;
    case CURLE_ABORTED_BY_CALLBACK:
        return URLErrorCancelled;
    default:
        return URLErrorUnknown;
    }
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An HTTP/1 body that ends only where the connection closes: no length, no chunks.
bool endsWithTheConnection(CURL* easy, const std::string& method, const HTTPResponse& response)
{
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1)
        return false;
    long status = response.statusCode;
    if (method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304)
        return false;
    if (response.headerFields.contains("Content-Length"))
        return false;
    auto encoding = response.headerFields.value("Transfer-Encoding");
    return !encoding || encoding->find("chunked") == std::string::npos;
}

bool isIdempotent(const std::string& method)
{
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS" || method == "TRACE";
}

// An https URL whose path and query curl would send unchanged splits into what curl must
// parse (up to the query) and the request target it would send. curl formats the request
// line and checks the URL a character at a time; a participants poll's query of fifty ids
// cost it about as much as the rest of the request. https only: through a proxy such a
// request travels in a tunnel, so its target is always the origin form.
struct SplitTarget {
    std::string url;
    std::string target;
};
std::optional<SplitTarget> splitTarget(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    auto pathStart = url.find_first_of("/?#", scheme.size());
    if (pathStart == std::string::npos || url[pathStart] != '/')
        return std::nullopt;
    auto queryStart = url.find('?', pathStart);
    if (queryStart == std::string::npos || queryStart + 1 == url.size())
        return std::nullopt;
    // Letters, digits, "-._~", the sub-delimiters, ":@/?" and percent escapes: what a URL may
    // hold as it is, without a fragment.
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-._~!$&'()*+,;=:@/?%").find(static_cast<char>(c)) != std::string_view::npos;
    };
    for (std::size_t i = pathStart; i < url.size(); ++i) {
        if (!plain(static_cast<unsigned char>(url[i])))
            return std::nullopt;
    }
    // curl removes dot segments from a path; such a path goes to it whole.
    std::string_view path(url.data() + pathStart, queryStart - pathStart);
    for (std::size_t at = 0; at < path.size();) {
        auto end = path.find('/', at + 1);
        auto segment = path.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        if (segment == "." || segment == "..")
            return std::nullopt;
        if (end == std::string_view::npos)
            break;
        at = end;
    }
    return SplitTarget { url.substr(0, queryStart), url.substr(pathStart) };
}

} // namespace

namespace {
// The files of downloads that have landed and whose completions have not run yet on their
// delegate queue. Never destroyed: a process that ends runs no static destruction, and a
// worker may land one more file meanwhile.
struct Undelivered {
    std::mutex lock;
    std::set<std::filesystem::path> files;
};
Undelivered& undelivered()
{
    static auto* files = new Undelivered;
    return *files;
}
// Easy handles kept for reuse: making one allocates its state and buffers afresh, which
// was a good part of a small transfer's cost on the worker.
constexpr std::size_t kSpareEasyHandles = 16;
// Header lists kept by their fields: most requests of a session carry the same few headers.
constexpr std::size_t kCachedHeaderLists = 8;
// Idle connections the session keeps open across all its hosts.
constexpr long kKeptConnections = 32;
// How long a kept connection may have lain idle to be used again, in whole seconds (curl takes
// one idle for less than a second more): curl's own limit, for a request that may be sent
// again should the server have closed it meanwhile; for one that may not (a POST, a PATCH),
// well below the shortest keep-alive of the usual servers (5 s), so it meets no connection
// that its server is closing.
constexpr long kKeptConnectionIdleLimit = 118;
constexpr long kUnrepeatableIdleLimit = 1;
} // namespace

struct Task::Transfer {
    bool isDownload = false;
    DataCompletion dataCompletion;
    DownloadCompletion downloadCompletion;
    ProgressCallback uploadProgress;
    ProgressCallback downloadProgress;
    std::filesystem::path destination;

    // Worker-thread state.
    URLRequest current;
    CURL* easy = nullptr;
    std::shared_ptr<curl_slist> headerList;
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    std::filesystem::path temporaryPath;
    std::string body;
    HTTPResponse response;
    bool haveResponse = false;
    int redirects = 0;
    // Set when the server ends TLS with close_notify: the one sign that a body without
    // framing ended where the server meant it to, and was not cut.
    std::shared_ptr<bool> closeNotified;
    void* watchedTLS = nullptr;
    Progress lastUp, lastDown;
    // What curl has taken of a body it reads through the transfer (a file, a stream, or the
    // bytes of a method that may not be repeated) on this attempt, and whether it met the
    // end. Until the body is wholly taken it cannot have wholly left, so the server cannot
    // have acted on the request; from then on it may have.
    std::uint64_t bodyTaken = 0;
    bool bodyEnded = false;
    std::optional<std::uint64_t> bodyLength;
    bool streamCutShort = false;
    // Whether the body stream was read from: it must be put back at its start before it
    // can be sent again.
    bool streamRead = false;
    // The request was sent again on a new connection after a kept one that the server had
    // closed lost it: once only, so a server that drops every request still fails it.
    bool sentAgain = false;
    // curl was about to send the request again by itself after the kept connection it went
    // out on failed, and was stopped: the session sends it again, when it may, on a new one.
    bool keptConnectionLost = false;
    // Times curl was about to send the request, on this set-up of the handle.
    int attempts = 0;
    bool freshConnection = false;
    // Whether the transfer opened a connection since it last went out (curl's count of
    // connections counts a kept one it took as well), and whether its first attempt went out
    // on a kept one.
    bool openedConnection = false;
    bool firstOnKeptConnection = false;

    bool bodyWhollyTaken() const { return bodyLength ? bodyTaken >= *bodyLength : bodyEnded; }
    // Whether the request, lost with its connection, may go out again without the server
    // perhaps acting on it twice (RFC 9110, 9.2.2): its method may be repeated, or it cannot
    // have wholly left.
    bool mayBeRepeated() const { return isIdempotent(current.method) || !bodyWhollyTaken(); }
    std::optional<Error> setupError;
    // The host whose connection limit the task counts against ("scheme://host:port"), worked
    // out on the thread that made the task rather than on the worker; empty without a limit.
    std::string host;
    // Set while the task holds one of its host's transfer slots.
    bool holdsSlot = false;

    // Hands the easy handle back (to `spare` when given, for the next transfer, which sets
    // every option a transfer may vary again).
    void releaseEasy(std::vector<CURL*>* spare = nullptr)
    {
        if (easy) {
            if (spare && spare->size() < kSpareEasyHandles) {
                spare->push_back(easy);
            } else {
                curl_easy_cleanup(easy);
            }
        }
        easy = nullptr;
        headerList.reset();
        if (input)
            std::fclose(input);
        input = nullptr;
    }

    // False when the file was not written whole: stdio writes its last buffer only at the
    // flush, so a full disk or a file size limit shows here first. It is not flushed to the
    // disk: that would hold every transfer of the session behind the disk, and a download is
    // a copy its caller can fetch again; the rename still keeps a half-written file from
    // ever standing at the destination while the system runs.
    bool closeOutput()
    {
        if (!output)
            return true;
        bool whole = std::fflush(output) == 0 && !std::ferror(output);
        whole = std::fclose(output) == 0 && whole;
        output = nullptr;
        return whole;
    }

    ~Transfer()
    {
        releaseEasy();
        closeOutput();
        if (!temporaryPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporaryPath, ignored);
        }
    }
};

struct Session::Engine {
    CURLM* multi = nullptr;
    // What wakes the worker out of its poll: an eventfd costs a counter's increment, where
    // curl's own wake-up writes a byte through a socket pair (a buffer allocated and queued,
    // then read back), for every request started from another thread.
    int wakeFd = -1;
    void wake()
    {
        if (wakeFd < 0 || ::eventfd_write(wakeFd, 1) != 0)
            curl_multi_wakeup(multi);
    }
    ~Engine()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    std::thread worker;
    std::mutex lock;
    std::deque<std::pair<bool, std::shared_ptr<Task>>> commands; // true: start, false: cancel
    // The worker queue's blocks and the worker clock's deadlines, run by the worker between
    // its transfers (under `lock`); once the worker has ended, blocks are dropped as they come.
    std::deque<dispatch::Block> blocks;
    std::map<std::pair<dispatch::TimePoint, dispatch::ClockToken>, std::function<void()>> deadlines;
    dispatch::ClockToken nextDeadline = 1;
    bool ended = false;
    std::weak_ptr<WorkerQueue> workerQueue;
    bool onWorker() const;
    void postBlock(dispatch::Block block);
    dispatch::ClockToken scheduleAt(dispatch::TimePoint deadline, std::function<void()> callback);
    void cancelDeadline(dispatch::ClockToken token);
    void runWork(std::vector<std::function<void()>>& due, std::deque<dispatch::Block>& work);
    std::map<CURL*, std::shared_ptr<Task>> active;
    // Tasks beyond a host's connection limit wait here rather than in the multi handle, which
    // walks every handle it holds on each turn: a thousand queued requests made each turn slow.
    std::map<std::string, int> inFlight;
    // Highest priority first; among equal priorities in the order they came (a multimap puts
    // an equal key after those already there).
    using WaitingTasks = std::multimap<float, std::shared_ptr<Task>, std::greater<float>>;
    std::map<std::string, WaitingTasks> waiting;
    std::vector<std::weak_ptr<Task>> all;
    std::size_t pruneAt = 64; // `all` drops its finished tasks when it grows past this
    // Completions of one turn of the worker, handed to the delegate queue as one block: a
    // wake-up of the queue's thread per small transfer cost more than the transfer.
    // Kept as plain records rather than one closure each: a transfer's completion was one
    // more allocation made on the worker and freed on the delegate queue's thread.
    struct Delivery {
        std::shared_ptr<Task> task;
        std::shared_ptr<Task::Transfer> transfer;
        std::optional<HTTPResponse> response;
        std::optional<Error> error;
        std::filesystem::path landed;
        // The worker's buffer of a data task's body.
        std::string body;
        void operator()();
    };
    std::vector<Delivery> delivered;
    // Completions wait up to this long for others to join them while transfers are still in
    // flight: each hand-off wakes the delegate queue's thread, and a wake-up for every turn of
    // the worker cost about as much as a small transfer. A lone completion goes at once.
    static constexpr auto kHoldWindow = std::chrono::milliseconds(1);
    std::chrono::steady_clock::time_point firstHeld;
    // Delivered records come back here once their callbacks have run, to be freed on the
    // worker that made them: freed on the delegate queue's thread, each of their strings took
    // the worker's heap lock while the worker was allocating the next transfer's.
    std::vector<Delivery> spent; // under `lock`
    std::weak_ptr<Engine> self;
    RedirectHook redirectHook;
    bool stopping = false;
    std::vector<CURL*> spareEasy;
    // Most recently used last; a transfer holds its list, so one dropped here stays valid for it.
    std::vector<std::pair<std::string, std::shared_ptr<curl_slist>>> headerLists;
    Configuration configuration;
    std::string extraRootPEM;
    // TLS sessions and host names shared by every transfer of the session: a handle that opens
    // a connection resumes the TLS session another handle made rather than paying for a whole
    // handshake. Connections are pooled by the multi handle already.
    CURLSH* share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];
    static void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* engine)
    {
        static_cast<Engine*>(engine)->shareLocks[data].lock();
    }
    static void unlockShared(CURL*, curl_lock_data data, void* engine)
    {
        static_cast<Engine*>(engine)->shareLocks[data].unlock();
    }

    void post(bool start, std::shared_ptr<Task> task)
    {
        bool wake = false;
        {
            std::lock_guard guard(lock);
            // Commands behind others ride on the wake-up already sent for the first: the
            // worker takes them all in one turn. A wake-up per command cost a write each,
            // and the worker a turn of the multi handle each. The worker itself looks for
            // commands before it waits.
            wake = commands.empty() && blocks.empty() && !onWorker();
            commands.emplace_back(start, std::move(task));
        }
        if (wake)
            this->wake();
    }

    void run();
    bool setUp(Task& task);
    std::shared_ptr<curl_slist> headerListFor(const URLRequest& request);
    void admitOrQueue(const std::shared_ptr<Task>& task);
    void admit(const std::shared_ptr<Task>& task, bool counted);
    void admitWaiting();

    // Sessions still alive when the process exits (kept to the end, or released on their own
    // worker) must stop their transfers before the TLS library's own exit handler frees what a
    // transfer in flight is using.
    struct Live {
        std::mutex lock;
        std::condition_variable idle;
        std::vector<std::weak_ptr<Engine>> engines;
        int running = 0;
    };
    // Never destroyed: exit handlers and detached workers reach it to the very end.
    static Live& live()
    {
        static auto* registry = new Live;
        return *registry;
    }
    static void track(const std::shared_ptr<Engine>& engine)
    {
        auto& registry = live();
        std::lock_guard guard(registry.lock);
        std::erase_if(registry.engines, [](const std::weak_ptr<Engine>& e) { return e.expired(); });
        registry.engines.push_back(engine);
        ++registry.running;
    }
    static void stopped()
    {
        auto& registry = live();
        std::lock_guard guard(registry.lock);
        --registry.running;
        registry.idle.notify_all();
    }
    static void stopAllAtExit()
    {
        auto& registry = live();
        std::vector<std::shared_ptr<Engine>> engines;
        {
            std::lock_guard guard(registry.lock);
            for (const auto& weak : registry.engines)
                if (auto engine = weak.lock())
                    engines.push_back(std::move(engine));
        }
        for (const auto& engine : engines) {
            {
                std::lock_guard guard(engine->lock);
                engine->stopping = true;
            }
            engine->wake();
        }
        // Bounded, so a transfer stuck inside the library cannot hold the exit for ever.
        std::unique_lock guard(registry.lock);
        registry.idle.wait_for(guard, std::chrono::seconds(5), [&] { return registry.running == 0; });
    }
    void deliver();
    int deliverWhenDue();
    void finish(const std::shared_ptr<Task>& task, CURLcode code);
    bool mayBeSentAgain(Task::Transfer& transfer, CURLcode code);
    void complete(const std::shared_ptr<Task>& task, std::optional<HTTPResponse> response, std::optional<Error> error);
    void cancelNow(const std::shared_ptr<Task>& task);
};

// --- an extra trusted root

// Called with each connection's TLS context, whose store already holds the roots in use:
// the extra root joins them.
static CURLcode addExtraTrustedRoot(CURL*, void* context, void* pem)
{
    const auto& text = *static_cast<const std::string*>(pem);
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!bio)
        return CURLE_OUT_OF_MEMORY;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate); // a root already there stays as it is
        X509_free(certificate);
    }
    ERR_clear_error(); // the end of the text reads as an error
    BIO_free(bio);
    return CURLE_OK;
}

// --- TLS end of stream

// curl with OpenSSL 3 takes a TLS close without close_notify as the end of the stream, so
// whether the alert came is watched on the connection's TLS object itself. A connection
// outlives a transfer when it is reused, so the object holds only a weak link to the flag
// of the transfer that reads from it now.
int closeNotifyIndex()
{
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr,
        [](void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::weak_ptr<bool>*>(pointer); });
    return index;
}

void onTLSInfo(const SSL* ssl, int where, int value)
{
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xff) != SSL_AD_CLOSE_NOTIFY)
        return;
    if (auto* flag = static_cast<std::weak_ptr<bool>*>(SSL_get_ex_data(ssl, closeNotifyIndex()))) {
        if (auto set = flag->lock())
            *set = true;
    }
}

static void watchTLSEnd(Task::Transfer& transfer)
{
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
        || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals || info->internals == transfer.watchedTLS)
        return;
    auto* ssl = static_cast<SSL*>(info->internals);
    if (!transfer.closeNotified)
        transfer.closeNotified = std::make_shared<bool>(false);
    delete static_cast<std::weak_ptr<bool>*>(SSL_get_ex_data(ssl, closeNotifyIndex()));
    SSL_set_ex_data(ssl, closeNotifyIndex(), new std::weak_ptr<bool>(transfer.closeNotified));
    SSL_set_info_callback(ssl, onTLSInfo);
    transfer.watchedTLS = ssl;
}

// --- curl callbacks

static size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // Each answer (interim ones too) starts afresh.
        transfer->response = {};
        transfer->haveResponse = true;
        watchTLSEnd(*transfer);
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            auto digits = line.substr(space + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), status);
            transfer->response.statusCode = status;
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && transfer->haveResponse) {
        auto value = line.substr(colon + 1);
        auto first = value.find_first_not_of(" \t");
        transfer->response.headerFields.add(std::string(line.substr(0, colon)),
            first == std::string_view::npos ? std::string() : std::string(value.substr(first)));
    }
    return size * count;
}

// Puts the body back at its start, for curl to send the request again on a new connection
// when the kept one it went out on was closed under it; refused when the server may have
// acted on it already, which fails the transfer instead.
static int onSeek(void* context, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    if (offset != 0 || origin != SEEK_SET || !transfer->mayBeRepeated())
        return CURL_SEEKFUNC_CANTSEEK;
    auto& body = transfer->current.body;
    if (transfer->input) {
        if (std::fseek(transfer->input, 0, SEEK_SET) != 0)
            return CURL_SEEKFUNC_FAIL;
    } else if (body.kind == RequestBody::Kind::Stream && transfer->streamRead) {
        if (!body.rewindStream || !body.rewindStream())
            return CURL_SEEKFUNC_CANTSEEK;
        transfer->streamRead = false;
    }
    transfer->bodyTaken = 0;
    transfer->bodyEnded = false;
    return CURL_SEEKFUNC_OK;
}

// Called each time curl is about to send the request, on a connection it made or took: a
// second time within one transfer is curl sending it again by itself, after the kept
// connection it first went out on failed, which it does whatever the method and wherever
// the body had got to (a body from memory needs no rewind). It goes on only on a connection
// curl opened for it, and only when the request may be sent again. curl takes another kept
// connection for it when it has one, and after an idle spell that one is closed as well (over
// TLS, a connection whose server's close_notify waits unread passes curl's check as alive):
// that resend is stopped, and the session sends the request again itself on a new connection.
static int onRequestReady(void* context, char*, char*, int, int)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    const bool opened = std::exchange(transfer->openedConnection, false);
    if (++transfer->attempts == 1) {
        transfer->firstOnKeptConnection = !opened;
        return CURL_PREREQFUNC_OK;
    }
    transfer->keptConnectionLost = true;
    if (!opened || transfer->sentAgain || !transfer->mayBeRepeated())
        return CURL_PREREQFUNC_ABORT;
    transfer->sentAgain = true;
    return CURL_PREREQFUNC_OK;
}

static int onNewSocket(void* context, curl_socket_t, curlsocktype)
{
    static_cast<Task::Transfer*>(context)->openedConnection = true;
    return CURL_SOCKOPT_OK;
}

static size_t onWrite(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    size_t bytes = size * count;
    if (transfer->isDownload) {
        if (!transfer->output || std::fwrite(data, 1, bytes, transfer->output) != bytes)
            return 0; // a short write makes curl fail with a write error
        return bytes;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

static size_t onRead(char* buffer, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    size_t capacity = size * count;
    const auto& body = transfer->current.body;
    size_t n = 0;
    if (transfer->input) {
        n = std::fread(buffer, 1, capacity, transfer->input);
    } else if (body.kind == RequestBody::Kind::Data) {
        n = std::min<size_t>(capacity, body.data.size() - static_cast<size_t>(transfer->bodyTaken));
        std::memcpy(buffer, body.data.data() + transfer->bodyTaken, n);
    } else if (!body.stream) {
        n = 0;
    } else {
        transfer->streamRead = true;
        if (!body.streamLength) {
            n = body.stream(buffer, capacity);
        } else {
            // A stream with an announced length must deliver exactly that many bytes: fewer would
            // leave the server waiting for the rest, more would run into the next request.
            auto remaining = *body.streamLength - transfer->bodyTaken;
            if (remaining != 0) {
                n = body.stream(buffer, static_cast<size_t>(std::min<std::uint64_t>(capacity, remaining)));
                if (n == 0) {
                    transfer->streamCutShort = true;
                    return CURL_READFUNC_ABORT;
                }
            }
        }
    }
    transfer->bodyTaken += n;
    if (n == 0)
        transfer->bodyEnded = true;
    return n;
}

static int onProgress(void* context, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* transfer = static_cast<Task::Transfer*>(context);
    if (transfer->uploadProgress && ulNow != transfer->lastUp.completedUnitCount && ulNow > 0) {
        transfer->lastUp = { ulNow, ulTotal > 0 ? ulTotal : -1 };
        transfer->uploadProgress(transfer->lastUp);
    }
    if (transfer->downloadProgress && dlNow != transfer->lastDown.completedUnitCount && dlNow > 0) {
        transfer->lastDown = { dlNow, dlTotal > 0 ? dlTotal : -1 };
        transfer->downloadProgress(transfer->lastDown);
    }
    return 0;
}

// --- engine

bool Session::Engine::setUp(Task& task)
{
    auto& t = *task.m_transfer;
    auto& request = t.current;
    t.releaseEasy(&spareEasy);
    t.body.clear();
    t.response = {};
    t.haveResponse = false;
    t.bodyTaken = 0;
    t.bodyEnded = false;
    t.bodyLength = 0;
    t.streamCutShort = false;
    t.streamRead = false;
    t.attempts = 0;
    t.keptConnectionLost = false;
    bool fresh = spareEasy.empty();
    if (!fresh) {
        t.easy = spareEasy.back();
        spareEasy.pop_back();
    } else {
        t.easy = curl_easy_init();
    }
    if (!t.easy) {
        t.setupError = urlError(URLErrorUnknown, request.url, "transfer could not be created");
        return false;
    }
    CURL* e = t.easy;
    if (fresh) {
        // What every transfer of the session has alike, set once for the handle's life: a kept
        // handle used to be reset and given all of it again, which cost the worker about as
        // much per small request as its own bookkeeping.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // redirects go through the hook
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!configuration.caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, configuration.caFile.c_str());
        // The roots come from the bundle alone: with a folder of roots beside it (the system's
        // default) curl cannot cache them, and every new connection loaded the whole bundle again.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        if (!extraRootPEM.empty()) {
            // The roots curl caches are the session's own (one multi handle each), and every
            // transfer of the session is given the extra root: the cached store stays in use,
            // where loading the whole system bundle for each new connection cost a program idle
            // at the home screen some 20 ms of CPU a second.
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, addExtraTrustedRoot);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extraRootPEM);
        }
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, onNewSocket);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, onSeek);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onRequestReady);
        if (share)
            curl_easy_setopt(e, CURLOPT_SHARE, share);
    }
    // From here on, every option a transfer may set is set for each one, to its default when
    // the transfer has no use for it: nothing of the handle's last transfer may stay.
    if (auto split = splitTarget(request.url)) {
        curl_easy_setopt(e, CURLOPT_URL, split->url.c_str());
        curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, split->target.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, t.freshConnection ? 1L : 0L);
    t.freshConnection = false;
    // A request that may not be sent again takes no connection idle for longer than a server
    // may keep one: lost on one the server had closed meanwhile, it would fail.
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, isIdempotent(request.method) ? kKeptConnectionIdleLimit : kUnrepeatableIdleLimit);
    t.openedConnection = false;
    t.firstOnKeptConnection = false;
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    t.closeNotified.reset(); // made when the transfer meets a TLS connection
    t.watchedTLS = nullptr;
    double timeout = request.timeoutInterval > 0 ? request.timeoutInterval : configuration.timeoutInterval;
    // Idle time-out, as the time-out of a request is understood: no progress for that long.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout > 0 ? static_cast<long>(timeout * 1000) : 0L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, timeout > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, timeout > 0 ? std::max(1L, static_cast<long>(std::ceil(timeout))) : 0L);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Without a listener, curl need not call out on every turn.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, t.uploadProgress || t.downloadProgress ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);

    t.headerList = headerListFor(request);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList.get());

    // Back to a plain GET without a body (a body left set would take the place of a stream),
    // then what this request's method and body want.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);

    const auto& method = request.method;
    switch (request.body.kind) {
    case RequestBody::Kind::None:
        if (method == "GET")
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        else if (method == "HEAD")
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        else if (method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        } else
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        break;
    case RequestBody::Kind::Data:
        t.bodyLength = request.body.data.size();
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.data.size()));
        if (isIdempotent(method)) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data.data());
        } else {
            // Read through the transfer, so what curl has taken of it is known when its
            // connection fails: curl would send bytes of its own again unasked.
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        }
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        break;
    case RequestBody::Kind::File:
    case RequestBody::Kind::Stream: {
        curl_off_t size = -1;
        if (request.body.kind == RequestBody::Kind::File) {
            t.input = std::fopen(request.body.file.c_str(), "rb");
            std::error_code ec;
            auto fileSize = std::filesystem::file_size(request.body.file, ec);
            if (!t.input || ec) {
                t.setupError = urlError(URLErrorCannotOpenFile, request.url, request.body.file.string());
                return false;
            }
            size = static_cast<curl_off_t>(fileSize);
            t.bodyLength = fileSize;
        } else {
            t.bodyLength = request.body.streamLength;
            if (request.body.streamLength)
                size = static_cast<curl_off_t>(*request.body.streamLength);
        }
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        break;
    }
    }

    if (t.isDownload) {
        if (!t.output) {
            auto folder = t.destination.parent_path().empty() ? std::filesystem::path(".") : t.destination.parent_path();
            std::string pattern = (folder / ("." + t.destination.filename().string() + ".download-XXXXXX")).string();
            int fd = mkstemp(pattern.data());
            if (fd < 0) {
                t.setupError = urlError(URLErrorCannotCreateFile, request.url, t.destination.string());
                return false;
            }
            t.temporaryPath = pattern;
            t.output = fdopen(fd, "wb");
        } else {
            // A redirect's own body must not stay in front of the real answer.
            std::fflush(t.output);
            if (ftruncate(fileno(t.output), 0) != 0 || std::fseek(t.output, 0, SEEK_SET) != 0) {
                t.setupError = urlError(URLErrorCannotWriteToFile, request.url, t.destination.string());
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<curl_slist> Session::Engine::headerListFor(const URLRequest& request)
{
    // A GET or HEAD without a body needs neither suppressor below; curl looks through the
    // whole list for each field it may add, so every entry costs on every request.
    bool bodiless = request.body.kind == RequestBody::Kind::None && (request.method == "GET" || request.method == "HEAD");
    std::string key(1, bodiless ? '-' : '+');
    for (const auto& [name, value] : request.headers.all()) {
        key += name;
        key += '\0';
        key += value;
        key += '\0';
    }
    for (auto it = headerLists.begin(); it != headerLists.end(); ++it) {
        if (it->first == key) {
            std::rotate(it, std::next(it), headerLists.end());
            return headerLists.back().second;
        }
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers.all()) {
        auto field = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, field.c_str());
    }
    if (!bodiless) {
        list = curl_slist_append(list, "Expect:");
        // curl would label every body as a form; the caller's headers say what the body is.
        if (!request.headers.contains("Content-Type"))
            list = curl_slist_append(list, "Content-Type:");
    }
    std::shared_ptr<curl_slist> shared(list, curl_slist_free_all);
    if (headerLists.size() >= kCachedHeaderLists)
        headerLists.erase(headerLists.begin());
    headerLists.emplace_back(std::move(key), shared);
    return shared;
}

void Session::Engine::complete(const std::shared_ptr<Task>& task, std::optional<HTTPResponse> response, std::optional<Error> error)
{
    auto expected = task->m_state.load();
    do {
        if (expected == Task::State::Completed)
            return;
    } while (!task->m_state.compare_exchange_weak(expected, Task::State::Completed));

    auto transfer = task->m_transfer;
    if (transfer->easy) {
        // A failed transfer is still in the multi handle: a handle kept for reuse must leave
        // it, and the task must not stay held as active.
        curl_multi_remove_handle(multi, transfer->easy);
        active.erase(transfer->easy);
    }
    transfer->releaseEasy(&spareEasy);
    if (transfer->holdsSlot) {
        --inFlight[transfer->host];
        transfer->holdsSlot = false;
    }
    std::filesystem::path landed;
    if (transfer->isDownload) {
        bool written = transfer->closeOutput();
        if (!error && !written)
            error = urlError(URLErrorCannotWriteToFile, transfer->current.url, transfer->destination.string());
        if (!error && response && (response->statusCode < 200 || response->statusCode > 299))
            error = urlError(URLErrorBadServerResponse, transfer->current.url, "status " + std::to_string(response->statusCode));
        if (!error && !transfer->temporaryPath.empty()) {
            std::error_code ec;
            std::filesystem::rename(transfer->temporaryPath, transfer->destination, ec);
            if (ec)
                error = urlError(URLErrorCannotWriteToFile, transfer->current.url, ec.message());
            else {
                transfer->temporaryPath.clear();
                landed = transfer->destination;
                std::lock_guard guard(undelivered().lock);
                undelivered().files.insert(landed);
            }
        }
        if (!transfer->temporaryPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove(transfer->temporaryPath, ignored);
            transfer->temporaryPath.clear();
        }
    }
    if (delivered.empty())
        firstHeld = std::chrono::steady_clock::now();
    auto body = std::move(transfer->body);
    delivered.push_back({ task, std::move(transfer), std::move(response), std::move(error), std::move(landed), std::move(body) });
}

void Session::Engine::Delivery::operator()()
{
    if (!landed.empty()) {
        std::lock_guard guard(undelivered().lock);
        undelivered().files.erase(landed);
    }
    if (transfer->isDownload) {
        if (transfer->downloadCompletion)
            transfer->downloadCompletion(response, landed, error);
    } else if (transfer->dataCompletion) {
        // A small body is copied into the receiving thread's own heap and the worker's buffer
        // goes back with the record: freed here, every small answer's buffer took the worker's
        // heap lock while the worker was allocating the next one's.
        constexpr std::size_t kCopiedBody = 16 * 1024;
        if (body.size() <= kCopiedBody)
            transfer->dataCompletion(response, std::string(body), error);
        else
            transfer->dataCompletion(response, std::move(body), error);
    }
    // Callbacks can hold the task; let them go once it has completed.
    transfer->dataCompletion = nullptr;
    transfer->downloadCompletion = nullptr;
    transfer->uploadProgress = nullptr;
    transfer->downloadProgress = nullptr;
}

void Session::Engine::deliver()
{
    if (delivered.empty())
        return;
    auto block = [engine = self, batch = std::move(delivered)]() mutable {
        for (auto& completion : batch)
            completion();
        auto owner = engine.lock();
        if (!owner)
            return;
        // The task and its callbacks were made on this side and stay here.
        for (auto& completion : batch) {
            completion.task.reset();
            completion.transfer.reset();
        }
        std::lock_guard guard(owner->lock);
        if (owner->spent.empty())
            owner->spent = std::move(batch);
        else
            std::move(batch.begin(), batch.end(), std::back_inserter(owner->spent));
    };
    delivered.clear();
    if (configuration.deliversOnWorker) {
        std::lock_guard guard(lock);
        blocks.push_back(std::move(block));
        return;
    }
    auto queue = configuration.delegateQueue ? configuration.delegateQueue : dispatch::mainQueue();
    queue->async(std::move(block));
}

// Hands the held completions over once nothing else in flight could join them or the oldest
// has waited its window; otherwise says how long the worker may wait for sockets meanwhile (ms).
int Session::Engine::deliverWhenDue()
{
    constexpr int kIdlePoll = 1000;
    if (delivered.empty())
        return kIdlePoll;
    auto held = std::chrono::steady_clock::now() - firstHeld;
    if (active.empty() || held >= kHoldWindow) {
        deliver();
        return kIdlePoll;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(kHoldWindow - held).count();
    return static_cast<int>(std::max<long long>(1, left));
}

void Session::Engine::cancelNow(const std::shared_ptr<Task>& task)
{
    auto* easy = task->m_transfer->easy;
    if (easy) {
        curl_multi_remove_handle(multi, easy);
        active.erase(easy);
    }
    complete(task, std::nullopt, urlError(URLErrorCancelled, task->m_transfer->current.url));
}

// A request lost on a connection kept from an earlier transfer, which the server closed
// while it lay idle: sent again when that cannot make the server act on it twice (its method
// may be repeated, or it cannot have wholly left, and nothing of the answer came when it may
// not be) and its body can be sent again.
bool Session::Engine::mayBeSentAgain(Task::Transfer& t, CURLcode code)
{
    if (t.sentAgain || t.streamCutShort)
        return false;
    const bool lost = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING
        || code == CURLE_SEND_FAIL_REWIND || (code == CURLE_ABORTED_BY_CALLBACK && t.keptConnectionLost);
    if (!lost)
        return false;
    if (!t.firstOnKeptConnection)
        return false; // a connection of its own: the server dropped this very request
    if (t.haveResponse && !isIdempotent(t.current.method))
        return false;
    if (!t.mayBeRepeated())
        return false;
    auto& body = t.current.body;
    if (body.kind == RequestBody::Kind::Stream && t.streamRead && !(body.rewindStream && body.rewindStream()))
        return false;
    return true;
}

void Session::Engine::finish(const std::shared_ptr<Task>& task, CURLcode code)
{
    auto& t = *task->m_transfer;
    std::optional<HTTPResponse> response;
    if (t.haveResponse) {
        // The transfer's copy is not read again: a followed redirect starts a fresh one.
        response = std::move(t.response);
        response->url = t.current.url;
    }
    if (code != CURLE_OK && mayBeSentAgain(t, code)) {
        // The server had closed the kept connection the request went out on, and cannot have
        // acted on it or may do so again: sent again on a new connection, as a browser does,
        // the user never meets the closed connection.
        curl_multi_remove_handle(multi, t.easy);
        active.erase(t.easy);
        t.sentAgain = true;
        t.freshConnection = true;
        if (!setUp(*task)) {
            complete(task, std::nullopt, *t.setupError);
            return;
        }
        active[t.easy] = task;
        curl_multi_add_handle(multi, t.easy);
        return;
    }
    if (code != CURLE_OK) {
        if (t.keptConnectionLost) {
            complete(task, response, urlError(URLErrorNetworkConnectionLost, t.current.url, "the connection was lost after the request had left"));
            return;
        }
        if (t.streamCutShort) {
            complete(task, response, urlError(URLErrorCannotOpenFile, t.current.url, "the body stream ended before its announced length"));
            return;
        }
        complete(task, response, urlError(errorCodeFor(code), t.current.url, curl_easy_strerror(code)));
        return;
    }
    if (response && isRedirect(response->statusCode) && response->headerFields.contains("Location")) {
        char* target = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
        RedirectHook hook;
        {
            std::lock_guard guard(lock);
            hook = redirectHook;
        }
        if (target && t.redirects < configuration.maxRedirects) {
            URLRequest next = t.current;
            next.url = target;
            auto status = response->statusCode;
            if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
                next.method = "GET";
                next.body = {};
                next.headers.remove("Content-Type");
                next.headers.remove("Content-Length");
            }
            // Credentials meant for one host never follow a redirect to another.
            auto from = splitURL(t.current.url), to = splitURL(next.url);
            if (from.host != to.host || from.port != to.port || from.scheme != to.scheme) {
                next.headers.remove("Authorization");
                next.headers.remove("Cookie");
            }
            bool replayable = next.body.kind != RequestBody::Kind::Stream;
            bool follow = replayable && (!hook || hook(*response, next));
            if (follow) {
                curl_multi_remove_handle(multi, t.easy);
                active.erase(t.easy);
                ++t.redirects;
                t.current = std::move(next);
                if (!setUp(*task)) {
                    complete(task, std::nullopt, *t.setupError);
                    return;
                }
                active[t.easy] = task;
                curl_multi_add_handle(multi, t.easy);
                return;
            }
        }
    }
    curl_multi_remove_handle(multi, t.easy);
    active.erase(t.easy);
    // A followed redirect's body does not matter; any other body that ends with the
    // connection is whole only when TLS ended it with close_notify: over plain HTTP, or TLS
    // without the alert, a close looks the same whether the server finished or died.
    if (response && !(t.closeNotified && *t.closeNotified) && endsWithTheConnection(t.easy, t.current.method, *response)) {
        complete(task, response,
            urlError(URLErrorNetworkConnectionLost, t.current.url,
                "the answer has neither a length nor chunks, so its end cannot be told from a cut connection"));
        return;
    }
    complete(task, response, std::nullopt);
}

void Session::Engine::admit(const std::shared_ptr<Task>& task, bool counted)
{
    auto& transfer = *task->m_transfer;
    if (!setUp(*task)) {
        complete(task, std::nullopt, *transfer.setupError);
        return;
    }
    if (counted) {
        ++inFlight[transfer.host];
        transfer.holdsSlot = true;
    }
    active[transfer.easy] = task;
    curl_multi_add_handle(multi, transfer.easy);
}

void Session::Engine::admitOrQueue(const std::shared_ptr<Task>& task)
{
    if (task->state() == Task::State::Completed)
        return;
    if (configuration.maxConnectionsPerHost <= 0) {
        admit(task, false);
        return;
    }
    const auto& key = task->m_transfer->host;
    auto queue = waiting.find(key);
    if ((queue != waiting.end() && !queue->second.empty()) || inFlight[key] >= configuration.maxConnectionsPerHost) {
        waiting[key].emplace(task->priority(), task);
        return;
    }
    admit(task, true);
}

void Session::Engine::admitWaiting()
{
    for (auto queue = waiting.begin(); queue != waiting.end();) {
        auto& tasks = queue->second;
        while (!tasks.empty() && inFlight[queue->first] < configuration.maxConnectionsPerHost) {
            auto task = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
            if (task->state() != Task::State::Completed) // cancelled while waiting
                admit(task, true);
        }
        queue = tasks.empty() ? waiting.erase(queue) : std::next(queue);
    }
}

void Session::Engine::run()
{
    for (;;) {
        std::deque<std::pair<bool, std::shared_ptr<Task>>> pending;
        std::vector<Delivery> freed;
        std::deque<dispatch::Block> work;
        std::vector<std::function<void()>> due;
        {
            std::lock_guard guard(lock);
            if (stopping)
                break;
            pending.swap(commands);
            freed.swap(spent);
            work.swap(blocks);
            const auto now = std::chrono::steady_clock::now();
            while (!deadlines.empty() && deadlines.begin()->first.first <= now) {
                due.push_back(std::move(deadlines.begin()->second));
                deadlines.erase(deadlines.begin());
            }
        }
        freed.clear();
        if (!due.empty() || !work.empty())
            runWork(due, work);
        // The block's records went back with their vector: its room serves the next block.
        if (delivered.empty() && delivered.capacity() < freed.capacity())
            delivered.swap(freed);
        for (auto& [start, task] : pending) {
            if (!start) {
                cancelNow(task);
                continue;
            }
            admitOrQueue(task);
        }
        if (!pending.empty() && !waiting.empty())
            admitWaiting(); // a cancel may have freed a slot
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        bool finished = false;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto it = active.find(message->easy_handle);
            if (it == active.end())
                continue;
            auto task = it->second;
            finish(task, message->data.result);
            finished = true;
        }
        if (finished && !waiting.empty()) {
            // Freed slots go to waiting tasks at once; a new handle wants a perform, not a poll.
            admitWaiting();
            deliverWhenDue();
            continue;
        }
        int timeout = deliverWhenDue();
        {
            std::lock_guard guard(lock);
            // What this thread queued meanwhile (a block, a command, a completion) sent no wake-up.
            if (!commands.empty() || !blocks.empty())
                continue;
            if (!deadlines.empty()) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines.begin()->first.first - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, timeout));
            }
        }
        curl_waitfd woken { wakeFd, CURL_WAIT_POLLIN, 0 };
        curl_multi_poll(multi, wakeFd >= 0 ? &woken : nullptr, wakeFd >= 0 ? 1 : 0, timeout, nullptr);
        // Emptied before the commands are taken: a wake-up after this finds them next turn.
        if (woken.revents) {
            eventfd_t count = 0;
            ::eventfd_read(wakeFd, &count);
        }
    }
    // The session is going away: every task still queued or in flight completes once, as
    // cancelled (complete() lets only the first completion of a task through).
    std::deque<std::pair<bool, std::shared_ptr<Task>>> leftover;
    {
        std::lock_guard guard(lock);
        leftover.swap(commands);
    }
    for (auto& [start, task] : leftover)
        cancelNow(task);
    auto queued = std::move(waiting);
    waiting.clear();
    for (auto& [host, tasks] : queued)
        for (auto& [priority, task] : tasks)
            cancelNow(task);
    std::vector<std::shared_ptr<Task>> running;
    for (auto& [easy, task] : active)
        running.push_back(task);
    for (auto& task : running)
        cancelNow(task);
    active.clear();
    for (CURL* easy : spareEasy)
        curl_easy_cleanup(easy);
    spareEasy.clear();
    headerLists.clear();
    deliver();
    // The last completions and blocks run here; later ones are dropped as they come, so a
    // `sync` onto an ended session returns rather than waits.
    std::deque<dispatch::Block> work;
    std::vector<std::function<void()>> due;
    std::map<std::pair<dispatch::TimePoint, dispatch::ClockToken>, std::function<void()>> dropped;
    {
        std::lock_guard guard(lock);
        work.swap(blocks);
        dropped.swap(deadlines);
        ended = true;
    }
    runWork(due, work);
    stopped();
}

// --- the worker's own queue and clock

namespace {
// The engine whose worker runs on this thread.
thread_local const void* t_runningEngine = nullptr;
} // namespace

class Session::WorkerQueue final : public dispatch::Queue {
public:
    explicit WorkerQueue(std::shared_ptr<Engine> engine) : Queue("net-engine"), m_engine(std::move(engine)) {}
    void async(dispatch::Block block) override { m_engine->postBlock(std::move(block)); }
    void sync(dispatch::Block block) override
    {
        // On the worker already (in a block, or a deadline's callback): waiting for the worker
        // would wait for ever.
        if (isCurrent() || m_engine->onWorker()) {
            run(block);
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // The block alone holds the promise: dropped unrun, it breaks it.
        async([block = std::move(block), done = std::move(done)] {
            try {
                block();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        try {
            finished.get();
        } catch (const std::future_error&) {
            // Dropped unrun: the session had ended.
        }
    }
    void run(const dispatch::Block& block) const { runMarked(block); }

private:
    std::shared_ptr<Engine> m_engine;
};

class Session::WorkerClock final : public dispatch::Clock {
public:
    explicit WorkerClock(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}
    dispatch::TimePoint now() const override { return std::chrono::time_point_cast<dispatch::Duration>(std::chrono::steady_clock::now()); }
    dispatch::WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    dispatch::ClockToken scheduleAt(dispatch::TimePoint deadline, std::function<void()> callback) override
    {
        return m_engine->scheduleAt(deadline, std::move(callback));
    }
    void cancel(dispatch::ClockToken token) override { m_engine->cancelDeadline(token); }

private:
    std::shared_ptr<Engine> m_engine;
};

bool Session::Engine::onWorker() const
{
    return t_runningEngine == this;
}

void Session::Engine::postBlock(dispatch::Block block)
{
    bool wake = false;
    {
        std::lock_guard guard(lock);
        if (ended)
            return;
        wake = commands.empty() && blocks.empty() && !onWorker();
        blocks.push_back(std::move(block));
    }
    if (wake)
        this->wake();
}

dispatch::ClockToken Session::Engine::scheduleAt(dispatch::TimePoint deadline, std::function<void()> callback)
{
    bool wake = false;
    dispatch::ClockToken token;
    {
        std::lock_guard guard(lock);
        token = nextDeadline++;
        auto entry = deadlines.emplace(std::make_pair(deadline, token), std::move(callback)).first;
        // Only a new earliest deadline shortens the worker's wait.
        wake = entry == deadlines.begin() && !onWorker();
    }
    if (wake)
        this->wake();
    return token;
}

void Session::Engine::cancelDeadline(dispatch::ClockToken token)
{
    std::function<void()> cancelled; // released outside the lock: it may hold what takes it
    std::lock_guard guard(lock);
    for (auto it = deadlines.begin(); it != deadlines.end(); ++it) {
        if (it->first.second == token) {
            cancelled = std::move(it->second);
            deadlines.erase(it);
            break;
        }
    }
}

void Session::Engine::runWork(std::vector<std::function<void()>>& due, std::deque<dispatch::Block>& work)
{
    for (auto& callback : due)
        callback();
    due.clear();
    auto queue = workerQueue.lock();
    for (auto& block : work) {
        if (queue)
            queue->run(block);
        else
            block();
    }
    work.clear();
}

// --- session

std::shared_ptr<Session> Session::create(Configuration configuration)
{
    return std::shared_ptr<Session>(new Session(std::move(configuration)));
}

Session::Session(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_engine(std::make_shared<Engine>())
{
    globalInit();
    m_engine->configuration = m_configuration;
    if (!m_configuration.extraTrustedRootFile.empty()) {
        // Unreadable, it adds nothing: the roots in use stay, verification stays on.
        std::ifstream file(m_configuration.extraTrustedRootFile, std::ios::binary);
        m_engine->extraRootPEM.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    m_engine->multi = curl_multi_init();
    m_engine->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    curl_multi_setopt(m_engine->multi, CURLMOPT_MAX_HOST_CONNECTIONS, m_configuration.maxConnectionsPerHost);
    // By default the multi handle keeps four idle connections for each transfer in it, so
    // when the last transfer of a burst ends all but four of the burst's connections close,
    // and the next burst (a poll every few seconds) paid a new TLS handshake for each.
    curl_multi_setopt(m_engine->multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
    if ((m_engine->share = curl_share_init())) {
        curl_share_setopt(m_engine->share, CURLSHOPT_LOCKFUNC, Engine::lockShared);
        curl_share_setopt(m_engine->share, CURLSHOPT_UNLOCKFUNC, Engine::unlockShared);
        curl_share_setopt(m_engine->share, CURLSHOPT_USERDATA, m_engine.get());
        curl_share_setopt(m_engine->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_engine->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // Registered after the transport's global set-up, so it runs before the TLS library's exit handler.
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(&Engine::stopAllAtExit); });
    m_engine->self = m_engine;
    m_workerQueue = std::make_shared<WorkerQueue>(m_engine);
    m_workerClock = std::make_shared<WorkerClock>(m_engine);
    m_engine->workerQueue = m_workerQueue;
    Engine::track(m_engine);
    m_engine->worker = std::thread([engine = m_engine] {
        pthread_setname_np(pthread_self(), "net-engine");
        t_runningEngine = engine.get();
        engine->run();
    });
}

std::shared_ptr<dispatch::Queue> Session::workerQueue() const
{
    return m_workerQueue;
}

std::shared_ptr<dispatch::Clock> Session::workerClock() const
{
    return m_workerClock;
}

Session::~Session()
{
    {
        std::lock_guard guard(m_engine->lock);
        m_engine->stopping = true;
    }
    m_engine->wake();
    if (m_engine->worker.get_id() == std::this_thread::get_id()) {
        m_engine->worker.detach();
        return;
    }
    m_engine->worker.join();
    curl_multi_cleanup(m_engine->multi);
    // Every handle is gone by now (the worker cleaned them up as it stopped); one still
    // using the share would keep it, and it stays rather than be freed under that handle.
    if (m_engine->share)
        curl_share_cleanup(m_engine->share);
}

std::string Session::libraryVersion()
{
    return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

static std::string hostKey(const std::string& url)
{
    auto parts = splitURL(url);
    return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}

std::shared_ptr<Task> Session::makeTask(URLRequest request)
{
    static std::atomic<std::uint64_t> nextIdentifier { 1 };
    std::shared_ptr<Task> task(new Task(weak_from_this(), nextIdentifier++, request));
    task->m_transfer = std::make_shared<Task::Transfer>();
    if (m_configuration.maxConnectionsPerHost > 0)
        task->m_transfer->host = hostKey(request.url);
    task->m_transfer->current = std::move(request);
    task->setPriority(task->m_request.priority);
    std::lock_guard guard(m_engine->lock);
    auto& all = m_engine->all;
    if (all.size() >= m_engine->pruneAt) {
        // Pruned as the list doubles, not on every task: a thousand tasks started at once
        // made each start walk all the others.
        std::erase_if(all, [](auto& w) {
            auto t = w.lock();
            return !t || t->state() == Task::State::Completed;
        });
        m_engine->pruneAt = std::max<std::size_t>(64, all.size() * 2);
    }
    all.push_back(task);
    return task;
}

std::shared_ptr<Task> Session::dataTask(URLRequest request, DataCompletion completion, ProgressCallback uploadProgress,
    ProgressCallback downloadProgress)
{
    auto task = makeTask(std::move(request));
    task->m_transfer->dataCompletion = std::move(completion);
    task->m_transfer->uploadProgress = std::move(uploadProgress);
    task->m_transfer->downloadProgress = std::move(downloadProgress);
    return task;
}

std::shared_ptr<Task> Session::downloadTask(URLRequest request, std::filesystem::path destination, DownloadCompletion completion,
    ProgressCallback downloadProgress)
{
    auto task = makeTask(std::move(request));
    task->m_transfer->isDownload = true;
    task->m_transfer->destination = std::move(destination);
    task->m_transfer->downloadCompletion = std::move(completion);
    task->m_transfer->downloadProgress = std::move(downloadProgress);
    return task;
}

void Session::setRedirectHook(RedirectHook hook)
{
    std::lock_guard guard(m_engine->lock);
    m_engine->redirectHook = std::move(hook);
}

std::vector<std::shared_ptr<Task>> Session::tasks() const
{
    std::lock_guard guard(m_engine->lock);
    std::vector<std::shared_ptr<Task>> out;
    for (auto& weak : m_engine->all)
        if (auto task = weak.lock(); task && task->state() != Task::State::Completed)
            out.push_back(task);
    return out;
}

void Session::cancelTasksWithDescription(const std::string& description)
{
    for (auto& task : tasks())
        if (task->taskDescription() == description)
            task->cancel();
}

void Session::discardUndeliveredDownloads()
{
    std::set<std::filesystem::path> files;
    {
        std::lock_guard guard(undelivered().lock);
        files.swap(undelivered().files);
    }
    for (const auto& file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void Session::invalidateAndCancel()
{
    m_invalidated = true;
    for (auto& task : tasks())
        task->cancel();
}

void Session::start(const std::shared_ptr<Task>& task)
{
    if (m_invalidated) {
        task->m_state = Task::State::Canceling;
        m_engine->post(false, task);
        return;
    }
    m_engine->post(true, task);
}

void Session::cancel(const std::shared_ptr<Task>& task)
{
    m_engine->post(false, task);
}

// --- task

Task::Task(std::weak_ptr<Session> session, std::uint64_t identifier, URLRequest request)
    : m_session(std::move(session))
    , m_identifier(identifier)
    , m_request(std::move(request))
{
}

Task::~Task() = default;

std::string Task::taskDescription() const
{
    std::lock_guard guard(m_lock);
    return m_description;
}

void Task::setTaskDescription(std::string description)
{
    std::lock_guard guard(m_lock);
    m_description = std::move(description);
}

void Task::resume()
{
    auto expected = State::Suspended;
    if (!m_state.compare_exchange_strong(expected, State::Running))
        return;
    if (auto session = m_session.lock())
        session->start(shared_from_this());
}

void Task::cancel()
{
    auto state = m_state.load();
    if (state == State::Completed || state == State::Canceling)
        return;
    m_state = State::Canceling;
    if (auto session = m_session.lock())
        session->cancel(shared_from_this());
}

} // namespace platform::net
