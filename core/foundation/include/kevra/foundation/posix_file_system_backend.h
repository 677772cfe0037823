#pragma once

#include <kevra/foundation/file_system.h>

#include <string>

namespace kevra {

// The Linux backend: the user's folders come from the XDG base and user directories
// (data for APPDATA, cache for CACHE and APPROOT, documents, TMPDIR); resources are read
// from the program's resource folder.
class PosixFileSystemBackend final : public FileSystemBackendBase {
public:
    // The program's resource folder: the folder of the running executable.
    PosixFileSystemBackend();
    explicit PosixFileSystemBackend(std::string resourceFolder);

    std::string GetAppRootPath() override;
    std::string GetResourcesPath() override;
    std::string GetAppDataDir() override;
    std::string GetDocumentsDir() override;
    std::string GetCacheDir() override;
    std::string GetTempDir() override;
    std::unique_ptr<File> OpenResource(const char* relativeText, const char* platformPath, FileMode mode) override;
    bool Exists(const char* platformPath) override;
    bool Mkdir(const char* platformPath) override;
    bool Delete(const char* platformPath) override;
    // Copies data, permissions, times and extended attributes (access lists included),
    // into directories too; fails when `to` already exists and leaves no partial copy.
    bool Copy(const char* from, const char* to) override;
    bool Move(const char* from, const char* to) override;
    std::vector<DirEntry> ReadDir(const char* platformPath) override;
    std::unique_ptr<unsigned char[]> LoadResourceFile(const char* name, int& size) override;
    int64_t GetFileSize(const char* platformPath) override;

private:
    std::string m_resourceFolder;
};

} // namespace kevra
