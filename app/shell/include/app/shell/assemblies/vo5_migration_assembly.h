#pragma once

#include <app/container/assembly_base.h>

// Registers the migration of the previous edition's workspace; each registration comes with its class.
class VO5MigrationAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
