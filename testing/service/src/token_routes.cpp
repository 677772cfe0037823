/*
 * Hands out upload and download tokens, each naming the URL and HTTP method the client should use
 * next. A canned answer comes first; then a URL set for the exact path, then the service's own
 * storage when that is switched on, then the general URL. The settings and the count of issued
 * tokens sit in one TokenDesk behind its lock.
 */
#include <testing/service/service_double.h>

#include <regex>

namespace testing::service {

void TokenDesk::setTokenURL(std::string url)
{
    std::lock_guard guard(m_lock);
    m_tokenURL = std::move(url);
}

void TokenDesk::setTokenURLForPath(std::string path, std::string url)
{
    std::lock_guard guard(m_lock);
    m_tokenURLsByPath[std::move(path)] = std::move(url);
}

void TokenDesk::setTokenMethod(std::string method)
{
    std::lock_guard guard(m_lock);
    m_method = std::move(method);
}

// From here on storage tokens point at the storage routes of the host that was asked. No method
// here switches it off again.
void TokenDesk::leadStorageTokensToOwnStorage()
{
    std::lock_guard guard(m_lock);
    m_ownStorage = true;
}

void TokenDesk::setAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

int TokenDesk::issued() const
{
    std::lock_guard guard(m_lock);
    return m_issued;
}

RouteTable tokenRoutes(std::shared_ptr<TokenDesk> desk)
{
    auto issue = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        // A canned answer issues no token, so issued() does not count it. It stays set for later
        // requests.
        if (desk->m_answer) {
            response.status = desk->m_answer->status;
            response.set_content(desk->m_answer->body, desk->m_answer->contentType);
            return;
        }
        int number = ++desk->m_issued;
        const std::string host = "https://" + request.get_header_value("Host");
        // Without a set URL, the token points back at the address the client itself used in its
        // Host header.
        std::string url = desk->m_tokenURL.empty() ? host + "/logs/upload" : desk->m_tokenURL;
        std::string method = desk->m_method;
        // Compiled once and kept for later requests. regex_match has to cover the whole path, so
        // "write/preview" is not taken for "write".
        static const std::regex storage(R"(/api/v3/presentation/token/storage/([^/]+)/(read|write|write/preview)/)");
        std::smatch parts;
        // A URL set for this path wins over the own storage, and keeps the general method.
        if (auto named = desk->m_tokenURLsByPath.find(request.path); named != desk->m_tokenURLsByPath.end()) {
            url = named->second;
        } else if (desk->m_ownStorage && std::regex_match(request.path, parts, storage)) {
            const bool preview = parts[2] == "write/preview";
            // For ".../storage/abc/write/preview/" this gives "/storage/abc/preview" with POST;
            // for "read" it gives "/storage/abc/xml" with GET.
            url = host + "/storage/" + parts[1].str() + (preview ? "/preview" : "/xml");
            method = parts[2] == "read" ? "GET" : "POST";
        }
        response.set_content("{\"url\":\"" + url + "\",\"method\":\"" + method + "\",\"header\":\"Bearer token-"
                + std::to_string(number) + "\",\"name\":\"" + request.path + "\",\"status_code\":200}",
            "application/json");
    };
    return {
        { "GET", R"(/api/token/.+)", issue },
        { "GET", R"(/api/v3/presentation/token/storage/[^/]+/(read|write|write/preview)/)", issue },
        { "GET", R"(/backend/(upload/token|conversion/urlconv)/desktop/)", issue },
        { "GET", R"(/api/v1/token/[^/]+/meeting/token/)", issue },
    };
}

} // namespace testing::service
