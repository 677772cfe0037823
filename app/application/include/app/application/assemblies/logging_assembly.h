#pragma once

#include <app/container/assembly_base.h>

// Registers the log upload client, the legacy and structured log pipelines, the analytics event
// logger, the log descriptor and the descriptor's keys of the types that exist; the other keys
// come with their classes.
class LoggingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;

private:
    static void assembleLegacyLogging(Registrar& registrar);
    static void assembleStructuredLogging(Registrar& registrar);
};
