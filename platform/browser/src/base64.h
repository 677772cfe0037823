#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::browser {

std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; whitespace is not accepted.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace platform::browser
