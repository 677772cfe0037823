#pragma once

#include <app/container/assembly_base.h>

// Registers the presentation clients, storage utilities, merger, conflict checker, manager commands, permissions, presentation manager and folders; each registration comes with its class.
class KevraStorageAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
