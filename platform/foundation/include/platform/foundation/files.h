#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/date.h>
#include <platform/foundation/property_value.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

// Whole-file and folder operations. Failures are kFileErrorDomain errors carrying the path
// (kFilePathErrorKey) and the system's errno (kErrnoErrorKey).
namespace platform::foundation {

using Path = std::filesystem::path;

// Anything at the path (symbolic links followed).
bool fileExists(const Path& path);
bool isDirectory(const Path& path);

Expected<void> createDirectory(const Path& path, bool withIntermediateDirectories = true);
// Removes a file or a whole tree; succeeds when nothing is left, also when nothing was there.
Expected<void> removeItem(const Path& path);
// Copies a file or a tree (symbolic links as links); fails when the destination exists.
Expected<void> copyItem(const Path& from, const Path& to);
// Renames; fails when the destination exists. Across file systems the item is copied to a
// hidden ".<name>.<uuid>.part" beside the destination, flushed, renamed into place and only
// then removed from its source, so the destination's name never holds a partial copy. Once
// the item is in place the move has succeeded: a source that cannot be removed then is logged
// (its path and why) and removed at a later move, while its path still holds that same item.
Expected<void> moveItem(const Path& from, const Path& to);
// Moves or copies `from` to `to`, or, when something is there already, to the first free one
// of "<to>.2", "<to>.3", ...: what an earlier call kept is never replaced. The path it went to.
Expected<Path> moveItemToFreeName(const Path& from, const Path& to);
Expected<Path> copyItemToFreeName(const Path& from, const Path& to);
// Removes from `folder` the partial copies (".<name>.<uuid>.part" files) of moves across file
// systems that were killed: those whose status last changed before `before`, by default the
// start of this process, so the partial of a move running now stays. Nothing else is touched;
// a missing folder holds none.
Expected<void> removePartialsOfEarlierMoves(const Path& folder, std::optional<Date> before = std::nullopt);
// A hard link, or a copy where the two paths lie on different file systems.
Expected<void> linkOrCopyItem(const Path& from, const Path& to);
// The names in a folder, hidden ones included, sorted.
Expected<std::vector<std::string>> contentsOfDirectory(const Path& path);

struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type = Type::Other;
    std::uint64_t size = 0;
    Date modificationDate;
    Date creationDate; // the birth time where the file system keeps one, else the change time
    unsigned posixPermissions = 0;
};
// Of the item itself (a symbolic link is not followed).
Expected<FileAttributes> attributesOfItem(const Path& path);
Expected<void> setModificationDate(const Path& path, Date date);

Expected<Data> readFile(const Path& path);
// The file's bytes as UTF-8 text; kFileErrorNotUTF8 when they are not.
Expected<std::string> readTextFile(const Path& path);
// Replaces the file as a whole: a temporary file in the same folder, flushed to disk, then
// renamed over the target, so readers see the old content or the new, never a mix. A
// replaced file keeps its permissions. Parent folders are not created.
Expected<void> writeFileAtomically(const Path& path, std::string_view bytes);
Expected<void> writeFileAtomically(const Path& path, const Data& bytes);
// `atomically` false writes in place (truncate, then write).
Expected<void> writeFile(const Path& path, std::string_view bytes, bool atomically = true);

// Owns an open file descriptor and closes it when it goes.
class FileDescriptor final {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // Closing now reports the last write errors of some file systems.
    int close() { return ::close(release()); }

private:
    int m_fd;
};

// A read-only mapping of a whole file; an empty file maps to no bytes.
class MappedFile final {
public:
    static Expected<MappedFile> open(const Path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return { reinterpret_cast<const char*>(m_data), m_size }; }

private:
    MappedFile() = default;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// Extended attributes in the "user." namespace (the prefix is added here). Where the file
// system has none, they live in a sidecar file ".<name>.xattrs" beside the item; Sidecar
// uses it always.
enum class AttributeStore { Automatic, Sidecar };
Expected<void> setExtendedAttribute(const Path& path, const std::string& name, const Data& value, AttributeStore store = AttributeStore::Automatic);
// kFileErrorNoAttribute when the item has no such attribute.
Expected<Data> extendedAttribute(const Path& path, const std::string& name, AttributeStore store = AttributeStore::Automatic);
Expected<void> removeExtendedAttribute(const Path& path, const std::string& name, AttributeStore store = AttributeStore::Automatic);
// Every extended attribute of `from`, whatever its namespace, onto `to`, and the sidecar's
// attributes too. POSIX ACLs travel as attributes: copied where permitted, skipped where
// the target's file system or our rights refuse them.
Expected<void> copyExtendedAttributes(const Path& from, const Path& to);

// The classic file error codes that failure reasons are told by, from the errno a failure
// carries under kErrnoErrorKey: ENOENT 260, EACCES and EPERM 513, ENOSPC and EDQUOT 640,
// EROFS 642; none for any other errno or an error without one.
enum FileErrorReason : long {
    kFileErrorReasonNoSuchFile = 260,
    kFileErrorReasonNoPermission = 513,
    kFileErrorReasonOutOfSpace = 640,
    kFileErrorReasonReadOnlyVolume = 642,
};
std::optional<long> fileErrorReason(int errorNumber);
std::optional<long> fileErrorReason(const Error& error);

// The XDG folders that stand in for the user's Caches, Application Support, Logs,
// Documents, Desktop and configuration folders. They are computed, not created.
enum class UserDirectory { Caches, ApplicationSupport, Logs, Documents, Desktop, Configuration };
Path userDirectory(UserDirectory which);
Path homeDirectory();
// A new private folder (mode 0700, made by mkdtemp under $TMPDIR or /tmp) for one use;
// the caller removes it.
Expected<Path> createTemporaryDirectory(std::string_view prefix = "kevra");

// `relative` appended to `root`, refused with kFileErrorOutsideRoot when it is absolute or
// its ".." parts climb out of the root. For paths that come from outside input.
Expected<Path> pathUnderRoot(const Path& root, std::string_view relative);

} // namespace platform::foundation
