/*
 * Carries either a result or the Error that stopped it in one return value. The general template
 * keeps them in a variant, index 0 for the value and 1 for the error, while the void form has just
 * an optional Error, where empty means success. Callers test hasValue() or the bool conversion
 * before they read value() or error().
 */
#pragma once

#include <platform/base/error.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::base {

// A value or the Error that prevented it. Converts implicitly from either, so a function
// returns `value` or `Error(domain, code)` alike.
template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(const T& value) : m_storage(std::in_place_index<0>, value) {}
    Expected(T&& value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    // Takes whatever a T can be built from, such as a string literal for Expected<std::string>.
    // The excluded types go to the T and Error constructors or to copy and move.
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T>
                                                      && !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Expected>>>
    Expected(U&& value) : m_storage(std::in_place_index<0>, T(std::forward<U>(value))) {}
    Expected(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Throws std::bad_variant_access when an error is held.
    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(m_storage); }
    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : m_error(std::move(error)) {}

    bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    // Call only on failure: after success the optional is empty and dereferencing it is undefined.
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace platform::base

using platform::base::Expected;
