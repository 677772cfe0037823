#pragma once

#include <app/container/assembly_base.h>

// Registers the four named base URLs of the service; each registration comes with its class.
class ServiceHostsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
