#include <app/container/assembly_base.h>

AssemblyBase::AssemblyBase(std::shared_ptr<Registrar> registrar)
    : m_registrar(std::move(registrar))
{
}

void AssemblyBase::assemble(const std::shared_ptr<di::Container>& container)
{
    m_registrar->setContainer(container);
    // Unbinds also when a registration fails, so nothing registers after a failed run.
    struct Unbind {
        Registrar& registrar;
        ~Unbind() { registrar.setContainer(nullptr); }
    } unbind { *m_registrar };
    assembleWith(*m_registrar);
}

void AssemblyBase::loaded(di::Resolver&)
{
}

void AssemblyBase::assembleWith(Registrar&)
{
}
