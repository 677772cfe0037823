#pragma once

#include <app/container/assembly_base.h>

// Registers the URL event dispatcher, the style manager, the feedback client, the application router, the create flow and the application delegate's collaborators; each registration comes with its class.
class AppAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
