#pragma once

#include <app/container/assembly_base.h>

// Registers the preferences window, its general pane and the pane's view model; each registration comes with its class.
class PreferencesWindowAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
