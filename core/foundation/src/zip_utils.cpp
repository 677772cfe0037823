/*
 * Packs files into a zip archive without their folders and unpacks archives below a directory,
 * using libzip. The overloads without a FileSystem pass the global one on. FlatZip registers its
 * sources first and libzip reads them when the archive is closed, so read errors can appear as
 * late as that. Unzip checks an entry's name, type and path before creating anything for it, then
 * ExtractEntry writes through a temporary file. Both stop at the first failure and report it as
 * false.
 */
#include <kevra/foundation/zip_utils.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory.h>

#include <zip.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kevra {

namespace {

constexpr uint64_t TRANSFER_SIZE = 65536;

// Buffers come from the foundation's default allocator once it runs, else from a private one.
class TransferBuffer final {
public:
    TransferBuffer()
    {
        m_allocator = mem::DefaultAllocator();
        if (!m_allocator) {
            // The fallback lives inside this object, so it lasts until the destructor has returned
            // the buffer to it.
            m_fallback.emplace("zip");
            m_allocator = &*m_fallback;
        }
        m_data = static_cast<char*>(m_allocator->AllocateArray(TRANSFER_SIZE, 1, 0));
    }
    ~TransferBuffer()
    {
        if (m_data)
            m_allocator->Free(m_data);
    }
    // A copy would free the same buffer twice, and its allocator pointer could refer to the other
    // object's fallback.
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;
    char* Data() const { return m_data; }

private:
    std::optional<StdAllocator> m_fallback;
    Allocator* m_allocator = nullptr;
    char* m_data = nullptr;
};

// Names other zip tools would turn into drive letters or folders are refused.
bool IsValidEntryName(const std::string& name)
{
    return !name.empty() && name.find(':') == std::string::npos && name.find('\\') == std::string::npos;
}

// The archive with no entries: only its end-of-central-directory record.
bool WriteEmptyArchive(const std::string& platformPath)
{
    static const char record[22] = { 'P', 'K', 5, 6 };
    std::unique_ptr<File> file = FileStd::Open(platformPath.c_str(), WRITE);
    // A short write counts as failure, since a truncated record is not a readable archive.
    return file && file->Write(record, sizeof(record)) == static_cast<int>(sizeof(record));
}

// An entry name that would not land below the directory: empty, absolute, with a drive
// letter or with a ".." component.
bool EscapesDirectory(const std::string& name)
{
    if (name.empty())
        return true;
    if (IsPathSeparator(name[0]) || (name.size() >= 2 && name[1] == ':'))
        return true;
    // Looks at whole components between separators: "a/../b" is refused at its second component,
    // while "a..b" passes because the dots are only part of a name.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsPathSeparator(name[end]))
            ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

// A symbolic link stored by a Unix zip tool: extracted, it could point anywhere.
bool IsLinkEntry(zip_t* zip, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return false;
    // Unix tools keep the file mode in the upper 16 bits of the attributes, so the type is tested
    // after a shift.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Whether a folder on the way from `root` to the entry `name` (the entry itself too when
// `whole`) is a symbolic link already there: following it would write outside `root`.
bool PassesThroughLink(const std::string& root, const std::string& name, bool whole)
{
    std::string path = root;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsPathSeparator(name[end]))
            ++end;
        // A file's last component is not checked because ExtractEntry renames over it, and rename
        // replaces a link instead of following it. For "a/b.txt" only "a" is examined; for the
        // folder "a/b/" both parts are.
        if (end == name.size() && !whole)
            return false;
        if (end > start) {
            path += '/';
            path.append(name, start, end - start);
            struct stat st;
            // lstat describes the link itself; stat would follow it and never report one.
            if (::lstat(path.c_str(), &st) != 0)
                return false; // nothing further down exists yet
            if (S_ISLNK(st.st_mode))
                return true;
        }
        start = end + 1;
    }
    return false;
}

// Streams one entry into a new file beside the target, then renames it over the target.
bool ExtractEntry(zip_t* zip, zip_uint64_t index, const std::string& target)
{
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        return false;
    static std::atomic<int> counter = 0;
    // Process id and counter keep names apart between processes and threads. The file sits beside
    // the target because rename cannot cross file systems.
    std::string temporary = target + ".kevra-unzip-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // O_EXCL makes the open fail if the name already exists, so no existing file or link is
    // written through.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    TransferBuffer buffer;
    ok = ok && buffer.Data();
    while (ok) {
        zip_int64_t got = zip_fread(entry, buffer.Data(), TRANSFER_SIZE);
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        // write may accept fewer bytes than asked, so the loop continues from where it stopped. An
        // interrupted call is repeated without advancing.
        for (zip_int64_t done = 0; ok && done < got;) {
            ssize_t put = ::write(fd, buffer.Data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put;
        }
    }
    zip_fclose(entry);
    // Close runs even after an earlier failure, so the descriptor is not leaked. Its own result
    // counts too, because a delayed write error can show up here.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    // Renaming comes last, so the target keeps its old content until the new content is complete.
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    // Without a descriptor this call created no file, and whatever has that name belongs to
    // someone else.
    if (!ok && fd >= 0)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace

bool ZipUtils::FlatZip(const std::vector<Path>& files, const Path& archive)
{
    return FlatZip(FileSystem::Get(), files, archive);
}

bool ZipUtils::Unzip(const Path& archive, const Path& directory)
{
    return Unzip(FileSystem::Get(), archive, directory);
}

// Stores files under their bare names, so "a/x.txt" and "b/x.txt" collide: libzip refuses a second
// entry with the same name and the whole call fails.
bool ZipUtils::FlatZip(FileSystem& fs, const std::vector<Path>& files, const Path& archive)
{
    std::string archivePath = fs.BuildOSPath(archive);
    // libzip does not write an archive without entries by default, so this case bypasses it.
    if (files.empty()) {
        if (WriteEmptyArchive(archivePath))
            return true;
        LogError("Could not initialize zip archive to write: %s", archivePath);
        fs.Delete(archive);
        return false;
    }
    int error = 0;
    zip_t* zip = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        LogError("Could not initialize zip archive to write: %s", archivePath);
        return false;
    }
    bool ok = true;
    for (const Path& file : files) {
        std::string filePath = fs.BuildOSPath(file);
        if (!fs.Exists(file)) {
            LogError("source file does not exist: %s", filePath);
            ok = false;
            break;
        }
        std::string name = file.ExtractFileName();
        zip_source_t* source = IsValidEntryName(name) ? zip_source_file(zip, filePath.c_str(), 0, -1) : nullptr;
        zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful add passes the source to the archive; after a failed one it is still
            // ours to free.
            if (source)
                zip_source_free(source);
            LogError("archiving file %s failed", filePath);
            ok = false;
            break;
        }
        if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            LogError("archiving file %s failed", filePath);
            ok = false;
            break;
        }
    }
    if (ok) {
        // Writing the central directory and closing the file are one step here.
        if (zip_close(zip) != 0) {
            LogError("Could not finalize zip archive: %s", archivePath);
            // A failed zip_close leaves the handle open, so it must still be discarded.
            zip_discard(zip);
            ok = false;
        }
    } else {
        zip_discard(zip);
    }
    // Removes a partial result, and also an archive that was at this path before the call.
    if (!ok && fs.Exists(archive))
        fs.Delete(archive);
    return ok;
}

