/*
 * Holds the version twice, as number and text; change both together.
 */
#include <eventry/version.h>

namespace eventry {

extern "C" {
const double EventryVersionNumber = 1.0;
const char EventryVersionString[] = "1.0";
}

} // namespace eventry
