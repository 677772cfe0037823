#pragma once

#include <app/container/assembly_base.h>

// Registers the analytics event logger, the log descriptors and the legacy and structured log pipelines; each registration comes with its class.
class LoggingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
