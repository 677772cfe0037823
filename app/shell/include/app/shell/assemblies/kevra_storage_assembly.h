#pragma once

#include <app/container/assembly_base.h>

// Registers the presentation and team-folder clients and the permission manager; storage
// utilities, merger, conflict checker, manager commands, presentation manager and folders come
// with their classes.
class KevraStorageAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
