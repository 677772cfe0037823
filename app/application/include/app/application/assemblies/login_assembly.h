#pragma once

#include <app/container/assembly_base.h>

// Registers the System Preferences opener and the login view model, view controller and router.
class LoginAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
