#pragma once

#include <app/container/assembly_base.h>

// Registers the version tracker, the updater holder and the update manager (also as its interface).
class AppUpdateAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
