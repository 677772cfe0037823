#pragma once

#include <app/container/assembly_base.h>

// Registers the live participants client and poller; the home screen's view models, controllers,
// commands and routing come with their classes.
class DashboardAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
