#pragma once

#include <app/container/assembly_base.h>

// Registers the ribbon view controller, the offline ribbon and the ribbon animator; each registration comes with its class.
class RibbonsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
