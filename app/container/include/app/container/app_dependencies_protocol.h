#pragma once

#include <app/container/assembler.h>
#include <app/container/registrar.h>

#include <memory>

// What the container facade reads of the process's application dependencies, which the
// shell builds: the registrar whose tables it looks up, and the assembler whose resolver
// newer code resolves by type through.
class AppDependenciesProtocol {
public:
    virtual ~AppDependenciesProtocol() = default;
    virtual std::shared_ptr<di::Assembler> assembler() const = 0;
    virtual std::shared_ptr<Registrar> registrar() const = 0;
};
