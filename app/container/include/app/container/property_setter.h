#pragma once

#include <app/container/service_object.h>

#include <platform/base/assert.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// One injectable property of T: its name and the setter that takes the resolved service.
// The null object sets the property to null (an empty list); a service of another type than
// the setter takes is a wiring fault and fatal.
template <typename T>
class PropertySetter final {
public:
    template <typename V>
    PropertySetter(std::string property, void (T::*setter)(std::shared_ptr<V>))
        : m_property(std::move(property))
        , m_set(converting<V>(m_property, [setter](T& instance, std::shared_ptr<V> value) { (instance.*setter)(std::move(value)); }))
    {
    }

    template <typename V>
    PropertySetter(std::string property, void (T::*setter)(const std::shared_ptr<V>&))
        : m_property(std::move(property))
        , m_set(converting<V>(m_property, [setter](T& instance, std::shared_ptr<V> value) { (instance.*setter)(value); }))
    {
    }

    template <typename V>
    PropertySetter(std::string property, void (T::*setter)(std::vector<std::shared_ptr<V>>))
        : m_property(std::move(property))
        , m_set(converting<std::vector<std::shared_ptr<V>>>(m_property, listSetter<V>(setter)))
    {
    }

    template <typename V>
    PropertySetter(std::string property, void (T::*setter)(const std::vector<std::shared_ptr<V>>&))
        : m_property(std::move(property))
        , m_set(converting<std::vector<std::shared_ptr<V>>>(m_property, listSetter<V>(setter)))
    {
    }

    const std::string& property() const { return m_property; }
    void set(T& instance, const ServiceObject& value) const { m_set(instance, value); }

private:
    using Apply = std::function<void(T&, const ServiceObject&)>;

    template <typename V, typename F>
    static Apply converting(const std::string& property, F apply)
    {
        return [apply = std::move(apply), property](T& instance, const ServiceObject& value) {
            auto converted = value.as<V>();
            KEVRA_ASSERT(converted || value.isNull(),
                "Property " + serviceKey<T>() + "." + property + " cannot take a " + value.className());
            apply(instance, std::move(converted));
        };
    }

    template <typename V, typename Setter>
    static auto listSetter(Setter setter)
    {
        return [setter](T& instance, std::shared_ptr<std::vector<std::shared_ptr<V>>> list) {
            (instance.*setter)(list ? std::move(*list) : std::vector<std::shared_ptr<V>> {});
        };
    }

    std::string m_property;
    Apply m_set;
};

// The properties of T that the container facade may inject, by name.
template <typename T>
class PropertySetterTable final {
public:
    PropertySetterTable(std::initializer_list<PropertySetter<T>> setters) : m_setters(setters) {}

    const PropertySetter<T>* find(const std::string& property) const
    {
        for (const auto& setter : m_setters) {
            if (setter.property() == property)
                return &setter;
        }
        return nullptr;
    }

private:
    std::vector<PropertySetter<T>> m_setters;
};

// Specialise for each class that receives injected properties:
//
//     template <> struct PropertySetters<QVAppDelegate> {
//         static const PropertySetterTable<QVAppDelegate>& table();
//     };
template <typename T>
struct PropertySetters;
