#pragma once

#include <app/container/assembly_base.h>

// Registers archivers, the XML converter and parsers, the document factory, export and import and their interface flows; each registration comes with its class.
class KevraIOAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
