/*
 * Picks the app's language, looks up and fills in localized strings, and words dates relative to
 * now. A language choice is stored in the user defaults and read back when a QVLocalizer is
 * constructed, while forcing a language swaps the bundle used for main-bundle lookups at once.
 * QVRelativeTimeFormatter needs its formats set before it can word a date, and it takes plural
 * rules and locale from its localizer. Formats, date formatters and the forced bundle are
 * process-wide state, guarded by two separate mutexes.
 */
#include <app/foundation/environment/localizer.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/user_defaults.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace pf = platform::foundation;

namespace {

// "zh-Hans-CN" gives "zh". Without a dash, find returns npos and substr keeps the whole
// identifier.
std::string beforeDash(const std::string& identifier)
{
    return identifier.substr(0, identifier.find('-'));
}

// Shared by all formatter instances: setLocalizedFormats fills the formats, and constructing an
// instance replaces the two date formatters.
struct SharedFormatting {
    std::mutex lock; // the relative-time state is used from one thread at a time; this only keeps it whole
    std::optional<QVRelativeTimeFormatter::Formats> formats;
    std::optional<pf::DateFormatter> thisYear;
    std::optional<pf::DateFormatter> pastYears;
};

SharedFormatting& shared()
{
    static SharedFormatting s;
    return s;
}

// A null bundle means that no language is forced.
struct ForcedLanguage {
    std::mutex lock;
    std::shared_ptr<pf::Bundle> bundle;
};

ForcedLanguage& forced()
{
    static ForcedLanguage f;
    return f;
}

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
std::int64_t dayNumber(int year, int month, int day)
{
    // Years are counted from March, which puts a leap day at the very end of a year. January 1970
    // is therefore handled as month 10 of 1969.
    year -= month <= 2;
    // Rounds down for negative years too, since plain integer division would round toward zero and
    // make the year of the era negative.
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yoe = year - era * 400;
    std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days; the last constant moves day zero to 1970-01-01. For
    // that date era is 4 and doe is 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

} // namespace

QVLocalizer::QVLocalizer(std::shared_ptr<pf::UserDefaults> defaults) : QVLocalizer(std::move(defaults), pf::Bundle::main(), pf::preferredLanguages()) {}

QVLocalizer::QVLocalizer(std::shared_ptr<pf::UserDefaults> defaults, std::shared_ptr<pf::Bundle> bundle, std::vector<std::string> systemLanguages)
    : m_defaults(std::move(defaults))
    , m_bundle(std::move(bundle))
{
    KEVRA_ASSERT(m_defaults != nullptr, "aDefaults");
    KEVRA_ASSERT(m_bundle != nullptr, "aBundle");
    auto available = availableLanguages();
    auto isAvailable = [&](const std::string& code) { return std::find(available.begin(), available.end(), code) != available.end(); };
    bool overriding = m_defaults->boolForKey("QVIsOverridingLanguage");
    auto chosen = m_defaults->stringArrayForKey("AppleLanguages").value_or(std::vector<std::string> {});
    // The flag and a non-empty list are both needed. If no listed language is available, control
    // falls through and the stored override is erased.
    if (overriding && !chosen.empty()) {
        for (const auto& identifier : chosen) {
            auto code = beforeDash(identifier);
            if (isAvailable(code)) {
                m_languageCode = code;
                // An override uses the bare language code as locale, so dates follow the chosen
                // language; without one, the system's current locale is kept below.
                m_locale = code;
                m_isOverridingSystemDefault = true;
                return;
            }
        }
    }
    m_defaults->removeObjectForKey("AppleLanguages");
    m_defaults->removeObjectForKey("QVIsOverridingLanguage");
    (void)m_defaults->synchronize();
    // Stays in force when none of the system languages is among the bundle's localizations.
    m_languageCode = "en";
    for (const auto& identifier : systemLanguages) {
        auto code = beforeDash(identifier);
        if (isAvailable(code)) {
            m_languageCode = code;
            break;
        }
    }
    m_locale = pf::currentLocaleIdentifier();
}

std::vector<std::string> QVLocalizer::availableLanguages() const
{
    return m_bundle->localizations();
}

// Writes only the defaults: this object keeps its language and locale, and the choice is picked up
// by a QVLocalizer constructed later. Passing nullopt drops the override.
void QVLocalizer::setLanguageDeferred(const std::optional<std::string>& languageCode)
{
    if (languageCode) {
        m_defaults->setBoolForKey(true, "QVIsOverridingLanguage");
        m_defaults->setObjectForKey(pf::PropertyArray { *languageCode }, "AppleLanguages");
    } else {
        m_defaults->removeObjectForKey("AppleLanguages");
        m_defaults->removeObjectForKey("QVIsOverridingLanguage");
    }
    (void)m_defaults->synchronize();
}

QVPluralRule QVLocalizer::pluralRuleForCardinal(std::int64_t count) const
{
    // Converts by number, so the enumerators of both plural types must keep the same order and
    // values.
    return static_cast<QVPluralRule>(static_cast<int>(pf::pluralCategory(count, m_languageCode)));
}

std::string qv_localizedStringForKey(const pf::Bundle& bundle, const std::string& key, const std::string& value)
{
    const pf::Bundle* source = &bundle;
    std::shared_ptr<pf::Bundle> attached;
    // Compares addresses, so a forced language affects lookups only through the main bundle object
    // itself.
    if (&bundle == pf::Bundle::main().get()) {
        std::lock_guard guard(forced().lock);
        // Copying the shared pointer keeps the bundle alive for the lookups after the lock is
        // released, even if qv_forceLanguage replaces it meanwhile.
        attached = forced().bundle;
        if (attached)
            source = attached.get();
    }
    // The result of the default table is passed as the fallback value for the
    // kQVLocalizableStringsName table, which gives the latter precedence.
    std::string fromDefault = source->localizedString(key, value);
    return source->localizedString(key, fromDefault, kQVLocalizableStringsName);
}

// With nullopt, or a language that has no lproj folder in the main bundle, the pointer stays null
// and storing it ends any forcing. The bundle is created before locking, so the lock covers just
// the swap.
void qv_forceLanguage(const std::optional<std::string>& languageCode)
{
    std::shared_ptr<pf::Bundle> attached;
    if (languageCode) {
        if (auto folder = pf::Bundle::main()->pathForResource(*languageCode, "lproj"))
            attached = pf::Bundle::create(*folder);
    }
    std::lock_guard guard(forced().lock);
    forced().bundle = std::move(attached);
}

// Fills one placeholder with the one argument. The argument's own type decides how it is written,
// not the conversion letter: "%1$ld min" with 5 gives "5 min".
std::string qv_formatString(const std::string& format, const std::variant<std::int64_t, std::string>& argument)
{
    std::string out;
    bool filled = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone percent sign at the very end is copied as ordinary text.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // Skips a one-digit position such as "1$"; its number is not used, as there is only one
        // argument.
        if (j + 1 < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && format[j + 1] == '$')
            j += 2;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q'))
            ++j;
        // Only the first placeholder is filled: "%d of %d" with 3 gives "3 of %d".
        if (j < format.size() && !filled && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u' || format[j] == '@')) {
            if (auto number = std::get_if<std::int64_t>(&argument))
                out += std::to_string(*number);
            else
                out += std::get<std::string>(argument);
            filled = true;
            // Leaves i on the conversion letter, which the loop's increment then passes.
            i = j;
            continue;
        }
        // Copies just the percent sign; the characters after it are handled by the following
        // rounds.
        out += format[i];
    }
    return out;
}

