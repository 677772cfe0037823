#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <string_view>

namespace platform::foundation {

// Reads a "bplist00" binary property list. Written here rather than taken from libplist,
// whose reader stops the process on some damaged files; every offset, count and
// reference is checked, reference cycles are refused and shared references may not blow
// up beyond a fixed number of values.
Expected<PropertyValue> parseBinaryPropertyList(std::string_view bytes);

} // namespace platform::foundation
