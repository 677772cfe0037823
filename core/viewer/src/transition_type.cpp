/*
 * Writes a transition type to a stream by name; a value outside the listed cases writes nothing
 * and leaves the stream as it was.
 */
#include <kevra/viewer/transition_type.h>

#include <ostream>

namespace kevra::viewer {

std::ostream& operator<<(std::ostream& out, TransitionType type)
{
    switch (type) {
    case TransitionType::PathEagle:
        return out << "pathEagle";
    case TransitionType::FreeEagle:
        return out << "freeEagle";
    case TransitionType::Instant:
        return out << "instant";
    }
    return out;
}

} // namespace kevra::viewer
