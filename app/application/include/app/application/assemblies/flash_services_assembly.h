#pragma once

#include <app/container/assembly_base.h>

// Registers the sixteen editor services and the CSS parser; each registration comes with its class.
class FlashServicesAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
