/*
 * Parses, resolves, reads and edits URLs, each held as one text with flags and offsets into it.
 * URLParser checks a text and records where its parts lie without rewriting it, and the view
 * methods later cut the parts out of that text. Resolution and the editing methods copy the parts
 * into URLParts, change some of them and call compose, which builds a fresh text with fresh
 * offsets, so the URL they started from stays as it was. The flags tell an absent part from an
 * empty one, so accessors of optional parts test them before they use a view.
 */
#include <platform/foundation/url.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/percent_encoding.h>

#include <algorithm>

namespace platform::foundation {

namespace {

// These tests compare ASCII characters directly, so the locale plays no part and a byte above 127
// fails all of them. URLs with raw non-ASCII text are therefore rejected when parsed.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
// A "%" passes here without a look at what follows it. That relies on URLParser::parse having
// checked each escape of the whole text before it tests the single parts.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '%'; }

// What a path segment keeps when a component is appended: pchar without "%".
const AsciiSet& segmentSet()
{
    // Built once, on the first call. Since "%" is not in the set, text encoded with it counts as
    // plain text: "50%" becomes "50%25", and an escape already present is escaped again.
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
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    // Moves segments from the front of `in` to `out`, where ".." can take them back. For
    // "/a/b/../c/." out grows to "/a/b", falls back to "/a", grows to "/a/c" and ends as "/a/c/",
    // since a final dot segment leaves its slash.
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
            // Takes back the last segment in out together with its slash. When out is empty there
            // is nothing to take back, so "/../x" ends as "/x" rather than climbing above the
            // root.
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search for the segment's end starts after a leading slash, so that slash travels
            // with its segment: "/b/c" gives up "/b" and leaves "/c". At least one character is
            // moved each time, which lets the loop end, and empty segments as in "a//b" survive.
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

// The parts as texts of their own, for resolution and the edits that make a new URL.
struct URLParts {
    // The optional members keep "absent" apart from "empty": "a?" has an empty query and "a" has
    // none, and compose writes the "?" for the first alone. The host needs no optional because
    // hasAuthority answers that question for it.
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    std::optional<std::string> userInfo;
    std::string host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    URLParts() = default;
    // Copies the parts in their escaped form, so composing them again neither adds nor loses
    // escapes. Each optional view is read only after its flag is tested, since its bounds mean
    // nothing without the part.
    explicit URLParts(const URL& url)
        : hasAuthority(url.hasAuthority())
        , host(url.hostView())
        , path(url.pathView())
    {
        if (url.m_flags & URL::kScheme)
            scheme = std::string(url.schemeView());
        if (url.m_flags & URL::kUserInfo)
            userInfo = std::string(url.userInfoView());
        if (url.m_flags & URL::kPort)
            port = std::string(url.portView());
        if (url.m_flags & URL::kQuery)
            query = std::string(url.queryView());
        if (url.m_flags & URL::kFragment)
            fragment = std::string(url.fragmentView());
    }

    // Joins the parts in URL order and notes the offsets as the text grows, so the order of the
    // appends must match the order in which the offsets are taken. The parts are written as they
    // stand, with no check or encoding here, so callers must supply escaped text. It may change
    // the path, hence the call on an rvalue.
    URL compose() &&
    {
        // A path that would read back as something else gets a harmless prefix (as resolution
        // can leave "//x" without an authority, or "a:b" without a scheme).
        if (!hasAuthority && path.rfind("//", 0) == 0)
            path.insert(0, "/.");
        // Without a scheme or authority in front, a colon in the first segment would be parsed as
        // the end of a scheme. "a:b" therefore becomes "./a:b", while "x/a:b" can stay because a
        // slash comes before the colon.
        if (!scheme && !hasAuthority) {
            auto firstSegment = std::string_view(path).substr(0, path.find('/'));
            if (firstSegment.find(':') != std::string_view::npos)
                path.insert(0, "./");
        }
        URL url;
        std::string& text = url.m_text;
        // Counts each part with its delimiter, so that the appends below need not reallocate.
        text.reserve((scheme ? scheme->size() + 1 : 0) + (hasAuthority ? 2 + host.size() : 0) + (userInfo ? userInfo->size() + 1 : 0)
            + (port ? port->size() + 1 : 0) + path.size() + (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0));
        auto here = [&text] { return static_cast<std::uint32_t>(text.size()); };
        if (scheme) {
            url.m_flags |= URL::kScheme;
            text += *scheme;
            text += ':';
        }
        if (hasAuthority) {
            url.m_flags |= URL::kAuthority;
            text += "//";
            if (userInfo) {
                url.m_flags |= URL::kUserInfo;
                text += *userInfo;
                text += '@';
            }
        }
        // Taken after the "@", so the host starts past any user info. Without an authority the
        // host's start and end fall on the same offset, which gives an empty host view.
        url.m_hostStart = here();
        if (hasAuthority)
            text += host;
        url.m_hostEnd = here();
        if (hasAuthority && port) {
            url.m_flags |= URL::kPort;
            text += ':';
            text += *port;
        }
        url.m_pathStart = here();
        text += path;
        url.m_pathEnd = here();
        if (query) {
            url.m_flags |= URL::kQuery;
            text += '?';
            text += *query;
        }
        // Without a query this equals m_pathEnd, the same convention that URLParser::parse
        // follows.
        url.m_queryEnd = here();
        if (fragment) {
            url.m_flags |= URL::kFragment;
            text += '#';
            text += *fragment;
        }
        return url;
    }
};

struct URLParser {
    // The parts are found where they lie in the text, which a parsed URL keeps as it is.
    static Expected<URL> parse(std::string_view text)
    {
        if (text.empty())
            return invalid(text, "empty");
        // One pass over the whole text checks the alphabet and the escapes before anything is
        // split. The later tests can then accept "%" on sight, and a bad escape is reported with
        // its offset in the full input.
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '%') {
                // Both digits must exist: in "%4" the index i + 2 equals the size, so the escape
                // is refused before text[i + 2] is read.
                if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                    return Error(kURLErrorDomain, kURLErrorBadPercentEscape,
                        { { kInputErrorKey, std::string(text) }, { kOffsetErrorKey, static_cast<std::int64_t>(i) } });
                continue;
            }
            // Brackets pass here but are in none of the sets used for user info, path, query or
            // fragment, so they survive only around a bracketed host.
            if (!isUnreserved(c) && !isSubDelim(c) && std::string_view(":/?#[]@").find(c) == std::string_view::npos)
                return invalid(text, "character outside the URL alphabet");
        }

        URL url;
        size_t end = text.size();
        // The fragment is cut off first because it may contain "?". In "a#b?c" the fragment is
        // "b?c" and there is no query. A second "#" fails the fragment test.
        if (auto hash = text.find('#'); hash != std::string_view::npos) {
            url.m_flags |= URL::kFragment;
            if (!validQueryOrFragment(text.substr(hash + 1)))
                return invalid(text, "bad fragment");
            end = hash;
        }
        const size_t queryEnd = end;
        // The first "?" starts the query and later ones belong to it: "a?b?c" has the query "b?c".
        if (auto question = text.substr(0, end).find('?'); question != std::string_view::npos) {
            url.m_flags |= URL::kQuery;
            if (!validQueryOrFragment(text.substr(question + 1, end - question - 1)))
                return invalid(text, "bad query");
            end = question;
        }
        std::string_view rest = text.substr(0, end);
        size_t position = 0;
        // A colon ends a scheme only when no slash comes before it, so "x/a:b" and "//h:80" have
        // none. When the colon does come first, the text before it must be a valid scheme: "1:b"
        // is an error, not a relative path.
        if (auto colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
            auto scheme = rest.substr(0, colon);
            if (scheme.empty() || !isAlpha(scheme[0])
                || !std::all_of(scheme.begin(), scheme.end(), [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
                return invalid(text, "bad scheme");
            url.m_flags |= URL::kScheme;
            position = colon + 1;
        }
        // Default for a URL without an authority: an empty host at the point where the path
        // starts. parseAuthority overwrites both offsets.
        url.m_hostStart = url.m_hostEnd = static_cast<std::uint32_t>(position);
        if (rest.substr(position).rfind("//", 0) == 0) {
            position += 2;
            auto slash = rest.find('/', position);
            size_t authorityEnd = slash == std::string_view::npos ? end : slash;
            url.m_flags |= URL::kAuthority;
            if (!parseAuthority(text, position, authorityEnd, url))
                return invalid(text, "bad authority");
            position = authorityEnd;
        }
        auto path = rest.substr(position);
        if (!std::all_of(path.begin(), path.end(), [](char c) { return isPathChar(c) || c == '/'; }))
            return invalid(text, "bad path");
        url.m_pathStart = static_cast<std::uint32_t>(position);
        url.m_pathEnd = static_cast<std::uint32_t>(end);
        url.m_queryEnd = static_cast<std::uint32_t>(url.m_flags & URL::kQuery ? queryEnd : end);
        url.m_text = std::string(text);
        return url;
    }

    static bool validQueryOrFragment(std::string_view part)
    {
        return std::all_of(part.begin(), part.end(), [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
    }

    // The authority is text[begin, end).
    static bool parseAuthority(std::string_view text, size_t begin, size_t end, URL& url)
    {
        // Sets flags on url before all its checks are done, so after a false result url must be
        // thrown away, as parse does.
        std::string_view authority = text.substr(begin, end - begin);
        size_t hostPortStart = begin;
        // Splits at the last "@". Since "@" is not allowed within user info, "a@b@h" is refused
        // instead of being read with "b@h" as its host.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userInfo = authority.substr(0, at);
            if (!std::all_of(userInfo.begin(), userInfo.end(), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%'; }))
                return false;
            url.m_flags |= URL::kUserInfo;
            authority = authority.substr(at + 1);
            hostPortStart += at + 1;
        }
        std::string_view hostPort = authority;
        std::string_view host;
        std::optional<std::string_view> port;
        // A bracketed host may contain colons, so the port is looked for only after the "]".
        // "[::1]:80" yields the host "[::1]", brackets included, and the port "80"; "[]" and
        // "[::1]x" are refused.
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
            // Without a colon, npos as the length takes the whole text as host. With several, the
            // last one splits off the port and the host test refuses the rest, so "a:b:80" fails.
            auto colon = hostPort.rfind(':');
            host = hostPort.substr(0, colon);
            if (colon != std::string_view::npos)
                port = hostPort.substr(colon + 1);
            if (!std::all_of(host.begin(), host.end(), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; }))
                return false;
        }
        if (port) {
            // The limit of five digits comes before std::stoi, so the largest number it sees is
            // 99999, which fits an int. 65535 passes and 65536 does not. An empty port, as in
            // "h:", is accepted and keeps its flag.
            if (!std::all_of(port->begin(), port->end(), isDigit) || port->size() > 5)
                return false;
            if (!port->empty() && std::stoi(std::string(*port)) > 65535)
                return false;
            url.m_flags |= URL::kPort;
        }
        url.m_hostStart = static_cast<std::uint32_t>(hostPortStart);
        url.m_hostEnd = static_cast<std::uint32_t>(hostPortStart + host.size());
        return true;
    }
};

std::string_view URL::schemeView() const
{
    // Meaningful only when kScheme is set; otherwise the first colon may belong to a port or a
    // path.
    return std::string_view(m_text).substr(0, m_text.find(':'));
}

std::string_view URL::userInfoView() const
{
    // The authority follows the scheme's ":" and the "//".
    size_t start = (m_flags & kScheme ? schemeView().size() + 1 : 0) + 2;
    return part(static_cast<std::uint32_t>(start), m_hostStart - 1);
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
    URLParts r(*reference);
    URLParts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        URLParts b(base);
        if (r.hasAuthority) {
            t = r;
            t.path = removeDotSegments(r.path);
        } else {
            t.hasAuthority = b.hasAuthority;
            t.userInfo = b.userInfo;
            t.host = b.host;
            t.port = b.port;
            if (r.path.empty()) {
                t.path = b.path;
                // With an empty path the base's query is inherited only if the reference has none
                // of its own. An empty but present query, as in "?", replaces it.
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        auto slash = b.path.rfind('/');
                        // Everything after the base's last slash is replaced: "/a/b" with "c"
                        // becomes "/a/c", and "/a/b/" with "c" becomes "/a/b/c".
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
        }
        t.scheme = b.scheme;
    }
    // Taken from the reference in all cases, so a fragment of the base is dropped.
    t.fragment = r.fragment;
    return std::move(t).compose();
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
    URLParts parts;
    parts.scheme = "file";
    parts.hasAuthority = true;
    // The slash is added to the set to keep the separators. A space becomes "%20", and "?" and "#"
    // are escaped too, so they cannot start a query or fragment.
    parts.path = percentEncode(text, segmentSet().united(AsciiSet::of("/")));
    return std::move(parts).compose();
}

std::string URL::queryFromPairs(std::vector<std::pair<std::string, std::string>> pairs)
{
    // Sorting by key and then value makes the result independent of the order given; equal pairs
    // are all kept.
    std::sort(pairs.begin(), pairs.end());
    std::string query;
    for (auto& [key, value] : pairs) {
        if (!query.empty())
            query += '&';
        // Only unreserved characters stay bare, so "&" and "=" inside a key or value cannot be
        // taken for separators: a = "1&2" and b = "x y" give "a=1%262&b=x%20y".
        query += percentEncode(key, AsciiSet::unreserved()) + "=" + percentEncode(value, AsciiSet::unreserved());
    }
    return query;
}

// Components were checked when parsed, so decoding cannot meet a bad escape here.
static std::string decoded(std::string_view text)
{
    return percentDecodeBytes(text).valueOr(std::string(text));
}

std::optional<std::string> URL::scheme() const
{
    if (!(m_flags & kScheme))
        return std::nullopt;
    return std::string(schemeView());
}

std::optional<std::string> URL::user() const
{
    if (!(m_flags & kUserInfo))
        return std::nullopt;
    auto userInfo = userInfoView();
    // Split first, decoded after, so an escaped colon stays part of the name: "a%3Ab:c" has the
    // user "a:b" and the password "c".
    return decoded(userInfo.substr(0, userInfo.find(':')));
}

std::optional<std::string> URL::password() const
{
    if (!(m_flags & kUserInfo))
        return std::nullopt;
    auto userInfo = userInfoView();
    // Only the first colon separates, so "bob:x:y" has the password "x:y". "bob:" has an empty
    // password and "bob" has none.
    auto colon = userInfo.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return decoded(userInfo.substr(colon + 1));
}

std::optional<std::string> URL::host() const
{
    if (!hasAuthority())
        return std::nullopt;
    auto host = hostView();
    if (host.size() >= 2 && host.front() == '[')
        return std::string(host.substr(1, host.size() - 2));
    return decoded(host);
}

std::optional<int> URL::port() const
{
    // "h:" carries the port flag but no digits, and std::stoi would throw on them, so it counts as
    // no port.
    if (!(m_flags & kPort) || portView().empty())
        return std::nullopt;
    return std::stoi(std::string(portView()));
}

std::optional<std::string> URL::query() const
{
    if (!(m_flags & kQuery))
        return std::nullopt;
    // Returned still escaped, unlike user, host and path: decoding here would make an escaped "&"
    // look like a separator.
    return std::string(queryView());
}

std::optional<std::string> URL::fragment() const
{
    if (!(m_flags & kFragment))
        return std::nullopt;
    return std::string(fragmentView());
}

std::string URL::path() const
{
    // Decoded, and without one trailing slash: "/a%20b/" gives "/a b". The size test keeps the
    // root "/" whole. Edits start from pathView instead, so that escapes and the slash are kept.
    std::string p = decoded(pathView());
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool URL::isFileURL() const
{
    return (m_flags & kScheme) && equalsIgnoringCase(schemeView(), "file");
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
        // The root counts as a component of its own, and empty segments are skipped: "/a//b" gives
        // "/", "a" and "b".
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
    // A dot at the front marks a hidden name, not an extension, so ".profile" has none. "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

URL URL::withPath(std::string percentEncodedPath) const
{
    URLParts parts(*this);
    parts.path = std::move(percentEncodedPath);
    return std::move(parts).compose();
}

URL URL::withQuery(std::optional<std::string> percentEncodedQuery) const
{
    URLParts parts(*this);
    parts.query = std::move(percentEncodedQuery);
    return std::move(parts).compose();
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const
{
    std::string p(pathView());
    // An empty path gets a slash only after an authority, where the path must begin with one.
    // Without an authority the result stays relative.
    if (p.empty() ? hasAuthority() : p.back() != '/')
        p += '/';
    std::string_view c = component;
    // Drops leading slashes of the component while the path already ends in one, so "/a" with "/b"
    // gives "/a/b" and not "/a//b". Slashes inside the component are kept and separate segments.
    while (!c.empty() && c.front() == '/' && !p.empty() && p.back() == '/')
        c.remove_prefix(1);
    p += percentEncode(c, segmentSet().united(AsciiSet::of("/")));
    if (isDirectory && (p.empty() || p.back() != '/'))
        p += '/';
    return withPath(std::move(p));
}

URL URL::deletingLastPathComponent() const
{
    std::string p(pathView());
    if (p.empty() || p == "/")
        return *this;
    if (p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    // Keeps the slash of the parent: "/a/b" and "/a/b/" both become "/a/". A lone relative segment
    // "a" becomes "./", since an empty path would mean something else when resolved.
    p = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
    return withPath(std::move(p));
}

URL URL::appendingPathExtension(std::string_view extension) const
{
    std::string p(pathView());
    bool directory = !p.empty() && p.back() == '/';
    if (directory)
        p.pop_back();
    // There is no name to extend in an empty path or the root, so the URL comes back unchanged.
    if (p.empty() || p.back() == '/')
        return *this;
    // Encoded without "/" in the set, so an extension cannot add a segment. The trailing slash of
    // a directory is put back behind it: "/a/" with "x" becomes "/a.x/".
    p += "." + percentEncode(extension, segmentSet());
    if (directory)
        p += '/';
    return withPath(std::move(p));
}

URL URL::deletingPathExtension() const
{
    std::string p(pathView());
    bool directory = !p.empty() && p.back() == '/';
    if (directory)
        p.pop_back();
    auto slash = p.rfind('/');
    auto dot = p.rfind('.');
    size_t segmentStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot must lie inside the last segment and not at its start. In "/a.b/c" the dot is at 2
    // and the segment starts at 5, so nothing is removed; "/.x" is left alone as well.
    if (dot == std::string::npos || dot <= segmentStart)
        return *this;
    p.erase(dot);
    if (directory)
        p += '/';
    return withPath(std::move(p));
}

} // namespace platform::foundation
