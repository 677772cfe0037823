#pragma once

#include <app/container/assembly_base.h>

// Registers the version tracker, the updater holder and the update manager; each registration comes with its class.
class AppUpdateAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
