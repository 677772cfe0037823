#pragma once

#include <app/container/assembly_base.h>

// Registers the XML parser factory, the archivers, the kvb bundle utilities, the cancellable file
// copier and the import and export job manager; the converters, the export and import factories
// and their interface flows come with their classes.
class KevraIOAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
