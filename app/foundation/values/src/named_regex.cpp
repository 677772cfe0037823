#include <app/foundation/values/named_regex.h>

#include <vector>

namespace {

struct NameMarker {
    std::size_t begin; // the "?" after the group's "("
    std::size_t end;   // one past the ">" that closes the name
};

} // namespace

Expected<QVExtendedPattern> qv_patternFromExtendedPattern(std::string_view p)
{
    QVExtendedPattern result;
    std::vector<NameMarker> markers;
    std::size_t group = 0;
    int classDepth = 0; // ICU sets nest: "[a-z[0-9]]"
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && p[i + 1] == 'Q') {
                auto end = p.find("\\E", i + 2);
                i = end == std::string_view::npos ? p.size() : end + 1;
            } else {
                ++i; // the escaped character is literal
            }
            continue;
        }
        if (classDepth > 0) {
            if (c == '[')
                ++classDepth;
            else if (c == ']')
                --classDepth;
            continue;
        }
        if (c == '[') {
            classDepth = 1;
            // A "]" right after "[" or "[^" is a member of the class, not its end.
            if (i + 1 < p.size() && p[i + 1] == '^')
                ++i;
            if (i + 1 < p.size() && p[i + 1] == ']')
                ++i;
            continue;
        }
        if (c != '(')
            continue;
        if (i + 1 >= p.size() || p[i + 1] != '?') {
            ++group;
            continue;
        }
        std::string_view rest = p.substr(i + 1);
        if (rest.starts_with("?#")) {
            auto close = p.find(')', i);
            i = close == std::string_view::npos ? p.size() : close;
        } else if (rest.starts_with("?P<")) {
            auto close = p.find('>', i + 4);
            if (close == std::string_view::npos || close == i + 4)
                continue; // no name: left for the engine to refuse
            ++group;
            std::string name(p.substr(i + 4, close - (i + 4)));
            if (result.namedCaptureGroupIDs.count(name)) {
                return Error(NSRegularExpressionQVExtensionsErrorDomain, -1,
                    { { platform::base::kLocalizedDescriptionKey,
                        "duplicate capture group name '" + name + "' in regex: " + std::string(p) } });
            }
            result.namedCaptureGroupIDs.emplace(std::move(name), group);
            markers.push_back({ i + 1, close + 1 });
            i = close;
        } else if (rest.starts_with("?<") && rest.size() > 2 && rest[2] != '=' && rest[2] != '!') {
            ++group; // the engine's own named group
        }
        // Any other "(?": non-capturing, look-around, atomic, comment or options.
    }
    result.pattern.reserve(p.size());
    std::size_t copied = 0;
    for (const auto& marker : markers) {
        result.pattern.append(p.substr(copied, marker.begin - copied));
        copied = marker.end;
    }
    result.pattern.append(p.substr(copied));
    return result;
}

Expected<QVNamedRegex> qv_regularExpressionWithExtendedPattern(std::string_view extendedPattern, unsigned options)
{
    auto rewritten = qv_patternFromExtendedPattern(extendedPattern);
    if (!rewritten)
        return rewritten.error();
    auto regex = platform::foundation::Regex::compile(rewritten->pattern, options);
    if (!regex)
        return regex.error();
    return QVNamedRegex { std::move(*regex), std::move(rewritten->namedCaptureGroupIDs) };
}
