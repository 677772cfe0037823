#pragma once

#include <app/container/assembly_base.h>

// Registers the ribbon strip above the list: the animator, the offline ribbon and the ribbon view controller.
class RibbonsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
