#pragma once

#include <app/container/assembly_base.h>

// Registers the thumbnails' memory and disk caches, their two-level cache and the thumbnail manager.
class ThumbnailCacheAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
