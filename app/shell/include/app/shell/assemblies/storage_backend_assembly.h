#pragma once

#include <app/container/assembly_base.h>

// Registers the storage, media and token clients and the token manager; each registration comes with its class.
class StorageBackendAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
