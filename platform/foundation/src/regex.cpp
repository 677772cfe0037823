#include <platform/foundation/regex.h>

#include <platform/foundation/errors.h>

#include "icu_support.h"

#include <unicode/regex.h>

namespace platform::foundation {

struct CompiledPattern {
    std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<TextRange> RegexMatch::range(std::size_t group) const
{
    return group < m_ranges.size() ? m_ranges[group] : std::nullopt;
}

std::optional<std::string> RegexMatch::group(std::size_t group) const
{
    return group < m_texts.size() ? m_texts[group] : std::nullopt;
}

std::optional<std::string> RegexMatch::namedGroup(const std::string& name) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t number = m_pattern->pattern->groupNumberFromName(icuString(name), status);
    if (U_FAILURE(status) || number < 0)
        return std::nullopt;
    return group(static_cast<std::size_t>(number));
}

Expected<Regex> Regex::compile(std::string_view pattern, unsigned options)
{
    uint32_t flags = 0;
    if (options & CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & AllowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & IgnoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & DotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & AnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & UseUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & UseUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->pattern.reset(icu::RegexPattern::compile(icuString(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled->pattern)
        return Error(kRegexErrorDomain, kRegexErrorInvalidPattern,
            { { kInputErrorKey, std::string(pattern) }, { platform::base::kLocalizedFailureReasonKey, std::string(u_errorName(status)) },
                { kOffsetErrorKey, static_cast<std::int64_t>(parseError.offset) } });
    Regex regex;
    regex.m_source = std::string(pattern);
    regex.m_pattern = std::move(compiled);
    return regex;
}

std::size_t Regex::captureGroupCount() const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->pattern->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

std::optional<std::size_t> Regex::groupNumber(const std::string& name) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t number = m_pattern->pattern->groupNumberFromName(icuString(name), status);
    if (U_FAILURE(status) || number < 0)
        return std::nullopt;
    return static_cast<std::size_t>(number);
}

namespace {

struct Search {
    icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher; // reads `input` in place, so a Search never moves
};

std::unique_ptr<Search> startSearch(const icu::RegexPattern& pattern, std::string_view text, std::size_t fromUTF16)
{
    auto search = std::make_unique<Search>();
    search->input = icuString(text);
    if (fromUTF16 > static_cast<std::size_t>(search->input.length()))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    search->matcher.reset(pattern.matcher(search->input, status));
    if (U_FAILURE(status))
        return nullptr;
    search->matcher->reset(static_cast<int64_t>(fromUTF16), status);
    if (U_FAILURE(status))
        return nullptr;
    return search;
}

} // namespace

struct MatchBuilder {
static RegexMatch currentMatch(icu::RegexMatcher& matcher, const icu::UnicodeString& input, std::shared_ptr<const CompiledPattern> pattern)
{
    RegexMatch match;
    match.m_pattern = std::move(pattern);
    for (int32_t g = 0; g <= matcher.groupCount(); ++g) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t start = matcher.start(g, status);
        int32_t end = matcher.end(g, status);
        if (U_FAILURE(status) || start < 0) {
            match.m_ranges.push_back(std::nullopt);
            match.m_texts.push_back(std::nullopt);
            continue;
        }
        match.m_ranges.push_back(TextRange { static_cast<std::size_t>(start), static_cast<std::size_t>(end - start) });
        match.m_texts.push_back(utf8String(icu::UnicodeString(input, start, end - start)));
    }
    return match;
}
};

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t fromUTF16) const
{
    auto search = startSearch(*m_pattern->pattern, text, fromUTF16);
    if (!search || !search->matcher->find())
        return std::nullopt;
    return MatchBuilder::currentMatch(*search->matcher, search->input, m_pattern);
}

std::vector<RegexMatch> Regex::matches(std::string_view text, std::size_t fromUTF16) const
{
    std::vector<RegexMatch> all;
    auto search = startSearch(*m_pattern->pattern, text, fromUTF16);
    if (!search)
        return all;
    while (search->matcher->find())
        all.push_back(MatchBuilder::currentMatch(*search->matcher, search->input, m_pattern));
    return all;
}

bool Regex::matchesEntirely(std::string_view text) const
{
    auto search = startSearch(*m_pattern->pattern, text, 0);
    if (!search)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    bool matched = search->matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::string Regex::replacingMatches(std::string_view text, std::string_view replacement, std::size_t fromUTF16) const
{
    auto search = startSearch(*m_pattern->pattern, text, fromUTF16);
    if (!search)
        return std::string(text);
    auto literal = icuString(replacement);
    icu::UnicodeString out;
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (search->matcher->find()) {
        int32_t start = search->matcher->start(status);
        int32_t end = search->matcher->end(status);
        if (U_FAILURE(status))
            break;
        out.append(search->input, copied, start - copied);
        out.append(literal);
        copied = end;
    }
    out.append(search->input, copied, search->input.length() - copied);
    return utf8String(out);
}

} // namespace platform::foundation
