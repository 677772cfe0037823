#pragma once

#include <platform/base/expected.h>

#include <cstdint>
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

    std::optional<std::string> scheme() const;
    bool hasAuthority() const { return m_flags & kAuthority; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    // Decoded, with a final "/" dropped (the root stays "/").
    std::string path() const;
    std::string percentEncodedPath() const { return std::string(pathView()); }
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    bool isFileURL() const;
    // The file-system path of a file URL; none for any other URL.
    std::optional<std::filesystem::path> filePath() const;
    bool hasDirectoryPath() const { return m_pathEnd > m_pathStart && m_text[m_pathEnd - 1] == '/'; }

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
    friend struct URLParser;
    friend struct URLParts;

    enum : std::uint8_t {
        kScheme = 1,
        kAuthority = 2,
        kUserInfo = 4,
        kPort = 8,
        kQuery = 16,
        kFragment = 32,
    };

    URL() = default;
    std::string_view part(std::uint32_t begin, std::uint32_t end) const { return std::string_view(m_text).substr(begin, end - begin); }
    std::string_view schemeView() const;
    std::string_view userInfoView() const;
    std::string_view hostView() const { return part(m_hostStart, m_hostEnd); }
    std::string_view portView() const { return part(m_hostEnd + 1, m_pathStart); }
    std::string_view pathView() const { return part(m_pathStart, m_pathEnd); }
    std::string_view queryView() const { return part(m_pathEnd + 1, m_queryEnd); }
    std::string_view fragmentView() const { return std::string_view(m_text).substr(m_queryEnd + 1); }
    URL withPath(std::string percentEncodedPath) const;

    // A library keeps URLs by the ten thousand: the text alone, with where its parts lie in
    // it, rather than a copy of every part.
    std::string m_text;
    std::uint32_t m_hostStart = 0;
    std::uint32_t m_hostEnd = 0;
    std::uint32_t m_pathStart = 0;
    std::uint32_t m_pathEnd = 0;
    // Where the query ends: the fragment's "#" when there is one.
    std::uint32_t m_queryEnd = 0;
    std::uint8_t m_flags = 0;
};

} // namespace platform::foundation