// Checks that the keys and value types are those stringFromDate reads with std::get. In the two
// lists, the first entry is the form for QVPluralRule::One and the second serves the other plural
// rules.
void QVRelativeTimeFormatter::setLocalizedFormats(const Formats& formats)
{
    auto isText = [&](const char* key) {
        auto it = formats.find(key);
        return it != formats.end() && std::holds_alternative<std::string>(it->second);
    };
    auto pair = [&](const char* key) -> const std::vector<std::string>* {
        auto it = formats.find(key);
        return it == formats.end() ? nullptr : std::get_if<std::vector<std::string>>(&it->second);
    };
    KEVRA_ASSERT(!formats.empty(), "formats");
    KEVRA_ASSERT(isText("justNow"), "justNow is a string");
    KEVRA_ASSERT(isText("yesterday"), "yesterday is a string");
    KEVRA_ASSERT(pair("minutesAgo") != nullptr, "minutesAgo is a list");
    KEVRA_ASSERT(pair("minutesAgo")->size() == 2, "minutesAgo has 2 entries");
    KEVRA_ASSERT(pair("hoursAgo") != nullptr, "hoursAgo is a list");
    KEVRA_ASSERT(pair("hoursAgo")->size() == 2, "hoursAgo has 2 entries");
    KEVRA_ASSERT(isText("onThisYearDate"), "onThisYearDate is a string");
    KEVRA_ASSERT(isText("onPastYearDate"), "onPastYearDate is a string");
    std::lock_guard guard(shared().lock);
    shared().formats = formats;
}

