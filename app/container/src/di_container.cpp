#include <app/container/di_container.h>

#include <platform/base/assert.h>

namespace {

// Class-wide, as the one graph of the process is: written once at launch before any look-up.
std::shared_ptr<AppDependenciesProtocol>& publishedDependencies()
{
    static std::shared_ptr<AppDependenciesProtocol> dependencies;
    return dependencies;
}

ServiceObject lookUp(const Registrar::FactoryTable& (Registrar::*table)() const, const char* kind, const std::string& key)
{
    const auto& dependencies = publishedDependencies();
    KEVRA_ASSERT(dependencies != nullptr, std::string("Service ") + kind + " " + key + " looked up before the dependencies exist");
    auto registrar = dependencies->registrar();
    KEVRA_ASSERT(registrar != nullptr, std::string("Service ") + kind + " " + key + " looked up without a registrar");
    const auto& factories = ((*registrar).*table)();
    auto found = factories.find(key);
    KEVRA_ASSERT(found != factories.end(), std::string("No service registered ") + kind + " " + key);
    return found->second();
}

} // namespace

std::shared_ptr<AppDependenciesProtocol> DIContainer::dependencies()
{
    return publishedDependencies();
}

void DIContainer::setDependencies(std::shared_ptr<AppDependenciesProtocol> dependencies)
{
    publishedDependencies() = std::move(dependencies);
}

ServiceObject DIContainer::resolveObjectForTypeKey(const std::string& typeKey)
{
    return lookUp(&Registrar::typedFactories, "for type", typeKey);
}

ServiceObject DIContainer::resolveObjectForKey(const std::string& key)
{
    return lookUp(&Registrar::namedFactories, "for key", key);
}

void DIContainer::requireSetter(bool found, const std::string& key)
{
    KEVRA_ASSERT(found, "No settable property for " + key);
}
