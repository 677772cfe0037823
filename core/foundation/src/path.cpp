/*
 * Represents a file location as a base root plus normalized text, and offers editing, splitting,
 * printing and stream storage for it. Text from outside goes through Normalize when it is assigned
 * or appended, so the other methods can look for '/' alone and need not handle backslashes. Dot
 * segments such as ".." are not resolved. The stream functions store the root first and the text
 * second, and reading normalizes the text again.
 */
#include <kevra/foundation/path.h>

#include <kevra/foundation/stream.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>

namespace kevra {

namespace {
// A marker distinct from every real root length, since a length of 0 would not tell "no root" from
// a bad result.
constexpr std::size_t NO_ROOT = std::numeric_limits<std::size_t>::max();

// Indexed by the PathID value in the stream operator, so the order here must follow the enum.
const char* const ROOT_NAMES[] = { "NONE", "DEFAULT", "APPROOT", "RESOURCES", "DOCUMENTS", "APPDATA", "CACHE", "TEMPORARY", "WORKERFS" };

// The text's own length up to a NUL, never beyond `length`.
std::size_t BoundedLength(const char* text, std::size_t length)
{
    const void* nul = std::memchr(text, '\0', length);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
}
} // namespace

bool IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

char GetPlatformPathSeparator()
{
    return '/';
}

// Gives the length of the leading root: 1 for "/a", 2 for "C:/a", 8 for "//server/x", and NO_ROOT
// for "a/b". Either kind of separator is accepted, because Normalize calls this on raw text.
std::size_t Path::GetRootNameLength(const char* text, std::size_t length)
{
    if (!text || length == 0)
        return NO_ROOT;
    if (!IsPathSeparator(text[0])) {
        if (length >= 2 && text[1] == ':')
            return 2;
        return NO_ROOT;
    }
    // A lone separator, a mixed pair or three in a row is an ordinary root of length 1, not a
    // network one.
    if (length <= 2 || text[1] != text[0] || IsPathSeparator(text[2]))
        return 1;
    // A doubled separator and a name: a network root such as //server.
    for (std::size_t i = 3; i < length; ++i) {
        if (IsPathSeparator(text[i]) || text[i] == '\0')
            return i;
    }
    return length;
}

// Turns backslashes into '/', folds repeated separators and drops trailing ones, so "a//b\c/"
// becomes "a/b/c". Null text gives an empty string, and reading stops at the first NUL.
std::string Path::Normalize(const char* text, std::size_t length)
{
    if (!text)
        return {};
    std::size_t n = BoundedLength(text, length);
    std::size_t root = GetRootNameLength(text, n);
    std::size_t r = root == NO_ROOT ? 0 : root;
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        char c = text[i++];
        if (!IsPathSeparator(c)) {
            out.push_back(c);
            continue;
        }
        out.push_back('/');
        // Inside the root nothing is folded, which keeps the double separator of "//server". After
        // it, "//server//x" becomes "//server/x".
        if (i >= r) {
            while (i < n && IsPathSeparator(text[i]))
                ++i;
        }
    }
    // The root is the lower limit, so "/" survives as "/" while "a/" loses its separator.
    while (out.size() > r && out.back() == '/')
        out.pop_back();
    return out;
}

std::string Path::Normalize(const std::string& text)
{
    return Normalize(text.c_str(), text.size());
}

std::string Path::GetRoot(const std::string& text)
{
    std::size_t r = GetRootNameLength(text.c_str(), text.size());
    return r == NO_ROOT ? std::string() : text.substr(0, r);
}

// A leading '~' counts as absolute, and so does a letter followed by a colon. A leading backslash
// is not recognised here, so the text should be normalized first.
bool Path::IsRelative(const std::string& text)
{
    if (!text.empty() && (text[0] == '/' || text[0] == '~'))
        return false;
    if (text.size() < 2)
        return true;
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return true;
    return text[1] != ':';
}

Path::Path(PathID root) : m_basePath(root) {}

Path::Path(PathID root, const char* text) : m_basePath(root), m_text(text ? Normalize(text, std::strlen(text)) : std::string()) {}

Path::Path(PathID root, const std::string& text) : m_basePath(root), m_text(Normalize(text)) {}

Path& Path::operator=(const char* text)
{
    m_text = text ? Normalize(text, std::strlen(text)) : std::string();
    return *this;
}

Path& Path::operator=(const std::string& text)
{
    m_text = Normalize(text);
    return *this;
}

void Path::Assign(const char* text, std::size_t length)
{
    m_text = Normalize(text, length);
}

Path& Path::SetBasePath(PathID root)
{
    m_basePath = root;
    return *this;
}

Path& Path::Append(const std::string& text)
{
    std::string t = Normalize(text);
    if (t.empty())
        return *this;
    if (!m_text.empty() && m_text.back() != '/')
        m_text.push_back('/');
    // One leading separator of the added text is dropped: "a" plus "/b" gives "a/b", and an empty
    // path plus "/b" gives "b".
    m_text.append(t, t[0] == '/' ? 1 : 0);
    return *this;
}

Path& Path::StripFileExtension()
{
    std::size_t dot = m_text.rfind('.');
    // A dot counts only in the last component, so "dir.d/file" keeps its text.
    if (dot != std::string::npos && m_text.find('/', dot) == std::string::npos)
        m_text.resize(dot);
    return *this;
}

