#pragma once

#include <app/container/assembly_base.h>

// Registers the upload and download operation factories, the sync manager and the upload guard; each registration comes with its class.
class QDSyncingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
