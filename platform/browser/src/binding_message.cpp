/*
 * Checks a binding payload step by step and builds the message from it. The size and depth limits
 * go to the JSON parser, and the later shape checks end in an error that carries the reason.
 */
#include "binding_message.h"

#include "json_values.h"

#include <platform/browser/browser_error.h>

#include <cctype>

namespace platform::browser {

namespace {
Error malformed(const std::string& reason)
{
    return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", reason } });
}

bool validName(const std::string& name)
{
    if (name.empty() || name.size() > 128)
        return false;
    // The loop variable is unsigned because std::isalnum is undefined for negative char values.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}
} // namespace

Expected<BindingMessage> parseBindingMessage(std::string_view payload)
{
    auto json = parseJSON(payload, kMaxBindingPayloadBytes, kMaxBindingDepth);
    if (!json)
        return json.error();
    if (!json->isObject())
        return malformed("not an object");
    for (auto& key : json->getMemberNames())
        if (key != "message" && key != "arguments")
            return malformed("unknown key " + key);
    // Looking up a missing key here yields a null value, which then fails the string test.
    auto& name = (*json)["message"];
    if (!name.isString() || !validName(name.asString()))
        return malformed("no valid message name");
    // The list starts out empty, so a message without "arguments" still carries a list.
    BindingMessage message { name.asString(), CefListValue::Create() };
    if (json->isMember("arguments")) {
        auto& arguments = (*json)["arguments"];
        if (!arguments.isArray())
            return malformed("arguments is not an array");
        message.arguments = listFromJSON(arguments);
    }
    return message;
}

} // namespace platform::browser