// Replaces the shared date formatters for existing instances as well, so the locale and zone of
// the latest construction apply to them all.
QVRelativeTimeFormatter::QVRelativeTimeFormatter(std::shared_ptr<QVLocalizer> localizer, std::string timeZone)
    : m_localizer(std::move(localizer))
    , m_timeZone(std::move(timeZone))
{
    KEVRA_ASSERT(m_localizer != nullptr, "aLocalizer");
    auto thisYear = pf::DateFormatter::fromTemplate("MMMd", m_localizer->locale(), m_timeZone);
    auto pastYears = pf::DateFormatter::fromTemplate("yMMMd", m_localizer->locale(), m_timeZone);
    // The zone has to be read before the formatter is moved into the shared state.
    // daySharingTextWith later compares it to notice that another instance has changed the zone.
    if (thisYear)
        m_formattersZone = thisYear->timeZone();
    std::lock_guard guard(shared().lock);
    if (thisYear)
        shared().thisYear.emplace(std::move(*thisYear));
    if (pastYears)
        shared().pastYears.emplace(std::move(*pastYears));
}

// Tries the wordings from most recent to oldest, so each test relies on the earlier ones having
// failed. A missing or future date gives nullopt. The mutex is not recursive and is held to the
// end, so nothing called from here may lock it again.
std::optional<std::string> QVRelativeTimeFormatter::stringFromDate(const std::optional<pf::Date>& date) const
{
    std::lock_guard guard(shared().lock);
    bool _localizedFormats = shared().formats.has_value();
    KEVRA_ASSERT(_localizedFormats, "you must call +setLocalizedFormats: before stringFromDate:");
    if (!date)
        return std::nullopt;
    const auto& formats = *shared().formats;
    auto text = [&](const char* key) { return std::get<std::string>(formats.at(key)); };
    auto pair = [&](const char* key) { return std::get<std::vector<std::string>>(formats.at(key)); };
    pf::Date now = pf::Date::now();
    double t = now.timeIntervalSince(*date);
    if (t < 0)
        return std::nullopt;
    // Two minutes exactly still count as just now, so the minute wording starts at 2.
    if (t <= 120)
        return text("justNow");
    auto whole = static_cast<std::int32_t>(t);
    if (t < 3600) {
        // Division drops the remainder: 179 seconds are 2 minutes, and 3599 seconds are 59.
        std::int32_t minutes = whole / 60;
        auto forms = pair("minutesAgo");
        return qv_formatString(m_localizer->pluralRuleForCardinal(minutes) == QVPluralRule::One ? forms[0] : forms[1], std::int64_t(minutes));
    }
    if (t < 86400) {
        std::int32_t hours = whole / 3600;
        auto forms = pair("hoursAgo");
        return qv_formatString(m_localizer->pluralRuleForCardinal(hours) == QVPluralRule::One ? forms[0] : forms[1], std::int64_t(hours));
    }
    // From 24 hours on, calendar days in the formatter's zone decide. At 01:00 on Wednesday,
    // Monday 19:00 is 30 hours back but two days apart, so it gets a date and not "yesterday".
    auto today = pf::dateComponents(now, m_timeZone);
    auto then = pf::dateComponents(*date, m_timeZone);
    if (!today || !then)
        return std::nullopt;
    // Whole calendar days apart, so the first of a month follows the last of the one before.
    if (t < 172800 && dayNumber(today->year, today->month, today->day) - dayNumber(then->year, then->month, then->day) == 1)
        return text("yesterday");
    // Compares calendar years, not elapsed time: on 2 January, 30 December already takes the
    // past-year form. If the shared formatter is absent, an empty string fills the placeholder.
    if (today->year == then->year)
        return qv_formatString(text("onThisYearDate"), shared().thisYear ? shared().thisYear->string(*date) : std::string());
    return qv_formatString(text("onPastYearDate"), shared().pastYears ? shared().pastYears->string(*date) : std::string());
}

