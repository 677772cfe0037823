#pragma once

#include "backend.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::browser {

// "scheme://host[:port]" in lower case without a default port, as pages report their
// origin; empty for URLs without a host (data:, about:, malformed text).
std::string originOf(std::string_view url);
std::string schemeOf(std::string_view url);
std::string hostOf(std::string_view url);
// The URL without its fragment.
std::string withoutFragment(std::string_view url);

struct CrossOriginEntry {
    std::string sourceOrigin;
    std::string targetProtocol;
    std::string targetDomain;
    bool allowSubdomains = false;
    bool operator==(const CrossOriginEntry&) const = default;
};

// The pages' cross-origin allow-list: process-wide, read on the IO sequence.
class CrossOriginAllowList final {
public:
    // False for a malformed entry or a target protocol other than https.
    bool add(const std::string& sourceOrigin, const std::string& targetProtocol, const std::string& targetDomain,
        bool allowSubdomains);
    void clear();
    bool allows(const std::string& sourceOrigin, std::string_view targetUrl) const;
    std::vector<CrossOriginEntry> entries() const;

private:
    mutable std::mutex m_lock;
    std::vector<CrossOriginEntry> m_entries;
};

CrossOriginAllowList& crossOriginAllowList();

const std::string* findHeader(const Headers& headers, std::string_view name);
void setHeader(Headers& headers, std::string_view name, std::string value);

// A CORS preflight: OPTIONS with an Access-Control-Request-Method.
bool isPreflight(const std::string& method, const Headers& requestHeaders);
// The answer to a preflight the allow-list admits: the asked method and headers allowed.
Headers preflightAnswerHeaders(const std::string& origin, const Headers& requestHeaders);
// Adds what lets `origin` read the answer (headers the handler set itself stay).
void addCorsHeaders(Headers& answerHeaders, const std::string& origin);

} // namespace platform::browser
