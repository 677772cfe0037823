#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/regex.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Patterns that name their capturing groups "(?P<name>…)", a form the regular-expression
// engine does not take: the names are removed and handed back with their group numbers,
// so a caller reads a match's named parts through ordinary group numbers.

inline constexpr const char* NSRegularExpressionQVExtensionsErrorDomain = "NSRegularExpressionQVExtensionsErrorDomain";

using QVNamedCaptureGroupIDs = std::map<std::string, std::size_t>;

struct QVExtendedPattern {
    std::string pattern;                       // the plain pattern
    QVNamedCaptureGroupIDs namedCaptureGroupIDs; // group name -> group number, from 1
};

struct QVNamedRegex {
    platform::foundation::Regex regex;
    QVNamedCaptureGroupIDs namedCaptureGroupIDs;
};

// Groups are numbered as the engine numbers them: every "(" that opens a capturing group,
// named or not, counts; escaped parentheses, parentheses inside a character class or a
// \Q…\E quote, and the groups that capture nothing ("(?:", look-around, atomic, comment
// and inline-option groups) do not. A name used twice fails with code -1 and the
// description "duplicate capture group name '<name>' in regex: <pattern>".
Expected<QVExtendedPattern> qv_patternFromExtendedPattern(std::string_view extendedPattern);
// The rewritten pattern compiled with the engine's options; the engine's error when it does
// not compile.
Expected<QVNamedRegex> qv_regularExpressionWithExtendedPattern(std::string_view extendedPattern, unsigned options = 0);
