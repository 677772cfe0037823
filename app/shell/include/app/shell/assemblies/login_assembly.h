#pragma once

#include <app/container/assembly_base.h>

// Registers the System Preferences opener and the login view model, view controller and router; each registration comes with its class.
class LoginAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
