#pragma once

#include <app/foundation/diagnostics/leveled_sinks.h>

#include <filesystem>
#include <memory>

// The application's diagnostic outlets, set up first at launch: a log file of its own for
// each launch (one file of at most 65536 bytes), the system log and the console with colours
// and one-line records. They take the diagnostic levels only: the legacy and analytics lines
// go to their own pipelines. Returns the file logger.
std::shared_ptr<QVRollingFileLogger> qv_setupDiagnosticLogging(LeveledLog& log, std::filesystem::path folder = {});
