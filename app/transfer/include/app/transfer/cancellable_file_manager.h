#pragma once

#include <platform/base/error.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kQVCancellableFileManagerErrorDomain = "QVCancellableFileManagerErrorDomain";
// Both hold paths as texts.
inline constexpr const char* kQVCancellableFileManagerErrorSourcePathKey = "source";
inline constexpr const char* kQVCancellableFileManagerErrorTargetPathKey = "target";

enum QVCancellableFileManagerErrorCode : long {
    QVCancellableFileManagerErrorCancelled = -1, // the progress block asked to stop
    QVCancellableFileManagerErrorNoSuchFile = -2,
    QVCancellableFileManagerErrorFileExists = -3,
    QVCancellableFileManagerErrorOther = -4,
};

// Called with the bytes copied so far and a stop flag that is false on entry; setting it
// stops the copy. Runs on the copying thread, inside the copy, so it must return quickly.
using QVCopyProgressBlock = std::function<void(std::uint64_t bytesCopied, bool* stop)>;

// Copies files in chunks (data, mode, times and extended attributes) and tells a progress
// block after every chunk, so that long media copies stay cancellable. Stateless: copies
// may run on any number of threads at once. Errors carry the source, the target and the
// failed call's errno (under "errno").
class QVCancellableFileManager final {
public:
    static std::shared_ptr<QVCancellableFileManager> sharedInstance();

    // An existing target file is overwritten.
    bool copyFileAtPathToPath(const std::string& sourcePath, const std::string& targetPath, const QVCopyProgressBlock& progressBlock,
        std::uint64_t* bytesWritten, Error* error) const;
    // In order; the first failure ends the run, leaving the files copied before it in place.
    // The block sees the bytes copied across the whole list.
    bool copyFilesAtPathsToPaths(const std::vector<std::string>& sourcePaths, const std::vector<std::string>& targetPaths,
        const QVCopyProgressBlock& progressBlock, std::uint64_t* bytesWritten, Error* error) const;

    static long convertErrorCode(int errorNumber);
};

void QVSetErrorIfNotNull(Error* out, const Error& error);
