#pragma once

#include <json/reader.h>
#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Reads one JSON text with the settings of `builder` (jsoncpp's defaults without one). The
// reader throws on some inputs, nesting past its stack limit among them; here such a text is
// refused like any other unreadable one: false, with the reader's message in `errors`.
// Nothing is thrown out of it, so outside input never ends the program through the reader.
bool readJSONText(const Json::CharReaderBuilder& builder, std::string_view text, Json::Value& root, std::string* errors = nullptr);
// With a reader kept by the caller (one per thread: a reader is not shared between threads).
bool readJSONText(Json::CharReader& reader, std::string_view text, Json::Value& root, std::string* errors = nullptr);
bool readJSONText(std::string_view text, Json::Value& root, std::string* errors = nullptr);

// The text with every string one that reads as UTF-8, as a browser reads an answer: each
// ill-formed sequence of bytes (replacingInvalidUTF8) and each escape of an unpaired surrogate
// (which the reader would turn into bytes that are no UTF-8) becomes U+FFFD. None when the text
// is so already. Outside its strings a text that reads holds neither, so nothing else changes.
std::optional<std::string> jsonTextWithValidStrings(std::string_view text);

namespace detail {
// How a large text is read in slices: its bulk array (the root, or a member of the root object
// named `key`) spans [arrayStart, arrayEnd] and its elements stand in `slices`, in order, a run
// of whole elements each. None when the text is read whole.
struct JSONArraySplit {
    std::size_t arrayStart = 0;
    std::size_t arrayEnd = 0;
    std::optional<std::string> key;
    std::vector<std::string_view> slices;
};
std::optional<JSONArraySplit> splitForReading(std::string_view text);
// Texts so far whose value came from their slices rather than from a read of the whole.
std::uint64_t textsReadInSlices();
} // namespace detail

} // namespace platform::foundation
