#pragma once

#include <platform/base/expected.h>
#include <platform/browser/cef_values.h>

#include <string>
#include <string_view>

namespace platform::browser {

inline constexpr std::size_t kMaxBindingPayloadBytes = 1 << 20;
inline constexpr int kMaxBindingDepth = 32;

struct BindingMessage {
    std::string name;
    CefRefPtr<CefListValue> arguments;
};

// Reads what the page passed to the binding: a JSON object with a "message" name (1 to
// 128 letters, digits, '_', '-', '.') and an optional "arguments" array, nothing else.
Expected<BindingMessage> parseBindingMessage(std::string_view payload);

} // namespace platform::browser
