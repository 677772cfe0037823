#pragma once

#include <platform/foundation/property_value.h>
#include <platform/js/value.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::js {

// A script context in a virtual machine of its own. A call that throws gives none and
// leaves its exception pending; the pending exception stays until the next one replaces
// it or `clearException` drops it, so reading it does not clear it. One thread at a time:
// callers that share a context serialise their use of it.
class Context final {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Runs a script; the source name and line numbers show in its exceptions.
    std::optional<Value> evaluate(std::string_view script, std::string_view sourceName = {}, int firstLine = 1);
    // Calls the global function of that name; none when there is no such function or it threw.
    std::optional<Value> callFunction(std::string_view name, const std::vector<Value>& arguments);

    Value makeUndefined();
    Value makeNull();
    Value makeBoolean(bool value);
    Value makeNumber(double value);
    // The text reaches the script as one string value, whatever characters it holds.
    Value makeString(std::string_view utf8);
    // A value parsed from JSON text; none when the text is no JSON.
    std::optional<Value> makeFromJSON(std::string_view json);

    // The pending exception as a native value: a thrown object becomes a dictionary of its
    // enumerable properties plus "name", "message", "line" and "column" read by name (an
    // error's own are not enumerable); anything else converts as a value does.
    std::optional<foundation::PropertyValue> exception() const;
    void clearException();

private:
    std::shared_ptr<detail::ContextCore> m_core;
};

} // namespace platform::js
