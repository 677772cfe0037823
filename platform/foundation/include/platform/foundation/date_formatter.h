#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/date.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

// Calendar fields of a date in one time zone (Gregorian calendar).
struct DateComponents {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const DateComponents&) const = default;
};

// Writes and reads dates with an ICU pattern ("yyyy-MM-dd'T'HH:mm:ss.SSS") in one locale and
// time zone. Reading is strict: the whole text must match the pattern; a wall time that
// a daylight-saving change repeats reads as the later moment. An empty locale
// or zone means the user's current one. Not thread-safe: one formatter per thread, or a
// lock around a shared one.
class DateFormatter final {
public:
    // kDateErrorInvalidFormatter for an unknown zone, a malformed locale or a bad pattern.
    static Expected<DateFormatter> create(std::string_view pattern, std::string_view locale = {}, std::string_view timeZone = {});
    // The locale's own pattern for a skeleton such as "MMMd" or "yMMMd".
    static Expected<DateFormatter> fromTemplate(std::string_view skeleton, std::string_view locale = {}, std::string_view timeZone = {});

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    DateFormatter(const DateFormatter& other);
    ~DateFormatter();

    const std::string& pattern() const { return m_pattern; }
    const std::string& timeZone() const { return m_timeZone; }
    const std::string& locale() const { return m_locale; }

    std::string string(Date date) const;
    // kDateErrorUnparsable when the text does not match the whole pattern.
    Expected<Date> date(std::string_view text) const;

private:
    DateFormatter();
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_pattern;
    std::string m_locale;
    std::string m_timeZone;
};

// The fields of `date` in a zone (empty: the current zone); none for an unknown zone.
std::optional<DateComponents> dateComponents(Date date, std::string_view timeZone = {});
// The moment that the fields name in a zone; none for an unknown zone.
std::optional<Date> dateFromComponents(const DateComponents& components, std::string_view timeZone = {});
// The user's current time zone identifier ("Europe/Berlin").
std::string currentTimeZone();

} // namespace platform::foundation
