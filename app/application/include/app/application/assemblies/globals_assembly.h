#pragma once

#include <app/container/assembly_base.h>

// Registers user defaults, per-user defaults, system information, the localizer, the connectivity
// probe, the disk cache factory, the asset service, the font manager, the web page opener, the
// clock, the main bundle and the capability signals; the application launcher comes with its
// class.
class GlobalsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
