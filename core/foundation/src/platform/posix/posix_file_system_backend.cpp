/*
 * Implements the file system backend on POSIX calls, with standard folders taken from XDG
 * variables and fallbacks below the home folder. Copying recurses through CopyTree, which hands
 * regular files to CopyFileData, and each level removes what it created when it fails. The
 * resource folder is used by LoadResourceFile alone; the other calls take full platform paths.
 * Results are plain booleans, null or -1, with some failures logged.
 */
#include <kevra/foundation/posix_file_system_backend.h>

#include <kevra/foundation/log.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace kevra {

namespace {

// Tries HOME, then the password database, then "/". An empty HOME counts as unset.
std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgDir(const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return HomeDir() + "/" + fallbackBelowHome;
}

// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs, lines of the form
// XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsDir()
{
    if (const char* value = std::getenv("XDG_DOCUMENTS_DIR"); value && value[0] == '/')
        return value;
    std::ifstream in(XdgDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is expanded, with no other shell syntax: for home /home/u,
        // "$HOME/Documents" gives "/home/u/Documents". A result that is not absolute is passed
        // over and the search goes on.
        if (value.compare(0, 5, "$HOME") == 0)
            value = HomeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return HomeDir() + "/Documents";
}

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating NUL, so the string is built from the returned length.
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    // A program directly below the root has its slash at index 0, where cutting would leave an
    // empty string.
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Callback for nftw. With FTW_DEPTH a folder comes after its contents, so it is empty by the time
// it is removed, and a nonzero result stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

// Copies every extended attribute, so access lists (system.posix_acl_*) travel too.
// Attributes the target's file system or our rights do not allow are skipped, as a copy
// between file systems must.
bool CopyAttributes(const char* from, const char* to, bool followLinks)
{
    auto list = followLinks ? ::listxattr : ::llistxattr;
    auto get = followLinks ? ::getxattr : ::lgetxattr;
    auto set = followLinks ? ::setxattr : ::lsetxattr;
    ssize_t size = list(from, nullptr, 0);
    // A source file system without extended attributes has nothing to copy, which counts as
    // success.
    if (size < 0)
        return errno == ENOTSUP;
    if (size == 0)
        return true;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = list(from, names.data(), names.size());
    if (size < 0)
        return false;
    // The list is a run of NUL-terminated names. For "user.a" and "user.bc" the size is 15 and the
    // offsets are 0 and 7; the next step reaches 15 and ends the loop.
    for (std::size_t at = 0; at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t valueSize = get(from, name, nullptr, 0);
        // The attribute may have gone since it was listed, so a failed lookup skips it and the
        // copy carries on.
        if (valueSize < 0)
            continue;
        std::vector<char> value(static_cast<std::size_t>(valueSize));
        valueSize = get(from, name, value.data(), value.size());
        if (valueSize < 0)
            continue;
        if (set(to, name, value.data(), static_cast<std::size_t>(valueSize), 0) != 0 && errno != ENOTSUP && errno != EPERM && errno != EACCES)
            return false;
    }
    return true;
}

bool CopyTimes(const struct stat& st, const char* to, bool followLinks)
{
    timespec times[2] = { st.st_atim, st.st_mtim };
    return ::utimensat(AT_FDCWD, to, times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool CopyFileData(const char* from, const char* to, const struct stat& st)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL: never write into something that appeared under the target's name meanwhile.
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Returns without unlinking, because a file already under that name is not ours to remove.
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // write may take fewer bytes than asked, so the rest of the chunk is sent again from where
        // it stopped.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    // The file is created with 0600 to keep others out while it fills, and the source mode comes
    // only afterwards. fchmod is not subject to the umask, and writing could clear set-id bits set
    // earlier.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    // close stands first so that it runs even after a failure, and an error it reports late still
    // fails the copy.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    // Times come last, after the writes that would change them.
    ok = ok && CopyAttributes(from, to, true) && CopyTimes(st, to, true);
    if (!ok)
        ::unlink(to);
    return ok;
}

// Copies files, links and folders; other kinds such as sockets and devices make the copy fail.
// lstat looks at a link itself, so links are recreated with the same target text and not followed.
bool CopyTree(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return CopyFileData(from.c_str(), to.c_str(), st);
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report size 0 for a link, in which case PATH_MAX is used. The extra
        // byte holds the NUL that readlink does not write.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return false;
        target[static_cast<std::size_t>(n)] = 0;
        if (::symlink(target.data(), to.c_str()) != 0)
            return false;
        // The result is ignored: a link whose times can't be set still counts as copied.
        CopyTimes(st, to.c_str(), false);
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    // Fails if the target already exists, and returns before the cleanup below so that an existing
    // folder is not deleted.
    if (::mkdir(to.c_str(), 0700) != 0)
        return false;
    bool ok = true;
    if (DIR* dir = ::opendir(from.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (!CopyTree(from + "/" + entry->d_name, to + "/" + entry->d_name)) {
                ok = false;
                break;
            }
        }
        ::closedir(dir);
    } else {
        ok = false;
    }
    // Mode and times last: filling the folder changes its times and may need write access.
    ok = ok && ::chmod(to.c_str(), st.st_mode & 07777) == 0 && CopyAttributes(from.c_str(), to.c_str(), true)
        && CopyTimes(st, to.c_str(), true);
    // Removes the partly built folder. FTW_PHYS keeps the walk from following copied links and
    // deleting files outside the tree.
    if (!ok)
        ::nftw(to.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
    return ok;
}

} // namespace

PosixFileSystemBackend::PosixFileSystemBackend() : m_resourceFolder(ExecutableFolder()) {}

PosixFileSystemBackend::PosixFileSystemBackend(std::string resourceFolder) : m_resourceFolder(std::move(resourceFolder)) {}

std::string PosixFileSystemBackend::GetAppRootPath()
{
    return GetCacheDir() + "/";
}

std::string PosixFileSystemBackend::GetResourcesPath()
{
    return GetAppRootPath();
}

std::string PosixFileSystemBackend::GetAppDataDir()
{
    return XdgDir("XDG_DATA_HOME", ".local/share");
}

std::string PosixFileSystemBackend::GetDocumentsDir()
{
    return DocumentsDir();
}

std::string PosixFileSystemBackend::GetCacheDir()
{
    return XdgDir("XDG_CACHE_HOME", ".cache");
}

std::string PosixFileSystemBackend::GetTempDir()
{
    if (const char* value = std::getenv("TMPDIR"); value && value[0] == '/')
        return value;
    return "/tmp";
}

std::unique_ptr<File> PosixFileSystemBackend::OpenResource(const char*, const char* platformPath, FileMode mode)
{
    return Open(platformPath, mode);
}

// stat follows links, so a link whose target is missing counts as absent.
bool PosixFileSystemBackend::Exists(const char* platformPath)
{
    struct stat st {};
    return ::stat(platformPath, &st) == 0;
}

bool PosixFileSystemBackend::Mkdir(const char* platformPath)
{
    if (::mkdir(platformPath, 0777) == 0)
        return true;
    // A folder that is already there counts as success, a file of that name does not. Parents are
    // not created, so a missing one makes this fail.
    if (errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(platformPath, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystemBackend::Delete(const char* platformPath)
{
    // remove handles files, links and empty folders. Only when it fails does the tree walk run,
    // which covers folders with contents.
    if (::remove(platformPath) == 0)
        return true;
    return ::nftw(platformPath, RemoveEntry, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

bool PosixFileSystemBackend::Copy(const char* from, const char* to)
{
    struct stat st {};
    // The target must be certainly absent: a dangling link there counts as present, and an lstat
    // error other than ENOENT leaves the question open, so both refuse the copy.
    if (::lstat(from, &st) != 0 || ::lstat(to, &st) == 0 || errno != ENOENT)
        return false;
    return CopyTree(from, to);
}

bool PosixFileSystemBackend::Move(const char* from, const char* to)
{
    // Unlike Copy, rename replaces an existing target file, and it fails when the two paths lie on
    // different file systems.
    return ::rename(from, to) == 0;
}

std::vector<DirEntry> PosixFileSystemBackend::ReadDir(const char* platformPath)
{
    std::vector<DirEntry> entries;
    DIR* dir = ::opendir(platformPath);
    if (!dir) {
        LogError("Could not open directory %s", platformPath);
        return entries;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string path = Join(Path(NONE, platformPath), entry->d_name).GetString();
        struct stat st {};
        // lstat describes the entry itself, so a link to a folder is listed as no directory.
        if (::lstat(path.c_str(), &st) != 0) {
            LogError("Could not stat entry %s: %d", path, errno);
            continue;
        }
        entries.push_back({ entry->d_name, S_ISDIR(st.st_mode) });
    }
    ::closedir(dir);
    return entries;
}

// Returns the file's bytes in a buffer the caller owns, or null on failure. size is written only
// once the file has been read, so it means something only with a non-null result.
std::unique_ptr<unsigned char[]> PosixFileSystemBackend::LoadResourceFile(const char* name, int& size)
{
    std::string fullPath = m_resourceFolder + "/" + (name ? name : "");
    if (!Exists(fullPath.c_str())) {
        LogWarn("Resource file %s not found", fullPath);
        return nullptr;
    }
    int64_t length = GetFileSize(fullPath.c_str());
    if (length < 0 || length >= INT_MAX)
        return nullptr;
    // make_unique zeroes the array, so the extra byte leaves a NUL after the contents.
    auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(length) + 1);
    std::unique_ptr<File> file = Open(fullPath.c_str(), READ);
    if (!file) {
        LogWarn("Could not open file %s", name ? name : "");
        return nullptr;
    }
    size = file->Read(buffer.get(), static_cast<int>(length));
    if (size != length)
        return nullptr;
    return buffer;
}

int64_t PosixFileSystemBackend::GetFileSize(const char* platformPath)
{
    struct stat st {};
    return ::stat(platformPath, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::unique_ptr<IFileSystemBackend> CreateOSFileSystemBackend()
{
    return std::make_unique<PosixFileSystemBackend>();
}

} // namespace kevra
