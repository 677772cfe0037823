#pragma once

#include <app/container/assembly_base.h>

// Registers the guest downloader and the present-link opener, client and view model factory; each registration comes with its class.
class MeetingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
