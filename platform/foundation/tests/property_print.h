#pragma once

#include <platform/foundation/property_value.h>

#include <ostream>

namespace platform::foundation {

// Readable values in test failures.
inline void PrintTo(const PropertyValue& value, std::ostream* out)
{
    *out << describe(value);
}

} // namespace platform::foundation
