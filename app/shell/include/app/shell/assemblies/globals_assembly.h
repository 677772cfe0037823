#pragma once

#include <app/container/assembly_base.h>

// Registers user defaults, per-user defaults, system information, the localizer, the connectivity
// probe, the disk cache factory, the asset service, the web page opener, the clock, the main
// bundle and the capability signals; the font manager and the application launcher come with
// their classes.
class GlobalsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
