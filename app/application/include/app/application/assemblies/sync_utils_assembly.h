#pragma once

#include <app/container/assembly_base.h>

// Registers the XML handler, the video thumbnails, the XML, media and preview transfers, media
// availability and upload, and the Flash video migrator.
class SyncUtilsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
