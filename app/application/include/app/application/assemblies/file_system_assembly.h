#pragma once

#include <app/container/assembly_base.h>

// Registers the file manager and the application-wide and per-user folder locators.
class FileSystemAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
