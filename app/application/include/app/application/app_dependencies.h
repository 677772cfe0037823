#pragma once

#include <app/container/app_dependencies_protocol.h>
#include <app/container/assembler.h>
#include <app/container/registrar.h>

#include <memory>
#include <vector>

// The application's 23 assemblies over one registrar, in run order.
std::vector<std::shared_ptr<di::Assembly>> qv_applicationAssemblies(const std::shared_ptr<Registrar>& registrar);

// Sets up the one container of the process: creating it creates the shared registrar, the
// application's 23 assemblies, the container and the assembler, which runs every
// assembly's registrations in a fixed order before the constructor returns. Nothing is
// built here: a registration only stores a factory, which runs at the first resolution.
// The order decides one thing, the registrar's by-type entry of a type registered twice:
// the later registration wins.
class AppDependencies final : public AppDependenciesProtocol {
public:
    AppDependencies();

    std::shared_ptr<di::Assembler> assembler() const override { return m_assembler; }
    std::shared_ptr<Registrar> registrar() const override { return m_registrar; }

private:
    std::shared_ptr<di::Assembler> m_assembler;
    std::shared_ptr<Registrar> m_registrar;
};

// The name the application delegate knows it by.
using QVAppDependencies = AppDependencies;
