/*
 * Answers the requests of the editor's page from local sources, and lets them out to the network
 * only for listed hosts. A request is tried in a fixed order: fonts, stored media, then the rule
 * that the resource map gives for its URL, and last the pass-through. A rule starting with "#"
 * names generated script, one starting with "@" names a service, and any other names a file of the
 * package. The constructor compiles the map's patterns with the host settings filled in, and
 * lookups of rules and package files are then cached behind locks. Every path ends in a signal of
 * an answer, which is a response head with its body.
 */
#include <app/editor/host/canvas_resource_context.h>
#include <app/editor/host/rest_service.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/user_defaults.h>

#include <json/reader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>

namespace pf = platform::foundation;
using platform::base::LogLevel;
using platform::base::logMessage;
using platform::reactive::Signal;

namespace {

// The methods in the order of their numbers; every page call looks its method up here.
constexpr std::array<std::string_view, 6> kVerbs { "GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS" };

// An empty suffix matches nothing; otherwise a domain setting left empty would match every host.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return !suffix.empty() && text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A dot in a host would match any character in a regular expression, so "kevra.com" becomes
// "kevra\.com". Other characters are copied as they are.
std::string escapedForPattern(const std::string& host)
{
    std::string out;
    for (char c : host) {
        if (c == '.')
            out += '\\';
        out += c;
    }
    return out;
}

// "{WEB}" and its kind filled with the host settings.
std::string withHostTokens(std::string pattern, const std::map<std::string, std::string>& tokens)
{
    for (const auto& [token, host] : tokens) {
        const std::string key = "{" + token + "}";
        for (auto at = pattern.find(key); at != std::string::npos; at = pattern.find(key, at + 1)) {
            auto value = escapedForPattern(host);
            pattern.replace(at, key.size(), value);
            // Steps to the last inserted character, so that the search goes on behind the value
            // and never inside it. With "{WEB}" at 0 and "kevra\.com", 10 characters long, at
            // becomes 9 and the search resumes at 10. For an empty value the subtraction and the
            // later + 1 cancel out, even at 0.
            at += value.size() - 1;
        }
    }
    return pattern;
}

// Service answers are named as one file of no known kind.
const URL& dummyDataURL()
{
    static const URL url = *URL::parse("file:///dummy.dat");
    return url;
}

// The Range step; a whole answer keeps the bytes it is given instead of copying them.
QVHTTPAnswer rangedAnswer(const URL& url, const std::map<std::string, std::string>& headers, std::string data, const std::string* contentType = nullptr)
{
    // Only a range that the utility accepts for this size takes the partial path; otherwise the
    // whole body goes out with status 200.
    if (QVHTTPRequestUtils::partialResponseRangeFromHeadersFullSize(headers, data.size()))
        return QVHTTPRequestUtils::partialResponseForURLHeadersData(url, headers, data);
    platform::net::HTTPResponse response;
    response.url = url.absoluteString();
    response.statusCode = 200;
    // The fields are new: nothing to replace.
    response.headerFields.add("Accept-Ranges", "bytes");
    response.headerFields.add("Content-Type", contentType ? *contentType : QVHTTPRequestUtils::mimeTypeForFileName(url.lastPathComponent()));
    // The length must be taken before data is moved into the answer on the next line.
    response.headerFields.add("Content-Length", std::to_string(data.size()));
    return { std::move(response), std::move(data) };
}

// The type every whole service answer is given, looked up once: each page call comes here.
const std::string& dummyDataType()
{
    static const std::string type = QVHTTPRequestUtils::mimeTypeForFileName(dummyDataURL().lastPathComponent());
    return type;
}

// A service rule ("@name/path?query") in its parts, viewing the rule's text.
struct ServiceTarget {
    // These views point into the rule's text, so the rule must outlive the target. The default
    // path "/" is a literal and has no such limit.
    std::string_view name, path, query;
    bool hasQuery = false;
};

// "@notes/list?limit=5" gives the name "notes", the path "/list" and the query "limit=5"; "@notes"
// alone gets the path "/". The rule must not be empty, since its first character is skipped
// unchecked. A "?" is looked for only in the path, not in the name.
ServiceTarget serviceTargetOfRule(std::string_view rule)
{
    ServiceTarget target;
    auto rest = rule.substr(1);
    auto slash = rest.find('/');
    target.name = rest.substr(0, slash);
    target.path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    if (auto query = target.path.find('?'); query != std::string_view::npos) {
        target.query = target.path.substr(query + 1);
        target.path = target.path.substr(0, query);
        target.hasQuery = true;
    }
    return target;
}

// One page call to a service, kept for its answer and the error log. The URL is kept as its
// text, all the answer and the log need of it.
// The rule is the one the router keeps for the URL, shared.
struct ServiceCall {
    std::string url;
    unsigned method;
    std::shared_ptr<const std::string> rule;
    std::map<std::string, std::string> headers;
    std::weak_ptr<bool> alive;
    std::string description() const
    {
        // Taken apart again here, not stored, because the parts are needed only when an error is
        // logged.
        auto target = serviceTargetOfRule(*rule);
        auto verb = method < kVerbs.size() ? std::string(kVerbs[method]) : std::string();
        return "{method: " + verb + ", url: " + url + ", rule: " + *rule + ", serviceName: " + std::string(target.name)
            + ", path: " + std::string(target.path) + "}";
    }
};

QVHTTPAnswer statusAnswer(std::string url, long status)
{
    platform::net::HTTPResponse response;
    response.url = std::move(url);
    response.statusCode = status;
    response.headerFields.set("Content-Length", "0");
    return { std::move(response), std::string() };
}

// Header names are ASCII: compared here without a locale call per character, since every
// service answer compares its fields with the head's.
bool sameHeaderName(std::string_view a, std::string_view b)
{
    // Names of different lengths can't match, and identical spelling is the common case, so most
    // comparisons end before any folding.
    if (a.size() != b.size())
        return false;
    if (a == b)
        return true;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// Whether a field of that name is written over by the service's own fields.
bool replacedByService(const std::string& name, const std::optional<QVRESTStringDictionary>& fields)
{
    if (fields)
        for (const auto& field : *fields)
            if (sameHeaderName(field.first, name))
                return true;
    return false;
}

// The page's answer to a service response: its own status reaches the page; only a
// success takes a range. The service's headers are written over the Range step's.
QVHTTPAnswer answerForServiceResponse(const ServiceCall& call, const QVRESTResponse& response)
{
    // Every page call to a service ends here: the fixed names are made once.
    static const std::string acceptRanges = "Accept-Ranges", bytes = "bytes", contentType = "Content-Type", contentLength = "Content-Length",
                             octetStream = "application/octet-stream", range = "Range";
    // Any 2xx counts as success; only then does a Range header of the page matter, and an error
    // body is always sent whole.
    bool success = response.statusCode() >= 200 && response.statusCode() < 300;
    const auto& own = response.headers();
    QVHTTPAnswer answer;
    if (success && call.headers.count(range)) {
        answer = rangedAnswer(dummyDataURL(), call.headers, response.data(), &dummyDataType());
        if (own)
            for (const auto& [field, value] : *own)
                answer.first->headerFields.set(field, value);
    } else {
        // A whole answer, as the Range step would make it with the service's fields then set
        // over it one by one, built as one list: the step's fields that no service field
        // replaces, then the service's own, of several of one name only the last.
        std::vector<std::pair<std::string, std::string>> fields;
        // Room for the step's three fields at most, plus all of the service's.
        fields.reserve(3 + (own ? own->size() : 0));
        auto put = [&](const std::string& name, const std::string& value) {
            // A field that the service also sends is left out here, so the service's value is the
            // only one in the list.
            if (!replacedByService(name, own))
                fields.emplace_back(name, value);
        };
        if (success) {
            put(acceptRanges, bytes);
            put(contentType, dummyDataType());
        } else {
            // The body of a failure gets no Accept-Ranges, and a neutral type unless the service
            // names one.
            put(contentType, octetStream);
        }
        put(contentLength, std::to_string(response.data().size()));
        if (own)
            for (auto field = own->begin(); field != own->end(); ++field) {
                // The dictionary can hold names that differ only in case, such as "Content-Type"
                // and "content-type". An entry is dropped when a later one has the same name,
                // which leaves what setting them one after another would.
                bool later = std::any_of(std::next(field), own->end(),
                    [&](const auto& other) { return sameHeaderName(other.first, field->first); });
                if (!later)
                    fields.emplace_back(field->first, field->second);
            }
        answer.first.emplace();
        answer.first->statusCode = success ? 200 : response.statusCode();
        answer.first->headerFields = platform::net::HeaderFields::fromFields(std::move(fields));
        answer.second = response.data();
    }
    auto& head = *answer.first;
    // The range step named the answer after the dummy file; the page must see the address it asked
    // for.
    head.url = call.url;
    // Restores a success status other than 200, for example 201, on a whole answer. A status that
    // the range step chose, such as 206, is not 200 and so is kept.
    if (success && head.statusCode == 200 && response.statusCode() != 200)
        head.statusCode = response.statusCode();
    return answer;
}

// Passes a service's answer on to the page as its answer. It sits in the service signal's own
// chain, the way an operator does, since every page call to a service comes through here: the
// service serialises its calls and ends once, so no gate or callbacks of its own are needed.
class ServiceAnswerObserver final : public platform::reactive::Observer<QVRESTResponse> {
public:
    ServiceAnswerObserver(platform::reactive::ObserverPtr<QVHTTPAnswer> page, std::shared_ptr<const ServiceCall> call)
        : m_page(std::move(page))
        , m_call(std::move(call))
    {
    }
    void next(const QVRESTResponse& response) override
    {
        // Set before the check for the router, so that it records what the service did and not
        // what the page received.
        m_answered = true;
        // Cut off once the router has gone.
        if (m_call->alive.expired())
            return;
        // The answer is made for this page alone: handed over, its body is not copied again.
        m_page->nextHandedOver(answerForServiceResponse(*m_call, response));
    }
    void error(const Error& error) override
    {
        // The call's description is built only here, on failure, and ties the error to its rule
        // and service.
        logMessage(LogLevel::Error, error.description() + " " + m_call->description());
        m_page->error(error);
    }
    void completed() override
    {
        // A service that ends without an answer would leave the page waiting.
        if (!m_answered && !m_call->alive.expired())
            m_page->next(statusAnswer(m_call->url, 400));
        m_page->completed();
    }

private:
    platform::reactive::ObserverPtr<QVHTTPAnswer> m_page;
    std::shared_ptr<const ServiceCall> m_call;
    bool m_answered = false;
};

} // namespace

// Collects every host setting once, with built-in defaults. The token values keep a port because
// they go into URL patterns, while webHost and the pass-through list drop it because they are
// compared with a URL's host. A web host on "localhost:8080" gives the token "localhost:8080" and
// the webHost "localhost".
QVCanvasHosts QVCanvasHosts::fromDefaults(const pf::UserDefaults& defaults)
{
    auto setting = [&](const char* key, const char* fallback) {
        auto value = defaults.stringForKey(key);
        // An empty setting counts as unset, so it can't switch a host off.
        return value && !value->empty() ? *value : std::string(fallback);
    };
    QVCanvasHosts hosts;
    std::string webAuthority = "kevra.com";
    if (auto web = QVHost::namedHost("kevraComHost", defaults); web && web->url().host()) {
        hosts.webHost = *web->url().host();
        webAuthority = hosts.webHost + (web->url().port() ? ":" + std::to_string(*web->url().port()) : std::string());
    } else {
        hosts.webHost = webAuthority;
    }
    hosts.tokens = {
        { "WEB", webAuthority },
        { "CDN", setting("editorAssetCDNHost", "assets.kevra.com") },
        { "DELIVERY", setting("editorDistributionHost", "delivery.kevra.com") },
        { "UPLOAD", setting("editorUploadProxyHost", "upload.kevra.com") },
    };
    hosts.videoSiteDomain = setting("editorVideoSiteDomain", "youtube.com");
    hosts.videoDeliveryDomain = setting("editorVideoDeliveryDomain", "ytimg.com");
    hosts.errorReportingHost = setting("editorErrorReportingHost", "errors.kevra.com");
    hosts.infographicsHost = setting("editorInfographicsHost", "infographics.kevra.com");
    // A configured list replaces the derived one entirely: neither the token hosts nor the media
    // hosts are added to it.
    if (auto listed = defaults.stringArrayForKey("editorPassThroughHosts")) {
        hosts.passThroughHosts = *listed;
        return hosts;
    }
    // Hosts are compared without their ports.
    auto hostOf = [](const std::string& authority) {
        // The scheme is added only so that the text parses as a URL; "localhost:8080" comes back
        // as "localhost". Text that yields no host is kept as it stands.
        auto url = URL::parse("https://" + authority);
        return url && url->host() ? *url->host() : authority;
    };
    for (const auto& [token, authority] : hosts.tokens)
        hosts.passThroughHosts.push_back(hostOf(authority));
    auto media = QVMediaAddressSettings::fromDefaults(defaults);
    for (const auto* host : { &media.storageHost, &media.regionalStorageHost, &media.bucket1, &media.bucket2, &media.bucket3, &media.bucket4,
             &media.mediaDeliveryHost })
        hosts.passThroughHosts.push_back(hostOf(*host));
    return hosts;
}

QVHTTPAnswer qv_statusAnswer(const URL& url, long status)
{
    return statusAnswer(url.absoluteString(), status);
}

QVCanvasResourceContext::QVCanvasResourceContext(std::filesystem::path resourceBundle, std::shared_ptr<QVFontSourceProtocol> fontManager,
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils, std::shared_ptr<QVMediaStorageUtilsProtocol> mediaStorageUtils,
    pf::PropertyDictionary environment, RESTServices restServices, QVCanvasHosts hosts)
    : m_resourceBundle(std::move(resourceBundle))
    , m_fontManager(std::move(fontManager))
    , m_httpRequestUtils(std::move(httpRequestUtils))
    , m_mediaStorageUtils(std::move(mediaStorageUtils))
    , m_environment(std::move(environment))
    , m_restServices(std::move(restServices))
    , m_hosts(std::move(hosts))
{
    KEVRA_ASSERT(!m_resourceBundle.empty(), "aBundle");
    KEVRA_ASSERT(m_fontManager, "aFontManager");
    KEVRA_ASSERT(m_httpRequestUtils, "aHTTPRequestUtils");
    KEVRA_ASSERT(m_mediaStorageUtils, "aMediaStorageUtils");
    auto map = pf::readPropertyListDictionary(m_resourceBundle / "ResourceMap.plist");
    // Points into map, which therefore has to stay alive until the loop below has finished.
    const pf::PropertyArray* rulesets = nullptr;
    if (map)
        if (auto found = map->find("Rulesets"); found != map->end())
            rulesets = found->second.array();
    KEVRA_ASSERT(rulesets && !rulesets->empty(), "ResourceMap.plist is missing or empty");
    // The order of the rulesets is kept, because the search takes the first match. An entry that
    // isn't a dictionary becomes an empty ruleset that matches nothing.
    for (const auto& ruleset : *rulesets) {
        std::vector<Pattern> patterns;
        if (const auto* pairs = ruleset.dictionary())
            for (const auto& [pattern, rule] : *pairs) {
                if (!rule.string())
                    continue;
                // The tokens are filled in before compiling, so that both the regex and its
                // required text hold the real hosts.
                auto text = withHostTokens(pattern, m_hosts.tokens);
                auto regex = pf::Regex::compile(text);
                // A pattern that does not compile never matches.
                patterns.push_back({ regex ? std::optional<pf::Regex>(*regex) : std::nullopt, *rule.string(), qv_requiredTextOfPattern(text) });
            }
        m_rulesets.push_back(std::move(patterns));
    }
}

// False leaves the request to the browser's own loading; true sends it through the answering
// method below. The video sites are matched by the end of their host, the error reporting and
// infographics hosts by the whole name.
bool QVCanvasResourceContext::cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient&, const std::optional<URL>& url)
{
    // A request without a URL is claimed as well, and the answering method turns it into an error.
    if (!url)
        return true;
    auto host = url->host().value_or("");
    if (endsWith(host, m_hosts.videoSiteDomain) || endsWith(host, m_hosts.videoDeliveryDomain))
        return false;
    // Blob data exists only inside the browser, so nothing here could answer for it.
    if (url->scheme() == "blob")
        return false;
    if ((!m_hosts.errorReportingHost.empty() && host == m_hosts.errorReportingHost)
        || (!m_hosts.infographicsHost.empty() && host == m_hosts.infographicsHost))
        return false;
    // Just this one path of the web host is left to the browser; its other paths are still
    // answered here.
    if (!m_hosts.webHost.empty() && host == m_hosts.webHost && url->path() == "/api/v2/livekevra/authenticate")
        return false;
    return true;
}

