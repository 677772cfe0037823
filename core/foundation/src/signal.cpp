/*
 * Hands out increasing observer handles from one function-local counter starting at 1.
 */
#include <kevra/foundation/signal.h>

namespace kevra::detail {

ObserverHandle GetNextObserverHandle()
{
    static ObserverHandle next = 1;
    return next++;
}

} // namespace kevra::detail
