#pragma once

#include <app/container/assembly_base.h>

// Registers the share client; the contacts client, the pasteboard and the share view model
// factory come with their classes.
class SharingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
