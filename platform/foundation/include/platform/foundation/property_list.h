#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <filesystem>
#include <string>
#include <string_view>

// Property-list files, XML or binary when read, XML when written. Null has no form in a
// property list; dates lie between 1933 and 2069 and are written to the nearest second.
namespace platform::foundation {

// kPropertyListErrorUnreadable when the bytes are no property list.
Expected<PropertyValue> parsePropertyList(std::string_view bytes);
Expected<PropertyValue> readPropertyList(const std::filesystem::path& path);
// kPropertyListErrorWrongRoot when the file holds a property list of another root kind.
Expected<PropertyDictionary> readPropertyListDictionary(const std::filesystem::path& path);
Expected<PropertyArray> readPropertyListArray(const std::filesystem::path& path);

// kPropertyListErrorUnsupported for a value with no property-list form (null, a date out
// of range).
Expected<std::string> propertyListXML(const PropertyValue& value);
// Written atomically.
Expected<void> writePropertyList(const PropertyValue& value, const std::filesystem::path& path);

} // namespace platform::foundation
