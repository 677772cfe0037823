#pragma once

#include <app/container/assembly.h>
#include <app/container/container.h>

#include <memory>
#include <vector>

namespace di {

// Fills a container from a list of assemblies: creating it runs every assembly once, in list
// order (the order decides which of two registrations of the same key wins), then tells each
// that all have run. Owns the container.
class Assembler final {
public:
    static std::shared_ptr<Assembler> create(std::vector<std::shared_ptr<Assembly>> assemblies,
        std::shared_ptr<Container> container);

    // The container: what code without injected collaborators resolves through.
    Resolver& resolver() const { return *m_container; }
    const std::shared_ptr<Container>& container() const { return m_container; }
    const std::vector<std::shared_ptr<Assembly>>& assemblies() const { return m_assemblies; }

private:
    Assembler(std::vector<std::shared_ptr<Assembly>> assemblies, std::shared_ptr<Container> container);

    std::vector<std::shared_ptr<Assembly>> m_assemblies;
    std::shared_ptr<Container> m_container;
};

} // namespace di
