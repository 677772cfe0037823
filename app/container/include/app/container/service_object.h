#pragma once

#include <app/container/service_key.h>

#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

// A service as code that knows no service type in advance receives it: any registered
// instance, a list of them, or the one shared null object that stands for "the container
// yielded nothing". Never absent: a default-made object is the null object.
class ServiceObject final {
public:
    ServiceObject();

    // The same object every time, so callers may compare against it.
    static ServiceObject null();
    // A null pointer gives the null object.
    template <typename T>
    static ServiceObject wrap(std::shared_ptr<T> instance);
    static ServiceObject array(std::vector<ServiceObject> elements);
    // Wraps what a registration of T resolved: a list becomes an array object of its elements.
    template <typename T>
    static ServiceObject fromResolved(std::shared_ptr<T> resolved);

    bool isNull() const;
    bool isArray() const;
    // The elements of an array object; empty for anything else.
    const std::vector<ServiceObject>& elements() const;
    // "NSNull", "NSArray", or the printed name of the wrapped instance's registered type.
    const std::string& className() const { return *m_className; }

    // The instance as a T when it was wrapped as exactly that type (a list: when every element
    // is one); null otherwise, and for the null object.
    template <typename T>
    std::shared_ptr<T> as() const;
    template <typename T>
    bool is() const { return as<T>() != nullptr; }

    // Identity, as objects compare.
    bool operator==(const ServiceObject& other) const { return m_pointer == other.m_pointer; }

private:
    ServiceObject(std::shared_ptr<void> pointer, std::type_index type, const std::string* className);

    std::shared_ptr<void> m_pointer;
    std::type_index m_type;
    const std::string* m_className; // a key that lives for the process
};

template <typename T>
ServiceObject ServiceObject::wrap(std::shared_ptr<T> instance)
{
    if (!instance)
        return null();
    return ServiceObject(std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(instance)),
        typeid(std::remove_const_t<T>), &serviceKey<std::remove_const_t<T>>());
}

template <typename T>
ServiceObject ServiceObject::fromResolved(std::shared_ptr<T> resolved)
{
    if constexpr (di::detail::ServiceArrayTraits<T>::value) {
        if (!resolved)
            return null();
        std::vector<ServiceObject> elements;
        elements.reserve(resolved->size());
        for (const auto& element : *resolved)
            elements.push_back(wrap(element));
        return array(std::move(elements));
    } else {
        return wrap(std::move(resolved));
    }
}

template <typename T>
std::shared_ptr<T> ServiceObject::as() const
{
    if constexpr (di::detail::ServiceArrayTraits<T>::value) {
        using Element = typename di::detail::ServiceArrayTraits<T>::Element;
        if (!isArray())
            return nullptr;
        auto list = std::make_shared<T>();
        list->reserve(elements().size());
        for (const auto& element : elements()) {
            auto value = element.as<Element>();
            if (!value)
                return nullptr;
            list->push_back(std::move(value));
        }
        return list;
    } else {
        if (m_type != std::type_index(typeid(T)))
            return nullptr;
        return std::static_pointer_cast<T>(m_pointer);
    }
}
