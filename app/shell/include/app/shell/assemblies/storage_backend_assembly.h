#pragma once

#include <app/container/assembly_base.h>

// Registers the token client and the token manager; the storage and media clients come with their classes.
class StorageBackendAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
