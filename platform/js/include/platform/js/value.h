#pragma once

#include <platform/foundation/property_value.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::js {

namespace detail {
struct ContextCore;
}

// One script value, kept alive (and its context with it) for as long as the handle lives.
// Handles are used under the same rule as their context: one thread at a time.
class Value final {
public:
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    bool isUndefined() const;
    bool isNull() const;
    bool isBoolean() const;
    bool isNumber() const;
    bool isString() const;
    bool isObject() const;
    bool isArray() const;

    // The script's own conversions (ToBoolean, ToNumber, ToString); a conversion that
    // throws gives none and leaves the exception pending in the context.
    bool toBoolean() const;
    std::optional<double> toNumber() const;
    std::optional<std::string> toString() const;

    // A property of an object by name; undefined for a missing one, none when this is no
    // object or the getter threw.
    std::optional<Value> property(std::string_view name) const;
    // The names of an object's enumerable properties, in the script's enumeration order.
    std::vector<std::string> propertyNames() const;
    // The elements of an array; empty for anything else.
    std::vector<Value> elements() const;

    // Compact JSON text of the value; none when it has no JSON form or stringifying threw.
    std::optional<std::string> toJSON() const;
    // The value as a native one: objects become dictionaries of their enumerable
    // properties, arrays arrays, integral numbers integers; undefined and functions null.
    foundation::PropertyValue toPropertyValue() const;

private:
    friend class Context;
    friend struct detail::ContextCore;
    Value(std::shared_ptr<detail::ContextCore> core, const void* value);
    const void* raw() const { return m_value; }

    std::shared_ptr<detail::ContextCore> m_core;
    const void* m_value = nullptr;
};

} // namespace platform::js
