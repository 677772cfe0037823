#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The printed name of a registrable type: the name its own declaration gives it, with no
// module or namespace ("QVHost", "AppRouter", "NSUserDefaults"). C++ prints no type names,
// so every type that is registered, looked up by class or injected into declares its name:
//
//     KEVRA_SERVICE_KEY(QVHost, "QVHost");
//
// A type without a key cannot be registered: the trait is left undefined on purpose. A list
// of services, std::vector<std::shared_ptr<E>>, needs no key of its own: it prints as
// "Array<" + E's name + ">".
template <typename T>
struct ServiceKey;

namespace di::detail {
template <typename T>
struct ServiceArrayTraits : std::false_type {};
template <typename E>
struct ServiceArrayTraits<std::vector<std::shared_ptr<E>>> : std::true_type {
    using Element = E;
};
} // namespace di::detail

template <typename T>
const std::string& serviceKey()
{
    if constexpr (di::detail::ServiceArrayTraits<T>::value) {
        static const std::string key = "Array<" + serviceKey<typename di::detail::ServiceArrayTraits<T>::Element>() + ">";
        return key;
    } else {
        static const std::string key(ServiceKey<T>::name);
        return key;
    }
}

// At global scope only: a specialisation lives beside its template.
#define KEVRA_SERVICE_KEY(Type, text)                         \
    template <>                                               \
    struct ServiceKey<Type> {                                 \
        static constexpr std::string_view name = text;        \
    }
