#pragma once

#include <kevra/foundation/file_system.h>

namespace kevra {

// Starts and stops the foundation services: memory, the platform layer, byte order and
// the file system's directories. Called on the main thread.
class Foundation final {
public:
    static void Init(const FileSystemPaths& paths);
    static void Reset();
    static void Shutdown();
    static bool IsInitialized();
};

} // namespace kevra
