/*
 * Prints a path position as its step and action, such as "(1, 3)".
 */
#include <kevra/viewer/scene/path_position.h>

#include <ostream>

namespace kevra::viewer {

std::ostream& operator<<(std::ostream& out, const PathPosition& position)
{
    return out << "(" << position.step << ", " << position.action << ")";
}

} // namespace kevra::viewer
