#pragma once

#include <optional>
#include <string>

namespace platform::window {

// The system clipboard's text through SDL; needs displayAvailable().
bool setClipboardText(const std::string& text);
std::optional<std::string> clipboardText();

} // namespace platform::window
