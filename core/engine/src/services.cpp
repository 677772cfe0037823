/*
 * Gives the whole program one service registry, built on first use.
 */
#include <kevra/engine/services.h>

namespace kevra {

ServicesImpl& Services()
{
    static ServicesImpl registry;
    return registry;
}

} // namespace kevra
