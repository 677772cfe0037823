#include <platform/foundation/url.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/percent_encoding.h>

#include <algorithm>

namespace platform::foundation {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '%'; }

// What a path segment keeps when a component is appended: pchar without "%".
const AsciiSet& segmentSet()
{
    static const AsciiSet set = AsciiSet::unreserved().united(AsciiSet::of("!$&'()*+,;=:@"));
    return set;
}

Error invalid(std::string_view text, const char* reason)
{
    return Error(kURLErrorDomain, kURLErrorInvalid,
        { { kInputErrorKey, std::string(text) }, { platform::base::kLocalizedFailureReasonKey, std::string(reason) } });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in == "/.." ? std::string("/") : in.replace(0, 4, "/");
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            size_t start = in[0] == '/' ? 1 : 0;
            size_t end = in.find('/', start);
            if (end == std::string::npos)
                end = in.size();
            out += in.substr(0, end);
            in.erase(0, end);
        }
    }
    return out;
}

} // namespace

struct URLParser {
    static Expected<URL> parse(std::string_view text)
    {
        if (text.empty())
            return invalid(text, "empty");
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '%') {
                if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                    return Error(kURLErrorDomain, kURLErrorBadPercentEscape,
                        { { kInputErrorKey, std::string(text) }, { kOffsetErrorKey, static_cast<std::int64_t>(i) } });
                continue;
            }
            if (!isUnreserved(c) && !isSubDelim(c) && std::string_view(":/?#[]@").find(c) == std::string_view::npos)
                return invalid(text, "character outside the URL alphabet");
        }

        URL url;
        std::string_view rest = text;
        if (auto hash = rest.find('#'); hash != std::string_view::npos) {
            url.m_fragment = std::string(rest.substr(hash + 1));
            rest = rest.substr(0, hash);
            if (!validQueryOrFragment(*url.m_fragment))
                return invalid(text, "bad fragment");
        }
        if (auto question = rest.find('?'); question != std::string_view::npos) {
            url.m_query = std::string(rest.substr(question + 1));
            rest = rest.substr(0, question);
            if (!validQueryOrFragment(*url.m_query))
                return invalid(text, "bad query");
        }
        if (auto colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
            auto scheme = rest.substr(0, colon);
            if (scheme.empty() || !isAlpha(scheme[0])
                || !std::all_of(scheme.begin(), scheme.end(), [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
                return invalid(text, "bad scheme");
            url.m_scheme = std::string(scheme);
            rest = rest.substr(colon + 1);
        }
        if (rest.rfind("//", 0) == 0) {
            rest = rest.substr(2);
            auto slash = rest.find('/');
            auto authority = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            url.m_hasAuthority = true;
            if (!parseAuthority(authority, url))
                return invalid(text, "bad authority");
        }
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return isPathChar(c) || c == '/'; }))
            return invalid(text, "bad path");
        url.m_path = std::string(rest);
        url.recompose();
        return url;
    }

    static bool validQueryOrFragment(std::string_view part)
    {
        return std::all_of(part.begin(), part.end(), [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
    }

    static bool parseAuthority(std::string_view authority, URL& url)
    {
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userInfo = authority.substr(0, at);
            if (!std::all_of(userInfo.begin(), userInfo.end(), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%'; }))
                return false;
            url.m_userInfo = std::string(userInfo);
            authority = authority.substr(at + 1);
        }
        std::string_view hostPort = authority;
        std::string_view host;
        std::optional<std::string_view> port;
        if (!hostPort.empty() && hostPort[0] == '[') {
            auto close = hostPort.find(']');
            if (close == std::string_view::npos)
                return false;
            host = hostPort.substr(0, close + 1);
            auto inside = host.substr(1, host.size() - 2);
            if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) { return isHex(c) || c == ':' || c == '.'; }))
                return false;
            auto after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    return false;
                port = after.substr(1);
            }
        } else {
            auto colon = hostPort.rfind(':');
            host = hostPort.substr(0, colon);
            if (colon != std::string_view::npos)
                port = hostPort.substr(colon + 1);
            if (!std::all_of(host.begin(), host.end(), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; }))
                return false;
        }
        if (port) {
            if (!std::all_of(port->begin(), port->end(), isDigit) || port->size() > 5)
                return false;
            if (!port->empty() && std::stoi(std::string(*port)) > 65535)
                return false;
            url.m_port = std::string(*port);
        }
        url.m_host = std::string(host);
        return true;
    }
};

void URL::recompose()
{
    // A path that would read back as something else gets a harmless prefix (as resolution
    // can leave "//x" without an authority, or "a:b" without a scheme).
    if (!m_hasAuthority && m_path.rfind("//", 0) == 0)
        m_path.insert(0, "/.");
    if (!m_scheme && !m_hasAuthority) {
        auto firstSegment = m_path.substr(0, m_path.find('/'));
        if (firstSegment.find(':') != std::string::npos)
            m_path.insert(0, "./");
    }
    m_text.clear();
    if (m_scheme)
        m_text += *m_scheme + ":";
    if (m_hasAuthority) {
        m_text += "//";
        if (m_userInfo)
            m_text += *m_userInfo + "@";
        m_text += m_host;
        if (m_port)
            m_text += ":" + *m_port;
    }
    m_text += m_path;
    if (m_query)
        m_text += "?" + *m_query;
    if (m_fragment)
        m_text += "#" + *m_fragment;
}

Expected<URL> URL::parse(std::string_view text)
{
    return URLParser::parse(text);
}

