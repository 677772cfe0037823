#pragma once

#include <chrono>
#include <compare>

namespace platform::foundation {

// A moment in time, kept as seconds since the reference date 2001-01-01T00:00:00Z, the
// epoch of stored property lists and archives.
class Date final {
public:
    static constexpr double kReferenceDateSince1970 = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date fromTimeIntervalSince1970(double seconds) { return Date(seconds - kReferenceDateSince1970); }
    static Date fromSystemTime(std::chrono::system_clock::time_point time);
    static constexpr Date referenceDate() { return Date(0); }
    // The current clock's wall time, so a test's virtual clock moves dates too.
    static Date now();

    constexpr double timeIntervalSinceReferenceDate() const { return m_seconds; }
    constexpr double timeIntervalSince1970() const { return m_seconds + kReferenceDateSince1970; }
    constexpr double timeIntervalSince(Date other) const { return m_seconds - other.m_seconds; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }
    std::chrono::system_clock::time_point systemTime() const;

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : m_seconds(seconds) {}
    double m_seconds = 0;
};

} // namespace platform::foundation