std::optional<std::string> QVCanvasResourceContext::ruleForRemoteURL(const URL& url) const
{
    auto rule = resolvedRuleForURL(url);
    return rule ? std::optional<std::string>(*rule) : std::nullopt;
}

// Finds the rule for a URL, or null, and remembers either result, so an address without a rule is
// not searched again. The rule is shared: clearing the cache doesn't affect callers that still
// hold one.
std::shared_ptr<const std::string> QVCanvasResourceContext::resolvedRuleForURL(const URL& url) const
{
    std::string_view text = url.absoluteString();
    if (text.rfind("//", 0) != 0)
        if (auto scheme = text.find("://"); scheme != std::string_view::npos)
            text.remove_prefix(scheme + 1);
    // A long URL (data, a long query) is searched each time rather than kept.
    if (text.size() > kResolvedRuleTextLimit)
        return searchRuleForText(text);
    {
        std::lock_guard guard(m_resolvedRulesLock);
        if (auto known = m_resolvedRules.find(text); known != m_resolvedRules.end())
            return known->second;
    }
    // Searched without the lock, so a slow match doesn't hold up other lookups. Two threads may
    // search for the same text at once; both find the same rule, and emplace keeps the entry that
    // came first.
    auto rule = searchRuleForText(text);
    std::lock_guard guard(m_resolvedRulesLock);
    // Every URL of a long session would stay otherwise (media ids, queries); starting over
    // now and then keeps the ones in use.
    if (m_resolvedRules.size() >= kResolvedRulesKept)
        m_resolvedRules.clear();
    m_resolvedRules.emplace(std::string(text), rule);
    return rule;
}

