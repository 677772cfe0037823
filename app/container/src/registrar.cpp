#include <app/container/registrar.h>

#include <platform/base/assert.h>

std::shared_ptr<Registrar> Registrar::create()
{
    return std::shared_ptr<Registrar>(new Registrar());
}

std::shared_ptr<di::Container> Registrar::boundContainer(const std::string& typeKey, const std::optional<std::string>& name) const
{
    KEVRA_ASSERT(m_container != nullptr,
        "Registration of " + typeKey + (name ? " named \"" + *name + "\"" : std::string())
            + " outside an assembly's run");
    return m_container;
}

void Registrar::store(const std::string& typeKey, const std::optional<std::string>& name, StoredFactory factory)
{
    if (name)
        m_namedFactories[*name] = factory;
    m_typedFactories[typeKey] = std::move(factory);
}
