#pragma once

#include <platform/foundation/date.h>
#include <platform/foundation/date_formatter.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::foundation {
class Bundle;
class UserDefaults;
}

// The CLDR cardinal plural categories.
enum class QVPluralRule : int { Zero = 0, One = 1, Two = 2, Few = 3, Many = 4, Other = 5 };

inline constexpr const char* kQVLocalizableStringsName = "Localizable-QD6";

// The interface language, chosen once at start: the language the user picked in the
// preferences ("QVIsOverridingLanguage" and "AppleLanguages"), else the first of the
// system's languages that the bundle has, else "en".
class QVLocalizer final {
public:
    // The application bundle and the user's languages.
    explicit QVLocalizer(std::shared_ptr<platform::foundation::UserDefaults> defaults);
    QVLocalizer(std::shared_ptr<platform::foundation::UserDefaults> defaults, std::shared_ptr<platform::foundation::Bundle> bundle,
        std::vector<std::string> systemLanguages);

    // The bundle's localisations, read each time.
    std::vector<std::string> availableLanguages() const;
    const std::string& languageCode() const { return m_languageCode; }
    // An ICU locale identifier.
    const std::string& locale() const { return m_locale; }
    bool isOverridingSystemDefault() const { return m_isOverridingSystemDefault; }

    // Records a choice for the next start (none forgets it); this localizer does not change.
    void setLanguageDeferred(const std::optional<std::string>& languageCode);
    QVPluralRule pluralRuleForCardinal(std::int64_t count) const;

private:
    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    std::shared_ptr<platform::foundation::Bundle> m_bundle;
    std::string m_languageCode;
    std::string m_locale;
    bool m_isOverridingSystemDefault = false;
};

// The text of a key: "Localizable-QD6" wins over the default table, which wins over
// `value`; the key itself when all miss. On the main bundle, a language forced with
// qv_forceLanguage is asked first.
std::string qv_localizedStringForKey(const platform::foundation::Bundle& bundle, const std::string& key, const std::string& value = {});
// Switches the main bundle's texts to one localisation at once; none goes back.
void qv_forceLanguage(const std::optional<std::string>& languageCode);

// The short relative phrase of a date on dashboard cards. Its texts come from
// setLocalizedFormats; the two date formatters are shared and follow the most recently made
// formatter. Used from one thread at a time.
class QVRelativeTimeFormatter final {
public:
    using Format = std::variant<std::string, std::vector<std::string>>;
    using Formats = std::map<std::string, Format>;

    // "justNow", "yesterday", "onThisYearDate", "onPastYearDate": texts; "minutesAgo",
    // "hoursAgo": singular and plural. Any other shape is a broken precondition.
    static void setLocalizedFormats(const Formats& formats);

    // `timeZone` is the calendar's zone, the user's own when empty.
    explicit QVRelativeTimeFormatter(std::shared_ptr<QVLocalizer> localizer, std::string timeZone = {});

    // None for no date and for a date in the future.
    std::optional<std::string> stringFromDate(const std::optional<platform::foundation::Date>& date) const;
    // The moments that read as `date` does, from its start up to its end: its whole day in the
    // calendar's zone, a date past the relative texts (two days old or more, to the day's end).
    // None for a younger day, an unknown zone, or a day whose bounds the zone's changes blur.
    std::optional<std::pair<platform::foundation::Date, platform::foundation::Date>> daySharingTextWith(platform::foundation::Date date) const;

private:
    std::shared_ptr<QVLocalizer> m_localizer;
    std::string m_timeZone;
    // The zone as the date formatters name it once resolved.
    std::string m_formattersZone;
};

// "yyyy-MM-dd" in the locale "en" and the zone "Europe/Berlin": dates exchanged with the
// service. A copy of the one shared formatter, since a formatter serves one thread.
platform::foundation::DateFormatter qv_dateFormatterWithKevraServersTimeZone();

// A format string with one placeholder filled: "%d" (or "%ld", "%i", "%1$d", …) with an
// integer, "%@" (or "%1$@") with a text; "%%" is a "%".
std::string qv_formatString(const std::string& format, const std::variant<std::int64_t, std::string>& argument);
