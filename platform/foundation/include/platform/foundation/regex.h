#pragma once

#include <platform/base/expected.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

struct CompiledPattern; // the engine's compiled form, shared by a regex and its matches

// A range in UTF-16 code units, the unit in which the patterns' callers count.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// One match: the whole match is group 0. A group that took no part in the match has
// no range.
class RegexMatch final {
public:
    std::size_t groupCount() const { return m_ranges.size() - 1; }
    std::optional<TextRange> range(std::size_t group = 0) const;
    std::optional<std::string> group(std::size_t group = 0) const;
    std::optional<std::string> namedGroup(const std::string& name) const;

private:
    friend struct MatchBuilder;
    std::vector<std::optional<TextRange>> m_ranges;
    std::vector<std::optional<std::string>> m_texts;
    std::shared_ptr<const CompiledPattern> m_pattern;
};

// A compiled ICU regular expression (ICU syntax; named groups as "(?<name>…)", the name
// made of ASCII letters and digits). Immutable and safe to share between threads.
class Regex final {
public:
    enum Option : unsigned {
        CaseInsensitive = 1 << 0,
        AllowCommentsAndWhitespace = 1 << 1,
        IgnoreMetacharacters = 1 << 2,
        DotMatchesLineSeparators = 1 << 3,
        AnchorsMatchLines = 1 << 4,
        UseUnixLineSeparators = 1 << 5,
        UseUnicodeWordBoundaries = 1 << 6,
    };

    // kRegexErrorInvalidPattern with the engine's message and the offset on a bad pattern.
    static Expected<Regex> compile(std::string_view pattern, unsigned options = 0);

    const std::string& pattern() const { return m_source; }
    std::size_t captureGroupCount() const;
    std::optional<std::size_t> groupNumber(const std::string& name) const;

    // Searching starts at a UTF-16 offset of `text`.
    std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t fromUTF16 = 0) const;
    std::vector<RegexMatch> matches(std::string_view text, std::size_t fromUTF16 = 0) const;
    // Whether the whole text matches.
    bool matchesEntirely(std::string_view text) const;
    // Every match from `fromUTF16` on replaced by `replacement` taken literally.
    std::string replacingMatches(std::string_view text, std::string_view replacement, std::size_t fromUTF16 = 0) const;

private:
    Regex() = default;
    std::string m_source;
    std::shared_ptr<const CompiledPattern> m_pattern;
};

} // namespace platform::foundation
