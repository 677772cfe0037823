#pragma once

#include <cstdint>
#include <iosfwd>

namespace kevra::viewer {

// The camera transition a navigation step asks for.
enum class TransitionType : int32_t {
    PathEagle = 0, // an eagle flight along the presentation path
    FreeEagle = 1, // an eagle flight of free navigation
    Instant = 2,
};

// "pathEagle", "freeEagle" or "instant"; nothing for any other value.
std::ostream& operator<<(std::ostream& out, TransitionType type);

} // namespace kevra::viewer
