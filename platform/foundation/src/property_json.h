#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <json/value.h>

#include <string>
#include <string_view>

namespace platform::foundation {

// Tagged JSON keeps every kind of PropertyValue: bytes as {"$data": Base64}, dates as
// {"$date": seconds since 2001-01-01}, reals JSON cannot hold as {"$real": "nan"|"inf"|
// "-inf"}; a dictionary key that begins with "$" (other than the class tag "$class") is
// written with one more "$" in front. Plain JSON is JSON as it stands (bytes as Base64
// text, dates as seconds).
enum class JSONForm { Plain, Tagged };

Json::Value jsonFromProperty(const PropertyValue& value, JSONForm form);
// `errorDomain`/`errorCode` name the failure a caller reports for a value it cannot read.
Expected<PropertyValue> propertyFromJSON(const Json::Value& json, JSONForm form, const char* errorDomain, long errorCode);

// Strict parsing: one value, no comments, no duplicate keys, nothing after it.
Expected<Json::Value> parseJSONText(std::string_view text, const char* errorDomain, long errorCode);
std::string writeJSONText(const Json::Value& json, bool indented);

} // namespace platform::foundation
