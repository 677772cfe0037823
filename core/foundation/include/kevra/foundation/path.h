#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kevra {

class Stream;

// The predefined roots a path is relative to; the file system resolves them.
enum PathID : int32_t {
    NONE = 0,      // no root: the text is a complete platform path
    DEFAULT = 1,
    APPROOT = 2,
    RESOURCES = 3,
    DOCUMENTS = 4,
    APPDATA = 5,
    CACHE = 6,
    TEMPORARY = 7,
    WORKERFS = 8,
};

// A file location: a root and a text below it, always held normalised ('/' separators,
// runs of separators collapsed, no trailing separator beyond the root name). "." and
// ".." are kept as they are: a path is a name, not a resolved location.
class Path final {
public:
    explicit Path(PathID root);
    Path(PathID root, const char* text);
    Path(PathID root, const std::string& text);

    Path& operator=(const char* text);
    Path& operator=(const std::string& text);
    void Assign(const char* text, std::size_t length);

    PathID GetBasePath() const { return m_basePath; }
    Path& SetBasePath(PathID root);
    const std::string& GetString() const { return m_text; }
    std::string ToPlatformString() const { return m_text; }
    bool IsEmpty() const { return m_text.empty(); }
    void Clear() { m_text.clear(); }

    // Joins with one separator; a leading separator of `text` never makes the result absolute.
    Path& Append(const std::string& text);
    Path& SetFileExtension(const std::string& extension);
    Path& StripFileExtension();
    Path& StripFilePath();
    Path& StripFileName();

    Path ExtractFilePath() const;
    std::string ExtractFileName() const;
    std::string ExtractFileBase() const;
    std::string ExtractFileExtension() const;

    bool operator==(const Path& other) const { return m_basePath == other.m_basePath && m_text == other.m_text; }
    bool operator!=(const Path& other) const { return !(*this == other); }
    bool operator<(const Path& other) const;

    struct Hash {
        std::size_t operator()(const Path& path) const;
    };

    // Reads at most `length` characters and stops at a NUL.
    static std::string Normalize(const char* text, std::size_t length);
    static std::string Normalize(const std::string& text);
    // The length of a root name ("/", "C:", "//server"), or the largest size_t when there is none.
    static std::size_t GetRootNameLength(const char* text, std::size_t length);
    static std::string GetRoot(const std::string& text);
    static bool IsRelative(const std::string& text);

private:
    PathID m_basePath;
    std::string m_text;
};

Path Join(const Path& path, const std::string& text);
char GetPlatformPathSeparator();
bool IsPathSeparator(char c);

std::ostream& operator<<(std::ostream& out, PathID root);
// "$<ROOT>/<text>", e.g. "$DOCUMENTS/a/b.png", "$NONE/tmp/doc.xml", "$CACHE".
std::ostream& operator<<(std::ostream& out, const Path& path);
// The printed form, for messages.
std::string ToString(const Path& path);

// A path is its root as a 32-bit integer and its text as a length-prefixed string.
void WriteFilePath(Stream& stream, const Path& path);
Path ReadFilePath(Stream& stream);
void WriteFilePaths(Stream& stream, const std::vector<Path>& paths);
// Empty when the count is missing, negative, or more than the stream can hold.
std::vector<Path> ReadFilePaths(Stream& stream);

} // namespace kevra