std::shared_ptr<const std::string> QVCanvasResourceContext::searchRuleForText(std::string_view text) const
{
    for (const auto& ruleset : m_rulesets)
        for (const auto& pattern : ruleset) {
            // The plain text search spares the regex: a URL lacking the text that the pattern
            // requires can't match. An empty literal means that nothing is known to be required,
            // so the regex has to decide.
            if (!pattern.regex || (!pattern.literal.empty() && text.find(pattern.literal) == std::string_view::npos))
                continue;
            auto match = pattern.regex->firstMatch(text);
            if (!match)
                continue;
            // The rule is a template. With "js/$1.js" and a first group of "core" it becomes
            // "js/core.js"; a group that took no part in the match is replaced by nothing.
            std::string rule = pattern.rule;
            for (std::size_t group = 1; group <= match->groupCount(); ++group) {
                const std::string reference = "$" + std::to_string(group);
                auto value = match->group(group).value_or("");
                // Resuming behind the inserted value keeps the loop finite even when that value
                // contains the reference itself.
                for (auto at = rule.find(reference); at != std::string::npos; at = rule.find(reference, at + value.size()))
                    rule.replace(at, reference.size(), value);
            }
            return std::make_shared<const std::string>(std::move(rule));
        }
    return nullptr;
}

platform::net::HTTPResponse QVCanvasResourceContext::okJSONResponse(const URL& url)
{
    platform::net::HTTPResponse response;
    response.url = url.absoluteString();
    response.statusCode = 200;
    // The generated bodies are script that the page runs, not JSON data, hence this type.
    response.headerFields.set("Content-Type", "text/javascript");
    return response;
}