Expected<URL> URL::parse(std::string_view text, const URL& base)
{
    auto reference = URLParser::parse(text);
    if (!reference)
        return reference.error();
    const URL& r = *reference;
    URL t;
    if (r.m_scheme) {
        t = r;
        t.m_path = removeDotSegments(r.m_path);
    } else {
        if (r.m_hasAuthority) {
            t = r;
            t.m_path = removeDotSegments(r.m_path);
        } else {
            t.m_hasAuthority = base.m_hasAuthority;
            t.m_userInfo = base.m_userInfo;
            t.m_host = base.m_host;
            t.m_port = base.m_port;
            if (r.m_path.empty()) {
                t.m_path = base.m_path;
                t.m_query = r.m_query ? r.m_query : base.m_query;
            } else {
                if (r.m_path[0] == '/') {
                    t.m_path = removeDotSegments(r.m_path);
                } else {
                    std::string merged;
                    if (base.m_hasAuthority && base.m_path.empty()) {
                        merged = "/" + r.m_path;
                    } else {
                        auto slash = base.m_path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.m_path.substr(0, slash + 1)) + r.m_path;
                    }
                    t.m_path = removeDotSegments(merged);
                }
                t.m_query = r.m_query;
            }
        }
        t.m_scheme = base.m_scheme;
    }
    t.m_fragment = r.m_fragment;
    t.recompose();
    return t;
}

URL URL::fileURL(const std::filesystem::path& path, bool isDirectory)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    std::string text = (ec ? path : absolute).generic_string();
    if (text.empty() || text[0] != '/')
        text = "/" + text;
    if (isDirectory && text.back() != '/')
        text += '/';
    URL url;
    url.m_scheme = "file";
    url.m_hasAuthority = true;
    url.m_path = percentEncode(text, segmentSet().united(AsciiSet::of("/")));
    url.recompose();
    return url;
}

std::string URL::queryFromPairs(std::vector<std::pair<std::string, std::string>> pairs)
{
    std::sort(pairs.begin(), pairs.end());
    std::string query;
    for (auto& [key, value] : pairs) {
        if (!query.empty())
            query += '&';
        query += percentEncode(key, AsciiSet::unreserved()) + "=" + percentEncode(value, AsciiSet::unreserved());
    }
    return query;
}

// Components were checked when parsed, so decoding cannot meet a bad escape here.
static std::string decoded(std::string_view text)
{
    return percentDecodeBytes(text).valueOr(std::string(text));
}

std::optional<std::string> URL::user() const
{
    if (!m_userInfo)
        return std::nullopt;
    return decoded(m_userInfo->substr(0, m_userInfo->find(':')));
}

std::optional<std::string> URL::password() const
{
    if (!m_userInfo)
        return std::nullopt;
    auto colon = m_userInfo->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return decoded(m_userInfo->substr(colon + 1));
}

std::optional<std::string> URL::host() const
{
    if (!m_hasAuthority)
        return std::nullopt;
    if (m_host.size() >= 2 && m_host.front() == '[')
        return m_host.substr(1, m_host.size() - 2);
    return decoded(m_host);
}

std::optional<int> URL::port() const
{
    if (!m_port || m_port->empty())
        return std::nullopt;
    return std::stoi(*m_port);
}

std::string URL::path() const
{
    std::string p = decoded(m_path);
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool URL::isFileURL() const
{
    return m_scheme && equalsIgnoringCase(*m_scheme, "file");
}

std::optional<std::filesystem::path> URL::filePath() const
{
    if (!isFileURL())
        return std::nullopt;
    return std::filesystem::path(path());
}

std::vector<std::string> URL::pathComponents() const
{
    std::vector<std::string> components;
    std::string p = path();
    if (p.empty())
        return components;
    size_t start = 0;
    if (p[0] == '/') {
        components.push_back("/");
        start = 1;
    }
    while (start < p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        if (end > start)
            components.push_back(p.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const
{
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const
{
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

URL URL::withPath(std::string percentEncodedPath) const
{
    URL copy = *this;
    copy.m_path = std::move(percentEncodedPath);
    copy.recompose();
    return copy;
}

URL URL::withQuery(std::optional<std::string> percentEncodedQuery) const
{
    URL copy = *this;
    copy.m_query = std::move(percentEncodedQuery);
    copy.recompose();
    return copy;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const
{
    std::string p = m_path;
    if (p.empty() ? m_hasAuthority : p.back() != '/')
        p += '/';
    std::string_view c = component;
    while (!c.empty() && c.front() == '/' && !p.empty() && p.back() == '/')
        c.remove_prefix(1);
    p += percentEncode(c, segmentSet().united(AsciiSet::of("/")));
    if (isDirectory && (p.empty() || p.back() != '/'))
        p += '/';
    return withPath(std::move(p));
}

URL URL::deletingLastPathComponent() const
{
    std::string p = m_path;
    if (p.empty() || p == "/")
        return *this;
    if (p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    p = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
    return withPath(std::move(p));
}

URL URL::appendingPathExtension(std::string_view extension) const
{
    std::string p = m_path;
    bool directory = !p.empty() && p.back() == '/';
    if (directory)
        p.pop_back();
    if (p.empty() || p.back() == '/')
        return *this;
    p += "." + percentEncode(extension, segmentSet());
    if (directory)
        p += '/';
    return withPath(std::move(p));
}

URL URL::deletingPathExtension() const
{
    std::string p = m_path;
    bool directory = !p.empty() && p.back() == '/';
    if (directory)
        p.pop_back();
    auto slash = p.rfind('/');
    auto dot = p.rfind('.');
    size_t segmentStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= segmentStart)
        return *this;
    p.erase(dot);
    if (directory)
        p += '/';
    return withPath(std::move(p));
}

} // namespace platform::foundation
