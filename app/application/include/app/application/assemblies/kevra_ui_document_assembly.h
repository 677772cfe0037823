#pragma once

#include <app/container/assembly_base.h>

// Registers the browser client, the document controller, the storage adapters, coedit sessions, the conflict manager, the editor's service list and the viewer window controller; each registration comes with its class.
class KevraUIDocumentAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