std::string QVCanvasResourceContext::i18nRightSidebar() const
{
    // The object is declared first and returned even when the strings can't be read, so page
    // script that uses sidebari18n finds an empty object and not an undefined name.
    std::string script = "var sidebari18n = {};\n";
    auto bundle = pf::Bundle::main();
    auto file = bundle ? bundle->pathForResource(pf::Bundle::kDefaultTable, "json") : std::nullopt;
    if (!file)
        return script;
    auto text = pf::readTextFile(*file);
    Json::Value strings;
    if (!text || !pf::readJSONText(*text, strings) || !strings.isObject())
        return script;
    for (const auto& key : strings.getMemberNames()) {
        std::string lower = key;
        // tolower is undefined for negative values, so the bytes are taken as unsigned char; a
        // plain char may be negative for non-ASCII text.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("rightsidebar") == std::string::npos)
            continue;
        // Keys and texts enter the script as JSON string literals, never as raw text.
        auto jsonKey = qv_dataWithJSONFragment(pf::PropertyValue(key)).value_or("\"\"");
        auto jsonText = qv_dataWithJSONFragment(pf::PropertyValue(qv_localizedStringForKey(*bundle, key, ""))).value_or("\"\"");
        script += "sidebari18n[" + jsonKey + "] = " + jsonText + ";\n";
    }
    return script;
}

