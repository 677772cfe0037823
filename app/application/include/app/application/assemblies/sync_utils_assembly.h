#pragma once

#include <app/container/assembly_base.h>

// Registers the video thumbnails, the XML transfers and the media availability; the XML handler,
// the media and preview transfers and the Flash video migrator come with their classes.
class SyncUtilsAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
