#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appending forms of the JSON renderings, so a field writes its key and value into one text.
namespace eventry::detail {

void appendText(std::string& out, std::string_view text);
void appendInteger(std::string& out, std::int64_t value);
void appendDouble(std::string& out, double value);
void appendBoolean(std::string& out, bool value);

} // namespace eventry::detail