// Replaces the extension, with or without a leading dot in the argument: "file.png" with "jpg" or
// ".jpg" gives "file.jpg". An argument that is empty or all dots just removes the old extension.
Path& Path::SetFileExtension(const std::string& extension)
{
    StripFileExtension();
    std::size_t start = extension.find_first_not_of('.');
    if (start == std::string::npos)
        return *this;
    std::size_t end = start;
    // The extension ends at a separator, so it can't add a folder level to the path.
    while (end < extension.size() && !IsPathSeparator(extension[end]))
        ++end;
    if (end == start)
        return *this;
    m_text.push_back('.');
    m_text.append(extension, start, end - start);
    // Trailing dots from the argument go as well: "gz." ends up as ".gz".
    while (!m_text.empty() && m_text.back() == '.')
        m_text.pop_back();
    return *this;
}

Path& Path::StripFilePath()
{
    std::size_t slash = m_text.rfind('/');
    if (slash != std::string::npos)
        m_text.erase(0, slash + 1);
    return *this;
}

// Leaves the folder without its trailing separator: "a/b" becomes "a". Without a separator the
// path becomes empty, and "/a" does too.
Path& Path::StripFileName()
{
    std::size_t slash = m_text.rfind('/');
    if (slash == std::string::npos)
        m_text.clear();
    else
        m_text.resize(slash);
    return *this;
}

Path Path::ExtractFilePath() const
{
    std::size_t slash = m_text.rfind('/');
    return Path(m_basePath, slash == std::string::npos ? std::string() : m_text.substr(0, slash));
}

std::string Path::ExtractFileName() const
{
    std::size_t slash = m_text.rfind('/');
    return slash == std::string::npos ? m_text : m_text.substr(slash + 1);
}

std::string Path::ExtractFileBase() const
{
    std::size_t slash = m_text.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = m_text.rfind('.');
    // A dot at the start of the name begins no extension, so ".profile" is returned whole, while
    // "a.tar.gz" gives "a.tar".
    if (dot == std::string::npos || dot <= nameStart)
        return m_text.substr(nameStart);
    return m_text.substr(nameStart, dot - nameStart);
}

std::string Path::ExtractFileExtension() const
{
    std::size_t dot = m_text.rfind('.');
    if (dot == std::string::npos || m_text.find('/', dot) != std::string::npos)
        return {};
    return m_text.substr(dot + 1);
}

// Orders by root first and by text second, so paths with the same root stay together in sorted
// containers.
bool Path::operator<(const Path& other) const
{
    if (m_basePath != other.m_basePath)
        return static_cast<int32_t>(m_basePath) < static_cast<int32_t>(other.m_basePath);
    return m_text.compare(other.m_text) < 0;
}

std::size_t Path::Hash::operator()(const Path& path) const
{
    auto root = static_cast<int64_t>(path.GetBasePath());
    return static_cast<std::size_t>(root) ^ (std::hash<std::string>()(path.GetString()) << 1);
}

Path Join(const Path& path, const std::string& text)
{
    Path joined(path);
    joined.Append(text);
    return joined;
}

std::ostream& operator<<(std::ostream& out, PathID root)
{
    // A root outside the known range prints nothing, which keeps the table index in bounds.
    if (root >= NONE && root <= WORKERFS)
        out << ROOT_NAMES[root];
    return out;
}

std::ostream& operator<<(std::ostream& out, const Path& path)
{
    out << '$' << path.GetBasePath();
    const std::string& text = path.GetString();
    // Adds the separator only when the text lacks one: root RESOURCES with "img/a.png" prints as
    // "$RESOURCES/img/a.png".
    if (!text.empty() && text[0] != '/')
        out << '/';
    return out << text;
}

std::string ToString(const Path& path)
{
    std::ostringstream out;
    out << path;
    return out.str();
}

void WriteFilePath(Stream& stream, const Path& path)
{
    stream.WriteInt(static_cast<int32_t>(path.GetBasePath()));
    stream.WriteString(path.GetString());
}

Path ReadFilePath(Stream& stream)
{
    int32_t root = DEFAULT;
    std::string text;
    stream.ReadInt(root);
    stream.ReadString(text);
    return Path(static_cast<PathID>(root), text);
}

void WriteFilePaths(Stream& stream, const std::vector<Path>& paths)
{
    stream.WriteInt(static_cast<int32_t>(paths.size()));
    for (const Path& path : paths)
        WriteFilePath(stream, path);
}

std::vector<Path> ReadFilePaths(Stream& stream)
{
    int32_t count = -1;
    // A failed read or a negative count gives an empty list, which the caller can't tell from a
    // stored empty one.
    if (stream.ReadInt(count) != 4 || count < 0)
        return {};
    // Every stored path takes at least 8 bytes; a larger count is corrupt.
    int64_t remaining = stream.Remaining();
    // With 24 bytes left at most 3 paths fit. A negative Remaining skips the test.
    if (remaining >= 0 && count > remaining / 8)
        return {};
    std::vector<Path> paths;
    for (int32_t i = 0; i < count; ++i)
        paths.push_back(ReadFilePath(stream));
    return paths;
}

} // namespace kevra
