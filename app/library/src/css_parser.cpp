/*
 * Finds the url(...) references in the @font-face and Logo blocks of a style sheet by regular
 * expression, not by a full CSS parse. Both public methods run the same matcher with their own
 * pattern; fonts come back as text, media as URLs.
 */
#include <app/library/css_parser.h>

#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>

namespace pf = platform::foundation;

namespace {

// Group 1 is what stands between the parentheses, quotes included. [^\}]* keeps a match inside one
// block, so a block gives at most one reference.
constexpr const char* kFontFacePattern = "\\s*@font-face\\s*\\{[^\\}]*\\s*src\\s*:\\s*url\\s*\\(\\s*([^)]+)\\s*\\)[^\\}]*\\}";
constexpr const char* kLogoPattern = "\\s*Logo\\s*\\{[^\\}]*\\s*src\\s*:\\s*url\\s*\\(\\s*([^)]+)\\s*\\)[^\\}]*\\}";

pf::Regex compiled(const char* pattern)
{
    auto regex = pf::Regex::compile(pattern, pf::Regex::DotMatchesLineSeparators);
    KEVRA_ASSERT(regex, "pattern");
    return *regex;
}

// Without white space, line breaks, apostrophes and double quotation marks at both ends.
std::string trimmedReference(std::string_view text)
{
    std::string current(text);
    // Repeats until a pass changes nothing, since quotes can hide white space and more quotes: "'
    // a.ttf '" loses its outer pairs first, then the spaces, and ends as a.ttf. Each further pass
    // works on a shorter text, so the loop ends.
    for (;;) {
        std::string trimmed = qv_trim(current);
        std::size_t begin = 0;
        std::size_t end = trimmed.size();
        while (begin < end && (trimmed[begin] == '\'' || trimmed[begin] == '"'))
            ++begin;
        while (end > begin && (trimmed[end - 1] == '\'' || trimmed[end - 1] == '"'))
            --end;
        std::string next = trimmed.substr(begin, end - begin);
        if (next == current)
            return next;
        current = std::move(next);
    }
}

} // namespace

QVCSSParser::QVCSSParser()
    : m_fontFaceRegex(compiled(kFontFacePattern))
    , m_logoRegex(compiled(kLogoPattern))
{
}

std::vector<std::string> QVCSSParser::fontFileNamesFromCSS(std::string_view css) const
{
    return matchingSourceURLsInCSS(css, m_fontFaceRegex);
}

std::vector<pf::URL> QVCSSParser::mediaURLsFromCSS(std::string_view css) const
{
    std::vector<pf::URL> urls;
    // A reference that makes no URL is dropped without an error.
    for (const auto& reference : matchingSourceURLsInCSS(css, m_logoRegex)) {
        if (auto url = qv_url(reference))
            urls.push_back(*url);
    }
    return urls;
}

std::vector<std::string> QVCSSParser::matchingSourceURLsInCSS(std::string_view css, const pf::Regex& regex) const
{
    std::vector<std::string> references;
    for (const auto& match : regex.matches(css)) {
        if (auto group = match.group(1))
            references.push_back(trimmedReference(*group));
    }
    return references;
}
