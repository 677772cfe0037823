/*
 * Reads a mipmap description in a single forward pass, without building a tree. The parsing
 * methods move one cursor through the text and put what they find in fixed arrays; a false from
 * any of them ends the whole scan. Read then checks levels and packages against each other and
 * against the URL mapping, and fills the caller's record last.
 */
#include "common/mipmap_description_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kevra::common_viewer {

namespace {

// Good for one Read, since the cursor, flags and counters are not reset. Names and the format are
// views into the caller's text, which must stay alive until Read returns.
class DescriptionScanner {
public:
    explicit DescriptionScanner(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool Read(const UrlMapping& mapping, PackagedMipmapData& out);

private:
    static constexpr int kMaxLevels = 64; // as many as the general path takes
    static constexpr int kMaxPackages = 64;
    // Bounds the recursion of SkipValue, and with it the stack a deeply nested text can use.
    static constexpr int kMaxDepth = 32;

    struct Level {
        int level = 0, width = 0, height = 0;
    };
    struct Package {
        std::string_view name;
        int firstLevel = 0, levelCount = 0; // in m_packageLevels
    };

    void SkipSpaces()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    // On a mismatch the spaces are consumed but the character is not, so a caller can go on to try
    // another one.
    bool Take(char c)
    {
        SkipSpaces();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool ReadString(std::string_view& text);
    bool ReadInteger(int64_t& value);
    bool ReadInt(int& value);
    bool SkipValue(int depth);
    // `member(name)` reads the member's value, declining a name it has read before; a trailing comma is declined here.
    template <typename Member> bool ReadObject(Member&& member);
    template <typename Element> bool ReadArray(Element&& element);

    bool ReadTileParams();
    bool ReadLevel();
    bool ReadPackage();

    const char* m_at;
    const char* m_end;
    // Tell a missing member from one whose value is 0.
    bool m_hasBorder = false, m_hasSize = false, m_hasFormat = false;
    int m_border = 0, m_size = 0;
    std::string_view m_format;
    Level m_levels[kMaxLevels];
    int m_levelCount = 0;
    Package m_packages[kMaxPackages];
    int m_packageCount = 0;
    // One array shared by the packages, each owning a consecutive slice. It needs no more than
    // kMaxLevels entries because Read accepts a level in one package only.
    int m_packageLevels[kMaxLevels];
    int m_packageLevelCount = 0;
};

bool DescriptionScanner::ReadString(std::string_view& text)
{
    if (!Take('"'))
        return false;
    const char* close = static_cast<const char*>(std::memchr(m_at, '"', std::size_t(m_end - m_at)));
    // The first quote found may be an escaped one, but then a backslash stands before it and the
    // text is declined, so the view needs no unescaping.
    if (!close || std::memchr(m_at, '\\', std::size_t(close - m_at)))
        return false;
    text = std::string_view(m_at, std::size_t(close - m_at));
    m_at = close + 1;
    return true;
}

bool DescriptionScanner::ReadInteger(int64_t& value)
{
    SkipSpaces();
    bool negative = m_at != m_end && *m_at == '-';
    if (negative)
        ++m_at;
    const char* digits = m_at;
    value = 0;
    while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
        // Eighteen digits fit in int64_t whatever they are, so the multiplication below cannot
        // overflow; a nineteenth digit declines the text.
        if (m_at - digits == 18)
            return false;
        value = value * 10 + (*m_at++ - '0');
    }
    // Leading zeros, fractions and exponents are the general path's to read.
    if (m_at == digits || (*digits == '0' && m_at - digits > 1))
        return false;
    if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
        return false;
    if (negative)
        value = -value;
    return true;
}

bool DescriptionScanner::ReadInt(int& value)
{
    int64_t wide = 0;
    // The value is written only after the range check, so a number too wide for int is declined
    // instead of truncated.
    if (!ReadInteger(wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    value = int(wide);
    return true;
}

template <typename Member>
bool DescriptionScanner::ReadObject(Member&& member)
{
    if (!Take('{'))
        return false;
    if (Take('}'))
        return true;
    // After a comma another name must follow, so {"a":1,} fails in ReadString on the closing
    // brace.
    do {
        std::string_view name;
        if (!ReadString(name) || !Take(':') || !member(name))
            return false;
    } while (Take(','));
    return Take('}');
}

template <typename Element>
bool DescriptionScanner::ReadArray(Element&& element)
{
    if (!Take('['))
        return false;
    if (Take(']'))
        return true;
    do {
        if (!element())
            return false;
    } while (Take(','));
    return Take(']');
}

bool DescriptionScanner::SkipValue(int depth)
{
    if (depth > kMaxDepth)
        return false;
    SkipSpaces();
    if (m_at == m_end)
        return false;
    // The length is compared first so that the view never reaches past the end. Extra letters, as
    // in "truex", are left for the caller's next Take to reject.
    auto literal = [this](std::string_view word) {
        if (std::size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    };
    std::string_view text;
    int64_t number = 0;
    switch (*m_at) {
    case '"':
        return ReadString(text);
    case '{':
        return ReadObject([this, depth](std::string_view) { return SkipValue(depth + 1); });
    case '[':
        return ReadArray([this, depth] { return SkipValue(depth + 1); });
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        // Anything else must be an integer, so a fraction declines the text even inside a member
        // that is otherwise ignored.
        return ReadInteger(number);
    }
}

bool DescriptionScanner::ReadTileParams()
{
    return ReadObject([this](std::string_view name) {
        // std::exchange returns the old flag while setting it, so a repeated name gives false
        // before its value is read.
        if (name == "border")
            return !std::exchange(m_hasBorder, true) && ReadInt(m_border);
        if (name == "size")
            return !std::exchange(m_hasSize, true) && ReadInt(m_size);
        if (name == "mipmap_format")
            return !std::exchange(m_hasFormat, true) && ReadString(m_format);
        return SkipValue(1);
    });
}

bool DescriptionScanner::ReadLevel()
{
    if (m_levelCount == kMaxLevels)
        return false;
    // The slot is taken before it is filled. A half-read level does no harm, because a failure
    // here declines the whole text.
    Level& level = m_levels[m_levelCount++];
    bool hasLevel = false, hasLayout = false, hasWidth = false, hasHeight = false;
    bool read = ReadObject([&](std::string_view name) {
        if (name == "level")
            return !std::exchange(hasLevel, true) && ReadInt(level.level);
        if (name != "layout")
            return SkipValue(1);
        return !std::exchange(hasLayout, true) && ReadObject([&](std::string_view field) {
            if (field == "width")
                return !std::exchange(hasWidth, true) && ReadInt(level.width);
            if (field == "height")
                return !std::exchange(hasHeight, true) && ReadInt(level.height);
            return SkipValue(2);
        });
    });
    // Width and height are read only inside a layout, so their flags also prove that the layout
    // was there.
    return read && hasLevel && hasWidth && hasHeight;
}

bool DescriptionScanner::ReadPackage()
{
    if (m_packageCount == kMaxPackages)
        return false;
    Package& package = m_packages[m_packageCount++];
    package.firstLevel = m_packageLevelCount;
    bool hasName = false, hasLevels = false;
    bool read = ReadObject([&](std::string_view name) {
        if (name == "pkg")
            return !std::exchange(hasName, true) && ReadString(package.name);
        if (name != "levels")
            return SkipValue(1);
        return !std::exchange(hasLevels, true) && ReadArray([&] {
            // Packages are read one after another, so appending here keeps this package's slice
            // unbroken from firstLevel on.
            if (m_packageLevelCount == kMaxLevels)
                return false;
            ++package.levelCount;
            return ReadInt(m_packageLevels[m_packageLevelCount++]);
        });
    });
    return read && hasName && hasLevels;
}

bool DescriptionScanner::Read(const UrlMapping& mapping, PackagedMipmapData& out)
{
    bool hasParams = false, hasLevels = false, hasPackages = false;
    bool read = ReadObject([&](std::string_view name) {
        if (name == "tile_params")
            return !std::exchange(hasParams, true) && ReadTileParams();
        if (name == "levels")
            return !std::exchange(hasLevels, true) && ReadArray([this] { return ReadLevel(); });
        if (name == "packages")
            return !std::exchange(hasPackages, true) && ReadArray([this] { return ReadPackage(); });
        return SkipValue(1);
    });
    SkipSpaces();
    // Text after the closing brace declines the description too. An empty package list passes here
    // but fails at the owner check below, as its levels then have no package.
    if (!read || m_at != m_end || !hasParams || !hasLevels || !hasPackages || !m_hasBorder || !m_hasSize || !m_hasFormat
        || m_levelCount == 0)
        return false;

    render::ImageFileFormat format;
    if (m_format == "JPEG")
        format = render::ImageFileFormat::JPG;
    else if (m_format == "PNG")
        format = render::ImageFileFormat::PNG;
    else if (m_format == "GIF")
        format = render::ImageFileFormat::GIF;
    else if (m_format == "TGA")
        format = render::ImageFileFormat::TGA;
    else
        return false;

    // Everything is checked before the record is written: a declined text leaves no trace, and
    // layouts (which log a tile size they cannot step by) are made once, by whichever path reads them.
    uint64_t seen = 0;
    // Levels may come in any order but must be exactly 0 to n - 1: n distinct values within that
    // range leave no gap. For levels 2, 0, 1 the mask goes 4, 5, 7.
    for (int i = 0; i < m_levelCount; ++i) {
        const Level& level = m_levels[i];
        // At most 64 entries, so an index in range is also below 64.
        if (level.level < 0 || level.level >= m_levelCount || (seen & (uint64_t(1) << level.level)) || level.width < 1
            || level.height < 1)
            return false;
        seen |= uint64_t(1) << level.level;
    }
    // Package index for each level, -1 while none has claimed it.
    int owner[kMaxLevels];
    std::fill(owner, owner + m_levelCount, -1);
    // Pointers into the mapping, which stays unchanged during the call; the URLs are copied when
    // the packages are written.
    const std::string* targets[kMaxPackages];
    for (int i = 0; i < m_packageCount; ++i) {
        const Package& package = m_packages[i];
        targets[i] = nullptr;
        for (const auto& known : mapping) {
            if (known.first == package.name)
                targets[i] = &known.second;
        }
        if (!targets[i])
            return false;
        for (int j = package.firstLevel; j < package.firstLevel + package.levelCount; ++j) {
            int value = m_packageLevels[j];
            // Declines a level that does not exist, and one listed twice, whether by two packages
            // or within one.
            if (value < 0 || value >= m_levelCount || owner[value] != -1)
                return false;
            owner[value] = i;
        }
    }
    // A level that no package holds could not be downloaded, so it declines the text.
    if (std::find(owner, owner + m_levelCount, -1) != owner + m_levelCount)
        return false;

    out.format = format;
    out.layouts.assign(std::size_t(m_levelCount), render::TileLayout());
    for (int i = 0; i < m_levelCount; ++i) {
        const Level& level = m_levels[i];
        // Placed by level number, not by position in the text, so layouts[k] belongs to level k.
        out.layouts[std::size_t(level.level)] = render::TileLayout(level.width, level.height, m_size, m_border);
    }
    out.package_of_level.assign(owner, owner + m_levelCount);
    out.packages.clear();
    out.packages.reserve(std::size_t(m_packageCount));
    // Packages keep their order in the text, so the indexes stored in package_of_level point at
    // the right entries.
    for (int i = 0; i < m_packageCount; ++i) {
        const Package& package = m_packages[i];
        const int* levels = m_packageLevels + package.firstLevel;
        out.packages.push_back(PackageInfo { *targets[i], std::vector<int>(levels, levels + package.levelCount) });
    }
    return true;
}

} // namespace

bool ScanMipmapDescription(std::string_view text, const UrlMapping& mapping, PackagedMipmapData& out)
{
    return DescriptionScanner(text).Read(mapping, out);
}

} // namespace kevra::common_viewer
