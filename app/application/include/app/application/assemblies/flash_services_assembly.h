#pragma once

#include <app/container/assembly_base.h>

// Registers the editor page's in-process services and the CSS parser. Every service is
// graph-scoped, so each open kevra answers its page with objects of its own; the services
// whose classes have not landed yet get their rows with them.
class FlashServicesAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
