#pragma once

#include <app/container/assembly_base.h>

// Registers the preferences window, its general pane and the pane's view model.
class PreferencesWindowAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