std::optional<Signal<QVHTTPAnswer>> QVCanvasResourceContext::handleDynamicContentRequestForURL(const URL& url, const std::string& rule) const
{
    KEVRA_ASSERT(!rule.empty(), "rule.length > 0");
    std::string body;
    if (rule == "#environment")
        body = "var cefEnvironment = " + qv_toJSONString(m_environment);
    else if (rule == "#sidebari18n")
        body = i18nRightSidebar();
    else
        return std::nullopt;
    return Signal<QVHTTPAnswer>::just(QVHTTPAnswer { okJSONResponse(url), body });
}

std::optional<Signal<QVHTTPAnswer>> QVCanvasResourceContext::handleServiceRequestForURL(const URL& url, unsigned method,
    const QVRequestHeadersProvider& headersProvider, const QVRequestBodyProvider& bodyProvider, std::string rule) const
{
    return serviceAnswer(url, method, headersProvider, bodyProvider, std::make_shared<const std::string>(std::move(rule)));
}

// Asks the service at once but subscribes to its answer only when the page subscribes to the
// returned signal. It returns nothing when no service of that name is registered, and the caller
// then tries the pass-through.
std::optional<Signal<QVHTTPAnswer>> QVCanvasResourceContext::serviceAnswer(const URL& url, unsigned method,
    const QVRequestHeadersProvider& headersProvider, const QVRequestBodyProvider& bodyProvider, std::shared_ptr<const std::string> rule) const
{
    auto target = serviceTargetOfRule(*rule);
    std::string name(target.name), path(target.path);
    QVRESTStringDictionary parameters;
    if (target.hasQuery)
        parameters = qv_parameterDictionaryFromQuery(target.query);
    std::string scheme = url.scheme() ? *url.scheme() : std::string();
    scheme += "://";
    parameters.insert_or_assign("urlScheme", std::move(scheme));
    auto service = m_restServices.find(name);
    if (service == m_restServices.end() || !service->second) {
        logMessage(LogLevel::Error, name + " is unavailable - invoked as: " + url.absoluteString());
        return std::nullopt;
    }
    auto headers = headersProvider ? headersProvider() : std::map<std::string, std::string> {};
    auto body = bodyProvider ? bodyProvider().value_or(std::vector<QVRequestBodyPart> {}) : std::vector<QVRequestBodyPart> {};
    // This has to come before the next line, which moves the headers into the call record.
    auto signal = QVRESTService::restServiceHandleRequest(*service->second, method, path, parameters, headers, body);
    auto call = std::make_shared<const ServiceCall>(ServiceCall { url.absoluteString(), method, std::move(rule), std::move(headers), m_alive });
    return Signal<QVHTTPAnswer>::withProducer([signal = std::move(signal), call = std::move(call)](
                                                  const platform::reactive::ObserverPtr<QVHTTPAnswer>& page,
                                                  const platform::reactive::CompositeDisposable& lifetime) {
        // The observer owns the call record through a shared pointer, and the subscription is tied
        // to the page's lifetime: when the page cancels, the service's signal is released too.
        signal.subscribeWith(std::make_shared<ServiceAnswerObserver>(page, call), lifetime);
    });
}

