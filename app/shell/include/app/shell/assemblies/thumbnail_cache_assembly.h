#pragma once

#include <app/container/assembly_base.h>

// Registers the thumbnail caches and the thumbnail manager; each registration comes with its class.
class ThumbnailCacheAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
