#pragma once

#include <app/container/assembly_base.h>

// Registers the presentation and team-folder clients, the storage utilities, the presentation
// library with its merger, conflict checker and command factory, the permission manager and the
// folder manager.
class KevraStorageAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
