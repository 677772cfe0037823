#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The user's locale as an ICU identifier ("en_US"), from the environment.
std::string currentLocaleIdentifier();
// The user's languages in order of preference ("pt-BR", "en"), from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG; ["en"] when the environment names none.
std::vector<std::string> preferredLanguages();
// The same list made from given variables, for callers that read them elsewhere.
std::vector<std::string> preferredLanguagesFrom(std::string_view language, std::string_view lcAll, std::string_view lcMessages, std::string_view lang);
// The part of an identifier before its first "-" or "_".
std::string languageCodeOf(std::string_view identifier);

// The name of a language as written in the display locale ("de" in "de": "Deutsch"; in
// "en": "German"). An unknown code comes back as it is.
std::string languageDisplayName(std::string_view languageCode, std::string_view displayLocale);

// The CLDR cardinal plural categories, numbered as the interface language's callers count them.
enum class PluralCategory { Zero = 0, One = 1, Two = 2, Few = 3, Many = 4, Other = 5 };
// The category of a count in a language; a language without rules gives Other.
PluralCategory pluralCategory(std::int64_t count, std::string_view language);

} // namespace platform::foundation
