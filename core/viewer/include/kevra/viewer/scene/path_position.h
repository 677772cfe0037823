#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

namespace kevra::viewer {

// A place on the presentation path: a step and how many of its actions have run (0 = the
// step itself, before any action). Positions order by step, then by action.
class PathPosition final {
public:
    PathPosition() = default;
    PathPosition(int32_t step, int32_t action) : step(step), action(action) {}

    static PathPosition Invalid() { return { -1, -1 }; }
    bool IsValid() const { return step >= 0 && action >= 0; }

    bool operator==(const PathPosition&) const = default;
    std::strong_ordering operator<=>(const PathPosition&) const = default;

    int32_t step = 0;
    int32_t action = 0;
};

// "(step, action)".
std::ostream& operator<<(std::ostream& out, const PathPosition& position);

} // namespace kevra::viewer
