#pragma once

#include <app/container/assembly_base.h>

// Registers the storage, media and token clients and the token manager.
class StorageBackendAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
