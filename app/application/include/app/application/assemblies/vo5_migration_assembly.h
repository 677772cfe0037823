#pragma once

#include <app/container/assembly_base.h>

// Registers the migration manager of the previous edition's workspace and the uninstaller of
// that edition; the migrators come with their classes.
class VO5MigrationAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
