#pragma once

#include <concepts>
#include <optional>
#include <string_view>

// A type whose instances are made from a string and give one back: `initWithString`
// answers none when the text makes no instance. The typed identifiers are the main ones.
template <typename T>
concept QVStringConvertibleType = requires(const T& value, std::string_view text) {
    { T::initWithString(text) } -> std::same_as<std::optional<T>>;
    { value.stringValue() } -> std::convertible_to<std::string_view>;
};
