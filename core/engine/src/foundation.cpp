/*
 * Brings the low-level services up in a fixed order and takes them down again, guarded by one
 * process-wide flag that Init, Reset and Shutdown check first.
 */
#include <kevra/engine/foundation.h>

#include <kevra/engine/platform.h>
#include <kevra/foundation/endian.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory.h>

namespace kevra {

namespace {
bool& Initialized()
{
    static bool initialized = false;
    return initialized;
}
} // namespace

// Calls aren't counted: a second Init is ignored along with its paths, and a single Shutdown ends
// the foundation for everyone.
void Foundation::Init(const FileSystemPaths& paths)
{
    LogInfo("======== Foundation init ========");
    if (Initialized()) {
        LogWarn("Foundation::Init: already initialized");
        return;
    }
    mem::Init();
    platform::Init();
    Endian::Init();
    FileSystem::Get().Init(paths);
    Initialized() = true;
    LogInfo("Foundation initialized.");
}

void Foundation::Reset()
{
    LogInfo("======== Foundation Reset ========");
    if (!Initialized()) {
        LogError("Foundation::Reset: Foundation is not initialized");
        return;
    }
    platform::Reset();
    LogInfo("Foundation Reset complete.");
}

void Foundation::Shutdown()
{
    LogInfo("======== Foundation shutdown ========");
    if (!Initialized()) {
        LogError("Foundation::Shutdown: Foundation is not initialized");
        return;
    }
    // Reverse of Init: memory came up before the platform and goes down after it.
    platform::Shutdown();
    mem::Shutdown();
    Initialized() = false;
    LogInfo("Foundation shutdown complete.");
}

bool Foundation::IsInitialized()
{
    return Initialized();
}

} // namespace kevra
