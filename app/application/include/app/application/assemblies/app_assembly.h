#pragma once

#include <app/container/assembly_base.h>

// Registers the URL event dispatcher, the style manager, the feedback client and the application
// delegate's keys of the types that exist; the application router, the create flow and the
// other keys come with their classes.
class AppAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
