#include <kevra/foundation/file_system.h>

#include <kevra/foundation/log.h>
#include <kevra/foundation/zip_utils.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kevra {

namespace {

constexpr int PATH_COUNT = WORKERFS + 1;

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a new file beside the target and renames it over the target, so readers see
// either the old content or the new one, never a part. False leaves the target as it was.
bool ReplaceFile(const std::string& target, const void* data, int size)
{
    std::string destination = target;
    struct stat st {};
    bool existed = false;
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace what the link points to, not the link.
            char resolved[PATH_MAX];
            if (::realpath(target.c_str(), resolved))
                destination = resolved;
        }
        existed = ::stat(destination.c_str(), &st) == 0;
    }
    static std::atomic<int> counter = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = destination + ".kevra-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = (!existed || ::fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, data, static_cast<std::size_t>(size))
        && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), destination.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

class FileSystemImpl final : public FileSystem {
public:
    explicit FileSystemImpl(std::unique_ptr<IFileSystemBackend> backend)
        : m_paths()
        , m_table { Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT), Path(DEFAULT) }
        , m_backend(std::move(backend))
    {
    }

    void Init(const FileSystemPaths& paths) override
    {
        m_paths = paths;
        m_table[NONE] = Path(NONE);
        auto pick = [](const std::string& given, std::string platform) { return Path(NONE, given.empty() ? platform : given); };
        m_table[APPROOT] = pick(paths.appRoot, m_backend->GetAppRootPath());
        m_table[RESOURCES] = pick(paths.resources, m_backend->GetResourcesPath());
        m_table[DOCUMENTS] = pick(paths.documents, m_backend->GetDocumentsDir());
        m_table[APPDATA] = pick(paths.appData, m_backend->GetAppDataDir());
        m_table[CACHE] = pick(paths.cache, m_backend->GetCacheDir());
        m_table[TEMPORARY] = pick(paths.temporary, m_backend->GetTempDir());
        m_table[DEFAULT] = m_table[APPDATA];
    }

    const FileSystemPaths& GetPaths() const override { return m_paths; }
    void Shutdown() override {}

    std::unique_ptr<File> OpenFile(const Path& path, FileMode mode) override
    {
        if (mode == WRITE || mode == APPEND)
            CreateFilePath(path);
        std::string platformPath = BuildOSPath(path);
        std::unique_ptr<File> file = path.GetBasePath() == RESOURCES
            ? m_backend->OpenResource(path.GetString().c_str(), platformPath.c_str(), mode)
            : m_backend->Open(platformPath.c_str(), mode);
        if (file && mode == APPEND)
            file->Seek(0, 2);
        return file;
    }

    std::unique_ptr<unsigned char[]> LoadFile(const Path& path, int& size) override
    {
        std::unique_ptr<File> file = OpenFile(path, READ);
        if (!file) {
            size = -1;
            return nullptr;
        }
        int64_t length = file->Length();
        if (length < 0 || length >= std::numeric_limits<int32_t>::max()) {
            size = -1;
            return nullptr;
        }
        size = static_cast<int>(length);
        // Not zeroed first: the read fills it, and a large file would be written twice.
        auto buffer = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(size) + 1);
        if (file->Read(buffer.get(), size) < size)
            return nullptr;
        buffer[static_cast<std::size_t>(size)] = 0;
        return buffer;
    }

    int WriteFile(const Path& path, const void* data, int size) override
    {
        if (!data) {
            LogError("FileSystemImpl::WriteFile: NULL buffer");
            return -1;
        }
        if (size < 0)
            return -1;
        CreateFilePath(path);
        std::string platformPath = BuildOSPath(path);
        if (platformPath.empty() || !ReplaceFile(platformPath, data, size)) {
            LogError("Failed to open %s for writing\n", path.GetString());
            return -1;
        }
        return size;
    }

    std::vector<DirEntry> ReadDir(const Path& path) override { return m_backend->ReadDir(BuildOSPath(path).c_str()); }

    Path GetPathByID(PathID id) const override
    {
        return id >= NONE && id < PATH_COUNT ? m_table[id] : m_table[DEFAULT];
    }

    int64_t GetFileSize(const Path& path) override { return m_backend->GetFileSize(BuildOSPath(path).c_str()); }

    void SetDefaultPath(const Path& path) override
    {
        Path absolute = BuildAbsolutePath(path);
        if (!absolute.IsEmpty())
            m_table[DEFAULT] = absolute;
    }

    std::string BuildOSPath(const Path& path) const override { return BuildAbsolutePath(path).GetString(); }

    bool CreateDirectoryPath(const Path& path) override
    {
        std::string p = BuildOSPath(path);
        if (p.empty())
            return false;
        if (!Exists(path)) {
            std::size_t r = Path::GetRoot(p).size();
            for (std::size_t i = r + 1; i < p.size(); ++i) {
                if (IsPathSeparator(p[i]) && !m_backend->Mkdir(p.substr(0, i).c_str()))
                    return false;
            }
        }
        return m_backend->Mkdir(p.c_str());
    }

    bool CreateFilePath(const Path& path) override { return CreateDirectoryPath(path.ExtractFilePath()); }
    bool Exists(const Path& path) override { return m_backend->Exists(BuildOSPath(path).c_str()); }
    bool Delete(const Path& path) override { return m_backend->Delete(BuildOSPath(path).c_str()); }
    bool Copy(const Path& from, const Path& to) override { return m_backend->Copy(BuildOSPath(from).c_str(), BuildOSPath(to).c_str()); }
    bool Move(const Path& from, const Path& to) override { return m_backend->Move(BuildOSPath(from).c_str(), BuildOSPath(to).c_str()); }

    bool FlatZip(const std::vector<Path>& files, const Path& archive) override
    {
        if (Exists(archive)) {
            LogError("Re-writing or extending already existing archive files is currently not supported. %s already exists", archive.GetString());
            return false;
        }
        return ZipUtils::FlatZip(*this, files, archive);
    }

    bool Unzip(const Path& archive, const Path& directory) override
    {
        if (!CreateDirectoryPath(directory))
            return false;
        return ZipUtils::Unzip(*this, archive, directory);
    }

    Path BuildAbsolutePath(const Path& path) const override
    {
        if (path.GetBasePath() == NONE)
            return path;
        return Join(GetPathByID(path.GetBasePath()), path.GetString());
    }

    std::unique_ptr<IFileSystemBackend> SwapBackend(std::unique_ptr<IFileSystemBackend> backend) override
    {
        std::swap(backend, m_backend);
        return backend;
    }

private:
    FileSystemPaths m_paths;
    std::array<Path, PATH_COUNT> m_table;
    std::unique_ptr<IFileSystemBackend> m_backend;
};

} // namespace

FileSystem& FileSystem::Get()
{
    static FileSystemImpl instance(CreateOSFileSystemBackend());
    return instance;
}

std::unique_ptr<FileSystem> FileSystem::Create(std::unique_ptr<IFileSystemBackend> backend)
{
    return std::make_unique<FileSystemImpl>(std::move(backend));
}

std::unique_ptr<File> FileSystemBackendBase::Open(const char* platformPath, FileMode mode)
{
    return FileStd::Open(platformPath, mode);
}

bool FileSystemBackendBase::Copy(const char* from, const char* to)
{
    std::unique_ptr<File> source = Open(from, READ);
    if (!source)
        return false;
    std::unique_ptr<File> target = Open(to, WRITE);
    if (!target)
        return false;
    std::array<char, 8192> chunk;
    for (;;) {
        int got = source->Read(chunk.data(), static_cast<int>(chunk.size()));
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (target->Write(chunk.data(), got) < got)
            return false;
    }
}

} // namespace kevra
