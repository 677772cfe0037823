#pragma once

#include <app/container/assembly_base.h>

// Registers the cancellable file copier and the import and export job manager; the archivers,
// converters, factories and interface flows come with their classes.
class KevraIOAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
