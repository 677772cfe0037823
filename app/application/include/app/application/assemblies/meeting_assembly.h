#pragma once

#include <app/container/assembly_base.h>

// Registers the guest downloader; the present-link opener, client and view model factory are
// registered with the sharing services.
class MeetingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
