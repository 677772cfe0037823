/*
 * Starts the bundled relaunch tool as a separate process, handing it the resource path and this
 * process's identifier, or returns an error if the bundle lacks the tool.
 */
#include <app/shell/relaunch.h>

#include <platform/system/process.h>

#include <string>

Expected<pid_t> startRelaunchTool(const platform::foundation::Bundle& bundle)
{
    auto tool = bundle.pathForResource(kRelaunchToolName, "");
    if (!tool)
        return Error(kRelaunchErrorDomain, kRelaunchErrorToolMissing,
            { { platform::base::kLocalizedFailureReasonKey, "no relaunch tool in " + bundle.resourcePath().string() } });
    return platform::system::spawnProcess(*tool,
        { bundle.resourcePath().string(), std::to_string(platform::system::processIdentifier()) });
}
