#pragma once

#include <app/container/assembly_base.h>

// Registers the XML parser factory, the archivers, the kvb bundle utilities, the cancellable file
// copier, the kvb export and import factories, the portable export factory with its converter,
// the import and export job manager, the kvb import and export flows and the portable export flow.
class KevraIOAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
