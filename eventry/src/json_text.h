#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Appending forms of the JSON renderings, so a field writes its key and value into one text.
namespace eventry::detail {

void appendText(std::string& out, std::string_view text);
void appendInteger(std::string& out, std::int64_t value);
void appendDouble(std::string& out, double value);
void appendBoolean(std::string& out, bool value);

// Copies `text` to `to` and tells whether every byte of it goes out as it stands, so that
// the copy in quotes is its literal. When not, the copy is of no use.
bool copyPlainText(char* to, std::string_view text);

// The longest text `writeInteger` and `writeDouble` write.
inline constexpr std::size_t kLongestNumberText = 32;
char* writeInteger(char* to, std::int64_t value);
char* writeDouble(char* to, double value);

} // namespace eventry::detail
