#pragma once

#include <app/container/assembly_base.h>

// Registers the system account store, the keychain, the login clients, the login manager and the authorizer.
class AuthenticationAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
