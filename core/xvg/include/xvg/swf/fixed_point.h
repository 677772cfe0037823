#pragma once

#include <cstdint>

namespace xvg::swf::detail {

// A number held as raw / Scale in the raw integer type of the file's field. Products and
// quotients are formed in 64 bits and stored back in the raw type, so they cannot overflow
// on the way; a division by zero gives 0.
template <typename T, int Scale>
class FixedPoint final {
public:
    constexpr FixedPoint() = default;
    constexpr FixedPoint(T raw) : m_raw(raw) {}

    static constexpr T One() { return static_cast<T>(Scale); }
    constexpr T Raw() const { return m_raw; }

    constexpr double ToDouble() const { return static_cast<double>(m_raw) / Scale; }
    constexpr float ToFloat() const { return static_cast<float>(m_raw) / Scale; }

    constexpr bool operator==(const FixedPoint& o) const { return m_raw == o.m_raw; }
    constexpr bool operator!=(const FixedPoint& o) const { return m_raw != o.m_raw; }
    constexpr bool operator<(const FixedPoint& o) const { return m_raw < o.m_raw; }
    constexpr bool operator<=(const FixedPoint& o) const { return m_raw <= o.m_raw; }
    constexpr bool operator>(const FixedPoint& o) const { return m_raw > o.m_raw; }
    constexpr bool operator>=(const FixedPoint& o) const { return m_raw >= o.m_raw; }

    constexpr FixedPoint operator-() const { return Make(-static_cast<int64_t>(m_raw)); }
    constexpr FixedPoint operator+(const FixedPoint& o) const { return Make(int64_t { m_raw } + o.m_raw); }
    constexpr FixedPoint operator-(const FixedPoint& o) const { return Make(int64_t { m_raw } - o.m_raw); }
    constexpr FixedPoint operator*(const FixedPoint& o) const { return Make(int64_t { m_raw } * o.m_raw / Scale); }
    constexpr FixedPoint operator/(const FixedPoint& o) const
    {
        return o.m_raw == 0 ? FixedPoint() : Make(int64_t { m_raw } * Scale / o.m_raw);
    }
    constexpr FixedPoint& operator+=(const FixedPoint& o) { return *this = *this + o; }
    constexpr FixedPoint& operator-=(const FixedPoint& o) { return *this = *this - o; }
    constexpr FixedPoint& operator*=(const FixedPoint& o) { return *this = *this * o; }
    constexpr FixedPoint& operator/=(const FixedPoint& o) { return *this = *this / o; }

private:
    static constexpr FixedPoint Make(int64_t raw) { return FixedPoint(static_cast<T>(raw)); }
    T m_raw = 0;
};

} // namespace xvg::swf::detail

namespace xvg::swf {
using Twips = detail::FixedPoint<int, 20>;
using Fixed8 = detail::FixedPoint<short, 256>;
using Fixed = detail::FixedPoint<int, 65536>;
} // namespace xvg::swf
