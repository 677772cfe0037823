#pragma once

#include <app/container/assembly_base.h>

// Registers the XML handler, the downloaders and uploaders, media availability, video thumbnails and the Flash video migrator; each registration comes with its class.
class SyncUtilsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
