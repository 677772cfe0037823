#pragma once

#include <app/container/app_dependencies_protocol.h>
#include <app/container/property_setter.h>
#include <app/container/service_key.h>
#include <app/container/service_object.h>

#include <memory>
#include <string>
#include <vector>

// Services for code that cannot name their types in advance, and for objects made outside
// the container (the application delegate, documents, descriptors): look-up by class, by
// registration name, and injection of an object's properties by key. Every look-up runs
// the stored factory anew, so lifetimes are the container's. Looking up before the
// dependencies are published, or a key without an entry, is fatal.
class DIContainer final {
public:
    DIContainer() = delete;

    // The process's application dependencies, published once at launch.
    static std::shared_ptr<AppDependenciesProtocol> dependencies();
    static void setDependencies(std::shared_ptr<AppDependenciesProtocol> dependencies);

    // The service registered last for class T, by T's printed name.
    template <typename T>
    static ServiceObject resolveObjectForType()
    {
        return resolveObjectForTypeKey(serviceKey<T>());
    }

    // The service registered last under this name.
    static ServiceObject resolveObjectForKey(const std::string& key);

    // Sets each listed property of `instance`, in order, to the service registered under
    // "<T's printed name>.<property>", through T's setter table.
    template <typename T>
    static void injectPropertiesFor(const std::vector<std::string>& properties, T& instance);

private:
    static ServiceObject resolveObjectForTypeKey(const std::string& typeKey);
    static void requireSetter(bool found, const std::string& key);
};

template <typename T>
void DIContainer::injectPropertiesFor(const std::vector<std::string>& properties, T& instance)
{
    const std::string& className = serviceKey<T>();
    const auto& setters = PropertySetters<T>::table();
    for (const auto& property : properties) {
        const std::string key = className + "." + property;
        auto value = resolveObjectForKey(key);
        const auto* setter = setters.find(property);
        requireSetter(setter != nullptr, key);
        setter->set(instance, value);
    }
}
