/*
 * Formats and parses dates through ICU, and splits dates into calendar fields and back. A
 * DateFormatter comes from create, which checks locale, zone and quotes before it builds the ICU
 * format; fromTemplate first turns a skeleton into a pattern and then calls create. ICU counts in
 * milliseconds and Date in seconds, so values are scaled at each crossing. An empty locale or zone
 * name means the process default, and an unknown zone is refused by the formatter and the calendar
 * functions alike.
 */
#include <platform/foundation/date_formatter.h>

#include <platform/foundation/errors.h>

#include "icu_support.h"

#include <algorithm>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform::foundation {

namespace {

Error invalidFormatter(const std::string& what, std::string_view value)
{
    return Error(kDateErrorDomain, kDateErrorInvalidFormatter,
        { { kInputErrorKey, std::string(value) }, { platform::base::kLocalizedFailureReasonKey, what } });
}

// ICU answers an ID it does not know with its unknown zone, which behaves as GMT, so the result is
// compared with that zone: without the check a misspelt name would give times in GMT. Null means
// unknown.
std::unique_ptr<icu::TimeZone> makeZone(std::string_view id)
{
    if (id.empty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icuString(id)));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    return zone;
}

std::optional<icu::Locale> makeLocale(std::string_view id)
{
    if (id.empty())
        return icu::Locale::getDefault();
    auto locale = icu::Locale::createCanonical(std::string(id).c_str());
    if (locale.isBogus())
        return std::nullopt;
    return locale;
}

std::string zoneID(const icu::TimeZone& zone)
{
    icu::UnicodeString id;
    zone.getID(id);
    return utf8String(id);
}

constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

struct DateFormatter::State {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter() : m_state(std::make_unique<State>()) {}
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

DateFormatter::DateFormatter(const DateFormatter& other)
    : m_state(std::make_unique<State>())
    , m_pattern(other.m_pattern)
    , m_locale(other.m_locale)
    , m_timeZone(other.m_timeZone)
{
    m_state->format.reset(other.m_state->format->clone());
}

// Quotes must come in pairs: h 'o''clock' has four and passes, yyyy 'at has one and is refused.
// The first check that fails decides the error.
Expected<DateFormatter> DateFormatter::create(std::string_view pattern, std::string_view locale, std::string_view timeZone)
{
    auto icuLocale = makeLocale(locale);
    if (!icuLocale)
        return invalidFormatter("unknown locale", locale);
    auto zone = makeZone(timeZone);
    if (!zone)
        return invalidFormatter("unknown time zone", timeZone);
    // The engine takes any text; an unterminated quote is the one mistake it would hide.
    if (std::count(pattern.begin(), pattern.end(), '\'') % 2 != 0)
        return invalidFormatter("unterminated quote in pattern", pattern);
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icuString(pattern), *icuLocale, status);
    if (U_FAILURE(status))
        return invalidFormatter("bad pattern", pattern);
    // Strict reading makes date() refuse a day such as 30 February instead of rolling it into
    // March.
    format->setLenient(false);
    DateFormatter formatter;
    // The ID is read before release() hands the zone to the format; after that the local pointer
    // is null. An empty `timeZone` is thus kept as the resolved default's ID.
    formatter.m_timeZone = zoneID(*zone);
    format->adoptTimeZone(zone.release());
    formatter.m_state->format = std::move(format);
    formatter.m_pattern = std::string(pattern);
    formatter.m_locale = icuLocale->getName();
    return formatter;
}

Expected<DateFormatter> DateFormatter::fromTemplate(std::string_view skeleton, std::string_view locale, std::string_view timeZone)
{
    auto icuLocale = makeLocale(locale);
    if (!icuLocale)
        return invalidFormatter("unknown locale", locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(*icuLocale, status));
    if (U_FAILURE(status))
        return invalidFormatter("no date patterns for locale", locale);
    auto best = generator->getBestPattern(icuString(skeleton), status);
    if (U_FAILURE(status))
        return invalidFormatter("bad template", skeleton);
    return create(utf8String(best), icuLocale->getName(), timeZone);
}

std::string DateFormatter::string(Date date) const
{
    icu::UnicodeString out;
    m_state->format->format(date.timeIntervalSince1970() * kMillisecondsPerSecond, out);
    return utf8String(out);
}

