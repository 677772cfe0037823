#pragma once

#include <app/container/assembly_base.h>

// Registers the home screen's view models, controllers, commands and routing; each registration comes with its class.
class DashboardAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
