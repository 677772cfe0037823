#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

// JSON text with every object's keys in ascending byte order and no white space, so one
// value always gives the same bytes (bodies that the service hashes or compares). Booleans
// are written as 1 and 0. Texts and keys are escaped: backslash, quote, the named control
// characters, every other control character as \u00XX, and "/" as "\/". None for a value
// JSON cannot hold (bytes, a date, a non-finite number); no error is set for those.
std::optional<std::string> qv_dataWithOrderedJSONObject(const PropertyValue& object);

// The JSON text of a single text, number or null; none for anything else, or for a number
// JSON cannot hold.
std::optional<std::string> qv_dataWithJSONFragment(const PropertyValue& value);

// Compact JSON of a dictionary. A dictionary that cannot be written is a broken
// precondition ("JSON error: …").
std::string qv_toJSONData(const PropertyDictionary& dictionary);
std::string qv_toJSONString(const PropertyDictionary& dictionary);

inline constexpr const char* QVJSONErrorDomain = "QVJSONErrorDomain";
enum QVJSONErrorCode : long { QVJSONErrorUnparsable = -1, QVJSONErrorUnwritable = -2 };

// Strict reading of one JSON value (no comments, no trailing text, no duplicate keys);
// QVJSONErrorUnparsable with the parser's message.
Expected<Json::Value> qv_JSONObjectWithData(std::string_view text);
// Compact UTF-8 JSON text; QVJSONErrorUnwritable for a non-finite number.
Expected<std::string> qv_dataWithJSONObject(const Json::Value& json);

// True when `object` can be written as JSON text: an object or array at the top and only finite numbers.
bool qv_isValidJSONObject(const Json::Value& object);
// Compact JSON text without a trailing line break.
std::string qv_compactJSONString(const Json::Value& object);
