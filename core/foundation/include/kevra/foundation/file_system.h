#pragma once

#include <kevra/foundation/file.h>
#include <kevra/foundation/path.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kevra {

// Directories handed to FileSystem::Init; an empty one leaves the backend's directory in force.
struct FileSystemPaths final {
    std::string appRoot;
    std::string resources;
    std::string documents;
    std::string appData;
    std::string cache;
    std::string temporary;
};

struct DirEntry final {
    std::string name;
    bool isDirectory = false;
    bool operator==(const DirEntry&) const = default;
};

// What the file system needs of the platform. Every path is a complete platform path.
class IFileSystemBackend {
public:
    virtual ~IFileSystemBackend() = default;
    virtual std::string GetAppRootPath() = 0;
    virtual std::string GetResourcesPath() = 0;
    virtual std::string GetAppDataDir() = 0;
    virtual std::string GetDocumentsDir() = 0;
    virtual std::string GetCacheDir() = 0;
    virtual std::string GetTempDir() = 0;
    virtual std::unique_ptr<File> Open(const char* platformPath, FileMode mode) = 0;
    virtual std::unique_ptr<File> OpenResource(const char* relativeText, const char* platformPath, FileMode mode) = 0;
    virtual bool Exists(const char* platformPath) = 0;
    // True when the directory was made or a directory of that name is already there.
    virtual bool Mkdir(const char* platformPath) = 0;
    virtual bool Delete(const char* platformPath) = 0;
    virtual bool Copy(const char* from, const char* to) = 0;
    virtual bool Move(const char* from, const char* to) = 0;
    virtual std::vector<DirEntry> ReadDir(const char* platformPath) = 0;
    // A NUL-terminated copy of a file of the program's resources, or null.
    virtual std::unique_ptr<unsigned char[]> LoadResourceFile(const char* name, int& size) = 0;
    virtual int64_t GetFileSize(const char* platformPath) = 0;
};

// Open and a plain byte copy for any platform.
class FileSystemBackendBase : public IFileSystemBackend {
public:
    std::unique_ptr<File> Open(const char* platformPath, FileMode mode) override;
    // Leaves the destination untouched when the source cannot be opened.
    bool Copy(const char* from, const char* to) override;
};

std::unique_ptr<IFileSystemBackend> CreateOSFileSystemBackend();

// The viewer core's single entry to files: resolves a Path through the table of
// predefined roots and works through a replaceable platform backend. Until Init, every
// root but NONE resolves to the path's text alone. Init and SetDefaultPath run before
// other threads use the file system; afterwards it is only read and may be used from any thread.
class FileSystem {
public:
    // The process-wide instance.
    static FileSystem& Get();
    // A separate instance over `backend`, for code that must not share the process's table.
    static std::unique_ptr<FileSystem> Create(std::unique_ptr<IFileSystemBackend> backend);

    virtual ~FileSystem() = default;
    virtual void Init(const FileSystemPaths& paths) = 0;
    virtual const FileSystemPaths& GetPaths() const = 0;
    virtual void Shutdown() = 0;
    virtual std::unique_ptr<File> OpenFile(const Path& path, FileMode mode) = 0;
    // The whole file plus a terminating 0 and its size; null and size -1 when it cannot be opened.
    virtual std::unique_ptr<unsigned char[]> LoadFile(const Path& path, int& size) = 0;
    // Replaces the file at once (a new file renamed over the old one); the bytes written or -1.
    virtual int WriteFile(const Path& path, const void* data, int size) = 0;
    virtual std::vector<DirEntry> ReadDir(const Path& path) = 0;
    virtual Path GetPathByID(PathID id) const = 0;
    virtual int64_t GetFileSize(const Path& path) = 0;
    virtual void SetDefaultPath(const Path& path) = 0;
    virtual std::string BuildOSPath(const Path& path) const = 0;
    // Creates the directory and its parents; false when any of them is a file.
    virtual bool CreateDirectoryPath(const Path& path) = 0;
    virtual bool CreateFilePath(const Path& path) = 0;
    virtual bool Exists(const Path& path) = 0;
    virtual bool Delete(const Path& path) = 0;
    virtual bool Copy(const Path& from, const Path& to) = 0;
    virtual bool Move(const Path& from, const Path& to) = 0;
    // Refuses an archive that already exists.
    virtual bool FlatZip(const std::vector<Path>& files, const Path& archive) = 0;
    virtual bool Unzip(const Path& archive, const Path& directory) = 0;
    virtual Path BuildAbsolutePath(const Path& path) const = 0;
    virtual std::unique_ptr<IFileSystemBackend> SwapBackend(std::unique_ptr<IFileSystemBackend> backend) = 0;
};

} // namespace kevra
