#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The printed name of a registrable type: the name its own declaration gives it, with no
// module or namespace ("QVHost", "AppRouter", "NSUserDefaults"). C++ prints no type names,
// so every type that is registered, looked up by class or injected into declares its name:
//
//     KEVRA_SERVICE_KEY(QVHost, "QVHost");
//
// A type without a key cannot be registered: the trait is left undefined on purpose.
template <typename T>
struct ServiceKey;

// A list of services prints as "Array<" + the element's name + ">".
template <typename E>
struct ServiceKey<std::vector<std::shared_ptr<E>>> {
    static inline const std::string name = "Array<" + std::string(ServiceKey<E>::name) + ">";
};

template <typename T>
const std::string& serviceKey()
{
    static const std::string key(ServiceKey<T>::name);
    return key;
}

// At global scope only: a specialisation lives beside its template.
#define KEVRA_SERVICE_KEY(Type, text)                         \
    template <>                                               \
    struct ServiceKey<Type> {                                 \
        static constexpr std::string_view name = text;        \
    }
