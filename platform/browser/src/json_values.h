#pragma once

#include <platform/base/expected.h>
#include <platform/browser/cef_values.h>

#include <json/value.h>

#include <string>
#include <string_view>

namespace platform::browser {

// JSON as the browser's values: integers that fit become VTYPE_INT, other numbers
// VTYPE_DOUBLE, objects dictionaries, arrays lists.
CefRefPtr<CefValue> valueFromJSON(const Json::Value& json);
CefRefPtr<CefListValue> listFromJSON(const Json::Value& array);

// Parses untrusted JSON text with a bound on its size and nesting; an unpaired surrogate
// escape, or a byte that is no UTF-8, in a string reads as U+FFFD.
Expected<Json::Value> parseJSON(std::string_view text, std::size_t maxBytes, int maxDepth);
std::string writeJSON(const Json::Value& json);

} // namespace platform::browser