// Finds the calendar day around a date when stringFromDate would write that whole day as a date.
// It gives nullopt when the zones differ, a conversion fails, the day's limits do not hold, or the
// day is too recent.
std::optional<std::pair<pf::Date, pf::Date>> QVRelativeTimeFormatter::daySharingTextWith(pf::Date date) const
{
    {
        // The dates are written by the formatters shared by every instance: their days are this
        // calendar's only in its zone.
        std::lock_guard guard(shared().lock);
        if (!shared().thisYear || !shared().pastYears || shared().thisYear->timeZone() != m_formattersZone
            || shared().pastYears->timeZone() != m_formattersZone)
            return std::nullopt;
    }
    auto fields = pf::dateComponents(date, m_timeZone);
    if (!fields)
        return std::nullopt;
    // Works on a copy of the fields, so the original year, month and day remain for the sameDay
    // check.
    auto midnight = [&](pf::DateComponents c) {
        c.hour = c.minute = c.second = c.millisecond = 0;
        return pf::dateFromComponents(c, m_timeZone);
    };
    auto start = midnight(*fields);
    // A day lasts 23 to 25 hours: a day and a half on is inside the next one.
    auto next = start ? pf::dateComponents(start->addingTimeInterval(36 * 3600), m_timeZone) : std::nullopt;
    auto end = next ? midnight(*next) : std::nullopt;
    if (!start || !end)
        return std::nullopt;
    // A midnight that a zone's change skips or repeats is checked, not assumed.
    auto sameDay = [&](pf::Date moment) {
        auto c = pf::dateComponents(moment, m_timeZone);
        return c && c->year == fields->year && c->month == fields->month && c->day == fields->day;
    };
    // Besides enclosing the date, the range must begin on its day and still be on that day one
    // millisecond before its end.
    if (!(*start <= date && date < *end) || !sameDay(*start) || !sameDay(end->addingTimeInterval(-0.001)))
        return std::nullopt;
    // Past "yesterday" and the counts of hours for the whole day, as `stringFromDate` tells.
    if (pf::Date::now().timeIntervalSince(*end) < 172800)
        return std::nullopt;
    // The start belongs to the day; the end is the next midnight and does not.
    return std::pair(*start, *end);
}

// Language and zone are fixed, so the text does not vary with the user's settings: 23:30 UTC on
// 2024-12-31 is written "2025-01-01". The formatter is created on the first call, and callers
// receive it by value.
pf::DateFormatter qv_dateFormatterWithKevraServersTimeZone()
{
    static const pf::DateFormatter formatter = [] {
        auto made = pf::DateFormatter::create("yyyy-MM-dd", "en", "Europe/Berlin");
        KEVRA_ASSERT(made.hasValue(), "the server date formatter");
        return std::move(*made);
    }();
    return formatter;
}