// Returns true only when every entry was handled and at least one file was extracted. An archive
// of folders alone, or the empty one FlatZip writes for no files, gives false.
bool ZipUtils::Unzip(FileSystem& fs, const Path& archive, const Path& directory)
{
    int error = 0;
    zip_t* zip = zip_open(fs.BuildOSPath(archive).c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        LogError("Error reading zip file %s", ToString(archive));
        return false;
    }
    // Releases the archive handle on the error paths; files extracted before the failure stay on
    // disk.
    auto fail = [zip] {
        zip_discard(zip);
        return false;
    };
    if (!fs.CreateDirectoryPath(directory)) {
        LogError("Error creating folder: %s", ToString(directory));
        return fail();
    }
    zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count <= 0)
        return fail();
    bool extracted = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            LogError("Error reading zip file %s", ToString(archive));
            return fail();
        }
        std::string name = stat.name;
        Path target = Join(directory, name);
        bool folder = IsPathSeparator(name.back());
        // Checked entry by entry just before use, so folders created for earlier entries are
        // examined as well.
        if (EscapesDirectory(name) || IsLinkEntry(zip, static_cast<zip_uint64_t>(i))
            || PassesThroughLink(fs.BuildOSPath(directory), name, folder)) {
            LogError("Error extracting zip file %s to %s", ToString(archive), fs.BuildOSPath(target));
            return fail();
        }
        if (folder) {
            if (!fs.CreateDirectoryPath(target)) {
                LogError("Error creating folder: %s", ToString(target));
                return fail();
            }
            continue;
        }
        // Archives need not list a file's folders before the file.
        if (!fs.CreateFilePath(target)) {
            LogError("Error creating folder: %s", ToString(target.ExtractFilePath()));
            return fail();
        }
        std::string targetPath = fs.BuildOSPath(target);
        if (!ExtractEntry(zip, static_cast<zip_uint64_t>(i), targetPath)) {
            LogError("Error extracting zip file %s to %s", ToString(archive), targetPath);
            return fail();
        }
        extracted = true;
    }
    // Nothing was changed in the archive, so discarding is enough to release it.
    zip_discard(zip);
    return extracted;
}

} // namespace kevra
