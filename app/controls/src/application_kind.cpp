/*
 * Maps the main bundle's identifier to an edition number by exact match; a missing or unknown
 * identifier gives 0.
 */
#include "application_kind.h"

#include <platform/foundation/bundle.h>

namespace qv_controls {

unsigned applicationKind()
{
    auto identifier = platform::foundation::Bundle::main()->bundleIdentifier();
    if (!identifier)
        return 0;
    if (*identifier == "com.kevra.Kevra")
        return kClassicKind;
    if (*identifier == "com.kevra.KevraBrio")
        return kBrioKind;
    return 0;
}

} // namespace qv_controls