std::optional<std::filesystem::path> QVCanvasResourceContext::packageFileForRule(const std::string& rule) const
{
    // Held for the whole check, so each rule is resolved once even when several requests arrive
    // together. A rule without a file is remembered as well.
    std::lock_guard guard(m_packageFilesLock);
    auto known = m_packageFiles.find(rule);
    if (known != m_packageFiles.end())
        return known->second;
    // A file of the package, never outside it; the package does not change while the
    // editor runs, so each rule is checked once.
    auto file = pf::pathUnderRoot(m_resourceBundle, rule);
    std::optional<std::filesystem::path> found;
    if (file)
        found = *file;
    m_packageFiles.emplace(rule, found);
    return found;
}

Signal<QVHTTPAnswer> QVCanvasResourceContext::answerWithFile(const URL& url, const std::filesystem::path& file,
    const QVRequestHeadersProvider& headersProvider)
{
    auto mapped = pf::MappedFile::open(file);
    if (!mapped) {
        // A file that is absent gives 404; one that exists but can't be opened gives 500.
        bool missing = !std::filesystem::exists(file);
        logMessage(LogLevel::Error, "Could not load resource. " + mapped.error().description() + " {cef_request_url: " + url.absoluteString()
                + ", resource_url: " + file.string() + "}");
        return Signal<QVHTTPAnswer>::just(qv_statusAnswer(url, missing ? 404 : 500));
    }
    // The bytes are copied out because the mapping ends with this function, while the answer lives
    // on in the signal.
    std::string data(reinterpret_cast<const char*>(mapped->data()), mapped->size());
    auto headers = headersProvider ? headersProvider() : std::map<std::string, std::string> {};
    // The content type follows the file's own name, not the requested address, which a rule may
    // have mapped to something quite different. The requested address is put back right after.
    auto answer = rangedAnswer(URL::fileURL(file), headers, std::move(data));
    answer.first->url = url.absoluteString();
    return Signal<QVHTTPAnswer>::just(std::move(answer));
}