namespace {

// The engine reads each number into 32 bits: a longer run of digits reads as a wrong date, and
// a fraction of some 35 digits or more stops the process with a division by zero.
bool holdsNumberTooLongToRead(std::string_view text)
{
    constexpr std::size_t kMostDigits = 18;
    constexpr std::string_view kLargestNumber = "2147483647";
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        std::string_view digits = text.substr(begin, at - begin);
        if (digits.size() > kMostDigits)
            return true;
        // Leading zeros do not count towards the value: 0002147483647 passes, 2147483648 does not.
        // For a run of zeros find_first_not_of gives npos, which min cuts to the length. At equal
        // lengths, comparing the text compares the numbers.
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() > kLargestNumber.size() || (digits.size() == kLargestNumber.size() && digits > kLargestNumber))
            return true;
    }
    return false;
}

} // namespace

Expected<Date> DateFormatter::date(std::string_view text) const
{
    if (holdsNumberTooLongToRead(text))
        return Error(kDateErrorDomain, kDateErrorUnparsable, { { kInputErrorKey, std::string(text) }, { "pattern", m_pattern } });
    auto input = icuString(text);
    icu::ParsePosition position(0);
    // Parsing writes into a calendar, so it gets a clone: the formatter's own stays untouched in
    // this const method, and the clone brings zone and strictness along.
    std::unique_ptr<icu::Calendar> calendar(m_state->format->getCalendar()->clone());
    // Fields the pattern does not name then take their 1970 defaults rather than today's: 10:30
    // under HH:mm is half past ten on 1 January 1970.
    calendar->clear();
    m_state->format->parse(input, *calendar, position);
    UErrorCode status = U_ZERO_ERROR;
    UDate when = calendar->getTime(status);
    // Text left over after the pattern is an error, as is empty text, which an empty pattern would
    // otherwise accept. A strict calendar reports impossible field values through `status` in
    // getTime.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || input.isEmpty() || U_FAILURE(status))
        return Error(kDateErrorDomain, kDateErrorUnparsable, { { kInputErrorKey, std::string(text) }, { "pattern", m_pattern } });
    return Date::fromTimeIntervalSince1970(when / kMillisecondsPerSecond);
}

std::optional<DateComponents> dateComponents(Date date, std::string_view timeZone)
{
    auto zone = makeZone(timeZone);
    if (!zone)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Each thread keeps one calendar and gives it the zone of each call: making a calendar
    // is most of the cost, and a list of thousands of dates asks for them one after another.
    thread_local std::unique_ptr<icu::GregorianCalendar> kept;
    if (!kept) {
        kept = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            kept.reset();
            return std::nullopt;
        }
    } else {
        kept->adoptTimeZone(zone.release());
    }
    auto& calendar = *kept;
    calendar.setTime(date.timeIntervalSince1970() * kMillisecondsPerSecond, status);
    DateComponents c;
    // The extended year has no era: 1 BC is year 0.
    c.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January comes out as 1 here; dateFromComponents takes the 1 off
    // again.
    c.month = calendar.get(UCAL_MONTH, status) + 1;
    c.day = calendar.get(UCAL_DATE, status);
    c.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar.get(UCAL_MINUTE, status);
    c.second = calendar.get(UCAL_SECOND, status);
    c.millisecond = calendar.get(UCAL_MILLISECOND, status);
    // ICU calls do nothing once `status` holds a failure, so one check covers the calls above.
    if (U_FAILURE(status))
        return std::nullopt;
    return c;
}

std::optional<Date> dateFromComponents(const DateComponents& c, std::string_view timeZone)
{
    auto zone = makeZone(timeZone);
    if (!zone)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), icu::Locale::getRoot(), status);
    // Drops the current time the constructor filled in. The calendar is lenient by default, so
    // fields out of range carry over: month 13 of 2023 gives January 2024.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, c.year);
    calendar.set(UCAL_MONTH, c.month - 1);
    calendar.set(UCAL_DATE, c.day);
    calendar.set(UCAL_HOUR_OF_DAY, c.hour);
    calendar.set(UCAL_MINUTE, c.minute);
    calendar.set(UCAL_SECOND, c.second);
    calendar.set(UCAL_MILLISECOND, c.millisecond);
    UDate when = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(when / kMillisecondsPerSecond);
}

std::string currentTimeZone()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    return zoneID(*zone);
}

} // namespace platform::foundation
