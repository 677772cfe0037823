/*
 * Feeds one input to the binding parser, the message splitter with its JSON conversion, and the
 * origin function. Parse failures are fine; a crash or a broken origin rule is a finding.
 */
#include "binding_message.h"
#include "devtools_connection.h"
#include "json_values.h"
#include "origin_policy.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The same bytes as a binding payload, as a stretch of the DevTools pipe and as a URL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto binding = platform::browser::parseBindingMessage(text);
    if (binding && binding->arguments)
        (void)binding->arguments->GetSize();

    platform::browser::MessageSplitter splitter(1 << 16);
    std::vector<std::string> messages;
    // Cutting the input in half lets a message straddle two appends.
    splitter.append(text.substr(0, size / 2), messages);
    splitter.append(text.substr(size / 2), messages);
    for (auto& message : messages)
        if (auto json = platform::browser::parseJSON(message, 1 << 16, 100))
            platform::browser::valueFromJSON(*json);

    auto origin = platform::browser::originOf(text);
    // An origin must be its own origin, so applying originOf twice changes nothing.
    if (!origin.empty() && platform::browser::originOf(origin) != origin)
        __builtin_trap();
    return 0;
}
