#pragma once

#include <app/container/assembly.h>
#include <app/container/registrar.h>

#include <memory>

// The base of the application's assemblies. The assembler runs each with the container; the
// base binds the shared registrar to that container for exactly the length of the
// assembly's own registrations, so registering at any other time is fatal.
class AssemblyBase : public di::Assembly {
public:
    explicit AssemblyBase(std::shared_ptr<Registrar> registrar);

    // Binds the registrar, runs assembleWith, unbinds.
    void assemble(const std::shared_ptr<di::Container>& container) final;
    // Does nothing: no assembly has work once all have run.
    void loaded(di::Resolver& resolver) final;

    // Each assembly registers its services here; the base registers nothing.
    virtual void assembleWith(Registrar& registrar);

    const std::shared_ptr<Registrar>& registrar() const { return m_registrar; }

private:
    std::shared_ptr<Registrar> m_registrar;
};
