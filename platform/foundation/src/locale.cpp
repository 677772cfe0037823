/*
 * Answers language questions from two sources: the POSIX locale variables give the user's ordered
 * language list, and ICU gives the default locale name, display names and plural categories.
 * preferredLanguages reads the environment and hands the values to preferredLanguagesFrom, which
 * itself depends on its arguments alone. Plural rules are built on first use per language and kept
 * in a process-wide map behind a lock.
 */
#include <platform/foundation/locale.h>

#include <platform/dispatch/lock.h>

#include "icu_support.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace platform::foundation {

std::string currentLocaleIdentifier()
{
    return icu::Locale::getDefault().getName();
}

static std::string envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "pt_BR.UTF-8@euro" -> "pt-BR"; "C" and "POSIX" name no language.
static std::string languageFromPOSIX(std::string_view posix)
{
    // Cutting the suffix before the comparison makes "C.UTF-8" count as "C" and so yield no
    // language.
    std::string text(posix.substr(0, posix.find_first_of(".@")));
    if (text.empty() || text == "C" || text == "POSIX")
        return {};
    for (char& c : text)
        if (c == '_')
            c = '-';
    return text;
}

// Entries keep their first position and repeats are dropped. With language "de:fr" and lang
// "fr_FR.UTF-8" the result is de, fr, fr-FR; when nothing names a language it is en alone, so
// callers get at least one entry.
std::vector<std::string> preferredLanguagesFrom(std::string_view language, std::string_view lcAll, std::string_view lcMessages, std::string_view lang)
{
    std::vector<std::string> result;
    auto add = [&](std::string_view posix) {
        auto code = languageFromPOSIX(posix);
        if (!code.empty() && std::find(result.begin(), result.end(), code) == result.end())
            result.push_back(code);
    };
    // LANGUAGE only counts when a locale is set at all, as gettext has it.
    std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
    if (!languageFromPOSIX(locale).empty()) {
        size_t start = 0;
        // An end at size() makes start size() + 1, which stops the loop. Empty entries, as in
        // "de::fr", are skipped by add.
        while (start <= language.size()) {
            size_t end = language.find(':', start);
            if (end == std::string_view::npos)
                end = language.size();
            add(language.substr(start, end - start));
            start = end + 1;
        }
    }
    add(locale);
    if (result.empty())
        result.push_back("en");
    return result;
}

std::vector<std::string> preferredLanguages()
{
    return preferredLanguagesFrom(envValue("LANGUAGE"), envValue("LC_ALL"), envValue("LC_MESSAGES"), envValue("LANG"));
}

std::string languageCodeOf(std::string_view identifier)
{
    return std::string(identifier.substr(0, identifier.find_first_of("-_")));
}

std::string languageDisplayName(std::string_view languageCode, std::string_view displayLocale)
{
    icu::Locale language(std::string(languageCode).c_str());
    icu::Locale display(std::string(displayLocale).c_str());
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    // ICU may give no name, and then the code itself is returned.
    return name.isEmpty() ? std::string(languageCode) : utf8String(name);
}

PluralCategory pluralCategory(std::int64_t count, std::string_view language)
{
    static platform::dispatch::Lock lock;
    static std::map<std::string, std::shared_ptr<icu::PluralRules>> rulesByLanguage;
    std::string key(language);
    auto rules = lock.withLock([&]() -> std::shared_ptr<icu::PluralRules> {
        // A failed build leaves the slot empty, so a later call for that language tries again.
        auto& slot = rulesByLanguage[key];
        if (!slot) {
            UErrorCode status = U_ZERO_ERROR;
            slot.reset(icu::PluralRules::forLocale(icu::Locale(key.c_str()), status));
            if (U_FAILURE(status))
                slot.reset();
        }
        // The copied pointer keeps the rules alive after the lock is released, so select runs
        // outside it.
        return slot;
    });
    if (!rules)
        return PluralCategory::Other;
    auto keyword = utf8String(rules->select(static_cast<double>(count)));
    if (keyword == "zero")
        return PluralCategory::Zero;
    if (keyword == "one")
        return PluralCategory::One;
    if (keyword == "two")
        return PluralCategory::Two;
    if (keyword == "few")
        return PluralCategory::Few;
    if (keyword == "many")
        return PluralCategory::Many;
    return PluralCategory::Other;
}

} // namespace platform::foundation
