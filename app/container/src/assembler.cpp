#include <app/container/assembler.h>

namespace di {

std::shared_ptr<Assembler> Assembler::create(std::vector<std::shared_ptr<Assembly>> assemblies,
    std::shared_ptr<Container> container)
{
    return std::shared_ptr<Assembler>(new Assembler(std::move(assemblies), std::move(container)));
}

Assembler::Assembler(std::vector<std::shared_ptr<Assembly>> assemblies, std::shared_ptr<Container> container)
    : m_assemblies(std::move(assemblies))
    , m_container(std::move(container))
{
    for (const auto& assembly : m_assemblies)
        assembly->assemble(m_container);
    for (const auto& assembly : m_assemblies)
        assembly->loaded(*m_container);
}

} // namespace di
