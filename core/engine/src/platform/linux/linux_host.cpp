/*
 * Implements the host services on Linux: HTTP through libcurl, opening URLs, the clipboard, log
 * records and media players. Requests are queued and Perform runs them on the queue's threads,
 * where their callbacks are called as well. LinuxHostInterfaceBase opens URLs by starting a
 * program, while LinuxHost hands URLs and player creation to the hooks set by the embedding
 * program. One lock guards the launcher and the in-process clipboard.
 */
#include <kevra/engine/linux_host.h>

#include <kevra/engine/host_hooks.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/url.h>

#include <platform/dispatch/operation.h>
#include <platform/window/clipboard.h>
#include <platform/window/display.h>

#include <curl/curl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace kevra {

namespace {

// HTTP header names ignore case. The sizes are compared first so that std::equal can't read past
// the end of b, and the casts keep negative chars out of tolower, where they are undefined.
bool HeaderNamesEqual(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// curl calls this once for each piece that arrives. Returning anything but the number of bytes
// received would make it abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Frees the handle and the header list on each way out of Perform. curl does not copy the list, so
// it has to live until the transfer is over.
struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

void Deliver(const HTTPRequest& request, const HTTPResponse& response)
{
    // A request nobody waits for is fire-and-forget.
    if (request.callback)
        request.callback(response);
}

// Runs on the request queue: one transfer, then the request's callback on this thread.
void Perform(const HTTPRequest& request)
{
    CurlHandle curl;
    if (!curl.handle) {
        LogError("HTTP request failed, response is nil: %s", "no transfer handle");
        Deliver(request, HTTPResponse(kHTTPNetworkFailure, nullptr, 0));
        return;
    }
    CURL* h = curl.handle;
    std::string url = LinuxHostInterfaceBase::BuildRequestURL(request);
    char errorText[CURL_ERROR_SIZE] = {};
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Transfers run on several threads, so curl must not use signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The host speaks HTTP only: nothing a document names can make it read files or talk other protocols.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    // There is no limit on the total time. A transfer is given up when it stays below 1 byte per
    // second for 60 seconds, so a long download that keeps moving is left to finish.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    std::vector<std::pair<std::string, std::string>> headers;
    if (request.method == HTTPRequest::POST) {
        // A body given by the caller is sent as it is and the parameters are then ignored. Without
        // one, the parameters become a form body with headers to match.
        std::string payload = request.postBody;
        if (payload.empty()) {
            payload = url::PercentEncodedParamString(request.parameters);
            headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
            headers.emplace_back("Content-Length", std::to_string(payload.size()));
        }
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size must be set before COPYPOSTFIELDS, which copies the data at once. Without it
        // curl would measure the payload with strlen and cut it at the first zero byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, payload.c_str());
    }
    // The request's own headers come last and win over the form's.
    for (const auto& [name, value] : request.headers) {
        const std::string& key = name; // clang 14 cannot capture a structured binding
        // A "content-type" from the request thus replaces the form's "Content-Type" instead of
        // being sent next to it.
        std::erase_if(headers, [&key](const auto& header) { return HeaderNamesEqual(header.first, key); });
        headers.emplace_back(name, value);
    }
    for (const auto& [name, value] : headers) {
        // curl sends "Name;" as a header with an empty value, whereas "Name:" with nothing after
        // it would remove the header.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl.headers = curl_slist_append(curl.headers, line.c_str());
    }
    if (curl.headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);

    CURLcode result = curl_easy_perform(h);
    // Stays 0 when no response arrived, which tells the two failures below apart. A refused
    // connection is kHTTPNetworkFailure; a connection that breaks after a 200 status line is
    // kHTTPTransferFailure.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* answered = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &answered);
    std::string answeredURL = answered ? answered : url;

    if (result != CURLE_OK) {
        std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        if (status == 0) {
            LogError("HTTP request failed, response is nil: %s", reason);
            Deliver(request, HTTPResponse(kHTTPNetworkFailure, nullptr, 0));
        } else {
            LogError("HTTP request (%s) failed: %s", answeredURL, reason);
            Deliver(request, HTTPResponse(kHTTPTransferFailure, nullptr, 0));
        }
        return;
    }

    auto code = static_cast<HTTPResponseCode>(status);
    // Without a file path the body goes to the callback whatever the status, so a 404 page is
    // delivered with its code.
    if (request.filePath.IsEmpty()) {
        Deliver(request, HTTPResponse(code, body.data(), body.size()));
        return;
    }
    // Only a successful answer becomes the file: an error page never lands where the file belongs.
    if (code != 200) {
        // Only exactly 200 counts: a 204 or 206 also returns its code with no body, and no file is
        // written.
        Deliver(request, HTTPResponse(code, nullptr, 0));
        return;
    }
    FileSystem& fs = FileSystem::Get();
    fs.CreateFilePath(request.filePath);
    static const char kNothing = 0;
    // WriteFile takes the length as an int, so a larger body is refused before the cast could
    // overflow.
    bool written = body.size() <= static_cast<std::size_t>(INT_MAX)
        && fs.WriteFile(request.filePath, body.empty() ? &kNothing : body.data(), static_cast<int>(body.size())) != -1;
    if (!written) {
        LogError("HTTP request (%s) failed: %s", answeredURL, "can't write " + fs.BuildOSPath(request.filePath));
        Deliver(request, HTTPResponse(kHTTPTransferFailure, nullptr, 0));
        return;
    }
    // The caller gets the path of the written file in place of the body.
    Deliver(request, HTTPResponse(code, fs.BuildOSPath(request.filePath)));
}

// Starts a program without waiting for it. True means that it was started, not that it succeeded.
bool SpawnDetached(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    // Borrows the buffers of the strings, so arguments must stay unchanged until posix_spawnp
    // returns. No shell is involved: each string reaches the program as one argument, whatever
    // characters it holds.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The window layer ignores SIGPIPE for the process; what it starts gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        LogError("Can't start %s", arguments[0]);
        return false;
    }
    // Some thread has to wait for the child, or it would remain a zombie after it exits. A
    // detached one does so without holding up the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

std::once_flag& CurlStarted()
{
    static std::once_flag flag;
    return flag;
}

} // namespace

bool IsOpenableURL(const std::string& url)
{
    std::size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https")
        return false;
    std::size_t hostStart = colon + 3;
    if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#')
        return false;
    for (unsigned char c : url) {
        // The range check must come first: strchr would also match a zero byte, as the terminator
        // of its list. Spaces and non-ASCII characters have to be percent-encoded by the caller.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c))
            return false;
    }
    return true;
}

LinuxHostInterfaceBase::LinuxHostInterfaceBase()
    : m_requests(::platform::dispatch::OperationQueue::create("kevra.host.requests"))
    , m_launcher(&SpawnDetached)
{
    // curl has to be initialised before a request thread creates a handle. The flag is shared by
    // the whole process, so building several hosts still does it once.
    std::call_once(CurlStarted(), [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_requests->setMaxConcurrentOperationCount(kMaxConcurrentRequests);
}

LinuxHostInterfaceBase::~LinuxHostInterfaceBase() = default;

void LinuxHostInterfaceBase::SendLog(const std::string& action, const std::string& trigger, const LogData& data)
{
    SendLogWithLogDelegate(QVCoreEngineHostLogger::hostLogDelegate(), "mac_", action, trigger, data);
}

// Only a GET carries its parameters in the URL; Perform puts those of a POST in the body. A URL
// that already has a query is extended: "/a?x=1" with y=2 becomes "/a?x=1&y=2".
std::string LinuxHostInterfaceBase::BuildRequestURL(const HTTPRequest& request)
{
    if (request.method != HTTPRequest::GET || request.parameters.empty())
        return request.url;
    char separator = request.url.find('?') == std::string::npos ? '?' : '&';
    return request.url + separator + url::PercentEncodedParamString(request.parameters);
}

void LinuxHostInterfaceBase::Request(const HTTPRequest& request)
{
    // The request is captured by value because the operation may run after the caller's object is
    // gone. Callbacks come on a queue thread, and up to kMaxConcurrentRequests of them may run at
    // once.
    m_requests->addOperationWithBlock([request] { Perform(request); });
}

void LinuxHostInterfaceBase::OpenURL(const std::string& url)
{
    if (!IsOpenableURL(url)) {
        LogWarn("CocoaOSXHost: Refusing to open invalid URL \"%s\"", url);
        return;
    }
    Launch({ "xdg-open", url });
}

std::string LinuxHostInterfaceBase::GetDeviceId()
{
    return "unknown-device";
}

std::unique_ptr<MediaPlayer> LinuxHostInterfaceBase::CreateMediaPlayer(MediaPlayer::Type)
{
    return nullptr;
}

// The desktop's clipboard whenever there is a display, so that other programs see what the
// viewer copies and the viewer what they copy; without one, a copy inside the process.
void LinuxHostInterfaceBase::SetClipboardData(const std::string& text)
{
    if (::platform::window::displayAvailable()) {
        if (!::platform::window::setClipboardText(text))
            LogWarn("Clipboard: can't set the text (%s)", ::platform::window::lastError());
        return;
    }
    std::lock_guard guard(m_lock);
    m_clipboard = text;
}

std::string LinuxHostInterfaceBase::GetClipboardData()
{
    if (::platform::window::displayAvailable())
        return ::platform::window::clipboardText().value_or(std::string());
    std::lock_guard guard(m_lock);
    return m_clipboard;
}

bool LinuxHostInterfaceBase::HasClipboardData()
{
    return !GetClipboardData().empty();
}

// Cancels before it waits, so requests still queued need not run first. Perform does not look for
// cancellation, so a transfer under way goes on to its end, callback included, and this call can
// block that long.
void LinuxHostInterfaceBase::Reset()
{
    m_requests->cancelAllOperations();
    m_requests->waitUntilAllOperationsAreFinished();
}

void LinuxHostInterfaceBase::SetLauncher(Launcher launcher)
{
    std::lock_guard guard(m_lock);
    // An empty launcher restores the default, so m_launcher can always be called.
    m_launcher = launcher ? std::move(launcher) : Launcher(&SpawnDetached);
}

bool LinuxHostInterfaceBase::Launch(const std::vector<std::string>& arguments)
{
    // Copied under the lock but called outside it, so a slow launcher doesn't block the clipboard
    // and one that calls back into this host doesn't deadlock.
    Launcher launcher;
    {
        std::lock_guard guard(m_lock);
        launcher = m_launcher;
    }
    return launcher(arguments);
}

void LinuxHost::OpenURL(const std::string& url)
{
    if (!IsOpenableURL(url)) {
        LogWarn("CocoaOSXHost: Refusing to open invalid URL \"%s\"", url);
        return;
    }
    // The handler does the opening here and no program is started. Without a live handler the URL
    // is dropped silently.
    if (auto handler = QVCoreEngineURLHandler::urlHandler())
        handler->openURL(url);
}

std::unique_ptr<MediaPlayer> LinuxHost::CreateMediaPlayer(MediaPlayer::Type type)
{
    // The hook numbers its player types differently: 0 becomes 1, 1 becomes 2, 2 becomes 0, 3
    // stays 3, and any other type is passed as 4.
    int platformType = 4;
    switch (type) {
    case 0:
        platformType = 1;
        break;
    case 1:
        platformType = 2;
        break;
    case 2:
        platformType = 0;
        break;
    case 3:
        platformType = 3;
        break;
    default:
        break;
    }
    std::shared_ptr<QVPlatformMediaPlayer> player;
    if (auto factory = QVCoreEngineMediaPlayer::mediaPlayerFactory())
        player = factory->createMediaPlayerWithType(platformType);
    // Without a factory the wrapper is still returned, around a null player, so callers get an
    // object whose calls do nothing.
    return std::make_unique<MediaPlayerImpl>(type, std::move(player));
}

} // namespace kevra