Signal<QVHTTPAnswer> QVCanvasResourceContext::passThrough(unsigned method, const URL& url, const QVRequestHeadersProvider& headersProvider,
    const QVRequestBodyProvider& bodyProvider) const
{
    auto host = url.host().value_or("");
    const auto& allowed = m_hosts.passThroughHosts;
    // The host must equal a listed one exactly; a subdomain of a listed host is refused with 403
    // and the request isn't sent.
    if (std::find(allowed.begin(), allowed.end(), host) == allowed.end()) {
        logMessage(LogLevel::Warning, "editor: refused to pass a request through to " + host);
        return Signal<QVHTTPAnswer>::just(qv_statusAnswer(url, 403));
    }
    // The wrapper turns both a missing provider and a missing body into an empty list, so the
    // request code receives a list in either case.
    return m_httpRequestUtils->performHTTPRequest(method, url, std::nullopt, headersProvider,
        [bodyProvider] { return bodyProvider ? bodyProvider().value_or(std::vector<QVRequestBodyPart> {}) : std::vector<QVRequestBodyPart> {}; });
}

// The order of the checks decides who answers: a font or stored media wins over a rule for the
// same URL, and the network comes last.
Signal<QVHTTPAnswer> QVCanvasResourceContext::cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient&, const std::string& methodName,
    const std::optional<URL>& url, QVRequestHeadersProvider headersProvider, QVRequestBodyProvider bodyProvider)
{
    // An error and not a status answer, since a status answer needs a URL to carry.
    if (!url)
        return Signal<QVHTTPAnswer>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, std::string("(null)") } }));
    auto verb = std::find(kVerbs.begin(), kVerbs.end(), methodName);
    if (verb == kVerbs.end()) {
        logMessage(LogLevel::Warning, "unknown request method: " + methodName);
        return Signal<QVHTTPAnswer>::just(qv_statusAnswer(*url, 405));
    }
    // The position in kVerbs is the method's number, so "PUT" becomes 2; reordering that table
    // would change what the services receive.
    auto method = static_cast<unsigned>(verb - kVerbs.begin());

    if (m_fontManager->isFontURL(*url)) {
        // A font that cannot be had is drawn with the fallback face; when that fails too,
        // the page gets the error.
        auto fonts = m_fontManager;
        auto requestURL = *url;
        return fonts->urlForFontFileNamed(url->lastPathComponent())
            .catchError([fonts](const Error&) { return fonts->urlForFontFileNamed(kQVFontManagerFallbackFontFileName); })
            .take(1)
            .flatMap([requestURL, headersProvider](const std::filesystem::path& file) { return answerWithFile(requestURL, file, headersProvider); });
    }
    // All three conditions must hold. Media that is known but has no local file path falls through
    // to the rules.
    if (m_mediaStorageUtils->mediaExistsForURL(*url))
        if (auto stored = m_mediaStorageUtils->fileURLForMediaWithURL(*url))
            if (auto path = stored->filePath())
                return answerWithFile(*url, *path, headersProvider);

    // Generated and service rules that yield nothing leave the chain and reach the pass-through,
    // whereas a package rule without a file ends here with 404.
    auto rule = resolvedRuleForURL(*url);
    if (rule && !rule->empty() && rule->front() == '#') {
        if (auto generated = handleDynamicContentRequestForURL(*url, *rule))
            return std::move(*generated);
    } else if (rule && !rule->empty() && rule->front() == '@') {
        // The rule is given away here, which is fine even when no service takes it: the
        // pass-through works from the URL alone.
        if (auto served = serviceAnswer(*url, method, headersProvider, bodyProvider, std::move(rule)))
            return std::move(*served);
    } else if (rule) {
        auto file = packageFileForRule(*rule);
        if (!file) {
            logMessage(LogLevel::Error, "missing resource for rule: " + *rule);
            return Signal<QVHTTPAnswer>::just(qv_statusAnswer(*url, 404));
        }
        return answerWithFile(*url, *file, headersProvider);
    }
    return passThrough(method, *url, headersProvider, bodyProvider);
}
