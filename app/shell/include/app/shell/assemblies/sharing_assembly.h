#pragma once

#include <app/container/assembly_base.h>

// Registers the share and contacts clients, the pasteboard and the share view model factory; each registration comes with its class.
class SharingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
