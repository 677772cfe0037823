#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/bundle.h>

#include <sys/types.h>

// The relaunch tool is the bundle's resource "Relaunch". It takes exactly two arguments, the
// bundle path and the process identifier in decimal, waits for that process to end and then
// starts the bundle's application again.
inline constexpr const char* kRelaunchToolName = "Relaunch";

inline constexpr const char* kRelaunchErrorDomain = "QVRelaunchErrorDomain";
inline constexpr long kRelaunchErrorToolMissing = -1;

// Starts the relaunch tool of `bundle` for this process; nothing waits for it. The tool's
// path comes from the bundle alone.
Expected<pid_t> startRelaunchTool(const platform::foundation::Bundle& bundle);
