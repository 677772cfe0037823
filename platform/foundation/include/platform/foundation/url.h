#pragma once

#include <platform/base/expected.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::foundation {

// An RFC 3986 URL or relative reference, checked strictly when parsed: characters outside
// the URL alphabet (a blank, quotes, braces, non-ASCII) and malformed percent escapes make
// the parse fail. Components come back percent-decoded except the query and fragment,
// which keep their escapes. A reference without a scheme ("//host/path", "a/b") is a URL
// too; resolve it against a base to get an absolute one.
class URL final {
public:
    static Expected<URL> parse(std::string_view text);
    // `text` parsed and resolved against `base` (RFC 3986 section 5.2).
    static Expected<URL> parse(std::string_view text, const URL& base);
    // "file://" and the absolute form of `path`, escaped; a folder ends with "/".
    static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

    // "k1=v1&k2=v2" with the pairs sorted by key, then value, each side percent-encoded
    // leaving only the unreserved characters.
    static std::string queryFromPairs(std::vector<std::pair<std::string, std::string>> pairs);

    const std::string& absoluteString() const { return m_text; }

    const std::optional<std::string>& scheme() const { return m_scheme; }
    bool hasAuthority() const { return m_hasAuthority; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    // Decoded, with a final "/" dropped (the root stays "/").
    std::string path() const;
    const std::string& percentEncodedPath() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    bool isFileURL() const;
    // The file-system path of a file URL; none for any other URL.
    std::optional<std::filesystem::path> filePath() const;
    bool hasDirectoryPath() const { return !m_path.empty() && m_path.back() == '/'; }

    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingPathExtension() const;
    // The same URL with another query (none removes it).
    URL withQuery(std::optional<std::string> percentEncodedQuery) const;

    bool operator==(const URL& other) const { return m_text == other.m_text; }

private:
    URL() = default;
    void recompose();
    URL withPath(std::string percentEncodedPath) const;
    friend struct URLParser;

    std::string m_text;
    std::optional<std::string> m_scheme;
    bool m_hasAuthority = false;
    std::optional<std::string> m_userInfo;
    std::string m_host;
    std::optional<std::string> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace platform::foundation
