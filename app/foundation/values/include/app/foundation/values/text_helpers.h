#pragma once

#include <app/foundation/values/character_set.h>

#include <platform/foundation/property_value.h>

#include <optional>
#include <string>
#include <string_view>

// Small operations on UTF-8 texts that many components share. Lengths and positions, where
// they matter, count UTF-16 code units.

// Without white space and line breaks at both ends.
std::string qv_trim(std::string_view text);
// Every character after the first that is neither "@" nor "." becomes "*".
std::string qv_stringByMaskingEmail(std::string_view text);
// Whether the needle occurs, ignoring case and diacritics; true for an empty or absent needle.
bool qv_contains(std::string_view text, const std::optional<std::string_view>& needle);
// None when the bytes are not valid UTF-8.
std::optional<std::string> qv_stringWithUTF8Data(const platform::foundation::Data& bytes);
// The text without any character of the set; the text unchanged without a set.
std::string qv_stringByRemovingCharactersInSet(std::string_view text, const QVCharacterSet* set);
