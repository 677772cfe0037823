/*
 * Compiles patterns with ICU and runs searches over UTF-8 text, reporting positions as UTF-16
 * offsets. A compiled pattern is shared by the Regex and by the matches it yields, and carries a
 * small pool of idle matchers guarded by a lock. Each search borrows a matcher from that pool or
 * makes one, reads its own UTF-16 copy of the text, and returns the matcher when it ends. Results
 * are copied out of the matcher before that happens, so a match does not depend on the search that
 * found it.
 */
#include <platform/foundation/regex.h>

#include <platform/foundation/errors.h>

#include "icu_support.h"

#include <unicode/regex.h>

#include <mutex>
#include <vector>

namespace platform::foundation {

struct CompiledPattern {
    std::unique_ptr<icu::RegexPattern> pattern;
    // Matchers of finished searches, reset to each new text: making a matcher costs more than
    // a search of a short text. Bounded by the searches that ran at once.
    mutable std::mutex spareLock;
    // Declared after the pattern so that it is destroyed first: ICU matchers refer to the pattern
    // that made them. Mutable because searches hold the pattern as const; touch it with spareLock
    // held.
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> spare;
};

std::optional<TextRange> RegexMatch::range(std::size_t group) const
{
    // A group number out of range and a group that took no part in the match both give nullopt.
    return group < m_ranges.size() ? m_ranges[group] : std::nullopt;
}

std::optional<std::string> RegexMatch::group(std::size_t group) const
{
    return group < m_texts.size() ? m_texts[group] : std::nullopt;
}

std::optional<std::string> RegexMatch::namedGroup(const std::string& name) const
{
    UErrorCode status = U_ZERO_ERROR;
    // Names are resolved by the pattern, not stored in the match, which is why a match shares
    // ownership of the pattern. An unknown name makes ICU report a failure and gives nullopt.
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
    // ICU reports a bad pattern through the status, so both it and the pointer are tested. The
    // error carries the pattern, ICU's name for the failure and the offset ICU noted while
    // parsing.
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
    // The count is asked of a matcher, so one is made without input just for this. Group 0, the
    // whole match, is not counted: (a)(b) gives 2.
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

// The limit holds for each compiled pattern. A matcher that comes back to a full pool is destroyed
// with its Search.
constexpr std::size_t kMaximumSpareMatchers = 8;

bool isASCII(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One run over one text. It keeps a reference to the pattern and a view of the caller's text, so
// both must outlive it. Its destructor decides whether the matcher goes back to the pool.
struct Search {
    Search(const CompiledPattern& owner, std::string_view text) : owner(owner), text(text), ascii(isASCII(text)) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search()
    {
        // A matcher that failed (its stack or time ran out) may keep the failure: never reused.
        if (!matcher || failed)
            return;
        // Handed back reading a text that outlives it, never the one about to go.
        static const icu::UnicodeString* const nothing = new icu::UnicodeString();
        // The empty string is allocated once and never deleted, so idle matchers have a valid
        // input for as long as the process runs.
        matcher->reset(*nothing);
        std::lock_guard guard(owner.spareLock);
        if (owner.spare.size() < kMaximumSpareMatchers)
            owner.spare.push_back(std::move(matcher));
    }

    const CompiledPattern& owner;
    std::string_view text;
    // UTF-16 offsets are byte offsets of an ASCII text, so its groups are cut from it directly.
    bool ascii;
    icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher; // reads `input` in place, so a Search never moves
    bool failed = false;

    bool find()
    {
        UErrorCode status = U_ZERO_ERROR;
        bool found = matcher->find(status);
        // The flag stays set once a call has failed, so a later success cannot send the matcher
        // back to the pool.
        failed = failed || U_FAILURE(status);
        return found && U_SUCCESS(status);
    }
};

// Prepares a search whose first find begins at the given UTF-16 offset. Null means the offset lies
// past the end or ICU failed. An offset equal to the length is accepted, since an empty match is
// possible there. The Search lives on the heap so that the address of its input stays fixed while
// the matcher reads it.
std::unique_ptr<Search> startSearch(const CompiledPattern& compiled, std::string_view text, std::size_t fromUTF16)
{
    auto search = std::make_unique<Search>(compiled, text);
    search->input = icuString(text);
    if (fromUTF16 > static_cast<std::size_t>(search->input.length()))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    {
        // The lock covers only the removal. From then on the matcher belongs to this Search alone,
        // and the search itself runs unlocked.
        std::lock_guard guard(compiled.spareLock);
        if (!compiled.spare.empty()) {
            search->matcher = std::move(compiled.spare.back());
            compiled.spare.pop_back();
        }
    }
    if (search->matcher)
        search->matcher->reset(search->input);
    else
        search->matcher.reset(compiled.pattern->matcher(search->input, status));
    if (U_FAILURE(status))
        return nullptr;
    // Moves the starting point without cutting the input, so the offsets reported later still
    // count from the start of the whole text. This must follow the reset to the new input, which
    // puts the position back to zero.
    search->matcher->reset(static_cast<int64_t>(fromUTF16), status);
    if (U_FAILURE(status))
        return nullptr;
    return search;
}

} // namespace

struct MatchBuilder {
// Must follow a successful find on the same search, as it reads the matcher's current state.
// Ranges and texts are copied, so the result may outlive the search.
static RegexMatch currentMatch(const Search& search, std::shared_ptr<const CompiledPattern> pattern)
{
    icu::RegexMatcher& matcher = *search.matcher;
    RegexMatch match;
    match.m_pattern = std::move(pattern);
    const auto groups = static_cast<std::size_t>(matcher.groupCount()) + 1;
    match.m_ranges.reserve(groups);
    match.m_texts.reserve(groups);
    for (int32_t g = 0; g <= matcher.groupCount(); ++g) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t start = matcher.start(g, status);
        int32_t end = matcher.end(g, status);
        // ICU gives -1 for a group that took no part. Both lists still get an entry, so that the
        // index stays the group number: (a)|(b) on "b" gives {0, 1}, nothing, {0, 1}.
        if (U_FAILURE(status) || start < 0) {
            match.m_ranges.push_back(std::nullopt);
            match.m_texts.push_back(std::nullopt);
            continue;
        }
        match.m_ranges.push_back(TextRange { static_cast<std::size_t>(start), static_cast<std::size_t>(end - start) });
        // In "éa" the letter a has UTF-16 offset 1 but byte offset 2, so text beyond ASCII has to
        // be cut from the UTF-16 copy and converted back.
        if (search.ascii)
            match.m_texts.emplace_back(search.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        else
            match.m_texts.push_back(utf8String(icu::UnicodeString(search.input, start, end - start)));
    }
    return match;
}
};

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t fromUTF16) const
{
    auto search = startSearch(*m_pattern, text, fromUTF16);
    if (!search || !search->find())
        return std::nullopt;
    return MatchBuilder::currentMatch(*search, m_pattern);
}

std::vector<RegexMatch> Regex::matches(std::string_view text, std::size_t fromUTF16) const
{
    std::vector<RegexMatch> all;
    auto search = startSearch(*m_pattern, text, fromUTF16);
    if (!search)
        return all;
    // ICU steps forward after an empty match, so the loop ends for patterns such as a* too. If a
    // find fails midway, the matches gathered before it are returned.
    while (search->find())
        all.push_back(MatchBuilder::currentMatch(*search, m_pattern));
    return all;
}

bool Regex::matchesEntirely(std::string_view text) const
{
    auto search = startSearch(*m_pattern, text, 0);
    if (!search)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    bool matched = search->matcher->matches(status);
    // This calls the matcher directly rather than through find, so it must record the failure
    // itself for the destructor to see.
    search->failed = U_FAILURE(status);
    return U_SUCCESS(status) && matched;
}

std::string Regex::replacingMatches(std::string_view text, std::string_view replacement, std::size_t fromUTF16) const
{
    auto search = startSearch(*m_pattern, text, fromUTF16);
    if (!search)
        return std::string(text);
    // The replacement is inserted as it stands: "$1" is not expanded to a group.
    auto literal = icuString(replacement);
    icu::UnicodeString out;
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With \d+ and "#", "a1b22" goes as follows: the match 1 to 2 appends "a#" and sets copied to
    // 2, the match 3 to 5 appends "b#" and sets it to 5, and the empty rest is added, giving
    // "a#b#".
    while (search->find()) {
        int32_t start = search->matcher->start(status);
        int32_t end = search->matcher->end(status);
        if (U_FAILURE(status)) {
            search->failed = true;
            break;
        }
        out.append(search->input, copied, start - copied);
        out.append(literal);
        copied = end;
    }
    // Adds what follows the last match. After a failure this is all the text not yet handled, left
    // unreplaced.
    out.append(search->input, copied, search->input.length() - copied);
    return utf8String(out);
}

} // namespace platform::foundation
