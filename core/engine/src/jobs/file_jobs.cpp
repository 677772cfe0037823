/*
 * Carries out file deletion, unzipping and copying as jobs, and turns their data into streams and
 * back. For each data type, Create must read the fields in the order in which GetData writes them.
 * A copy job holds the file's bytes in content, with size as the check: Create sets it to -1 when
 * the stream falls short, and Execute then refuses to write.
 */
#include <kevra/engine/file_jobs.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/zip_utils.h>

#include <algorithm>
#include <memory>

namespace kevra {

FileDeleteJobData FileDeleteJobData::Create(Stream& stream, int)
{
    return FileDeleteJobData(ReadFilePath(stream));
}

bool FileDeleteJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, path);
    return true;
}

UnzipJobData::UnzipJobData(Path zipFile, Path destinationDir, bool deleteArchive)
    : zip_file(std::move(zipFile))
    , destination_dir(std::move(destinationDir))
    , delete_archive(deleteArchive)
{
}

UnzipJobData UnzipJobData::Create(Stream& stream, int)
{
    Path zip = ReadFilePath(stream);
    Path destination = ReadFilePath(stream);
    // Starts at 0, so the archive is kept if ReadByte stores nothing.
    uint8_t flag = 0;
    stream.ReadByte(flag);
    return UnzipJobData(std::move(zip), std::move(destination), flag != 0);
}

bool UnzipJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, zip_file);
    WriteFilePath(stream, destination_dir);
    stream.WriteByte(delete_archive ? 1 : 0);
    return true;
}

FileCopyJobData::FileCopyJobData()
    : path(DEFAULT, "")
    , size(0)
{
}

// The path given here is also the one that FileCopyJob::Execute writes to.
bool FileCopyJobData::LoadFromFile(const Path& file)
{
    path = file;
    int length = -1;
    std::unique_ptr<unsigned char[]> buffer = FileSystem::Get().LoadFile(file, length);
    if (!buffer || length < 0) {
        LogError("FileCopyJobData::FileCopyJobData: can't open the file: %s", file.GetString());
        return false;
    }
    // The content travels with the data, so a copy made from a file has something to write.
    size = length;
    content.assign(buffer.get(), buffer.get() + length);
    return true;
}

FileCopyJobData FileCopyJobData::Create(Stream& stream, int)
{
    FileCopyJobData data;
    data.path = ReadFilePath(stream);
    int32_t length = -1;
    if (stream.ReadInt(length) != 4 || length < 0) {
        data.size = -1;
        return data;
    }
    data.content.resize(static_cast<std::size_t>(length));
    // An empty file is valid and needs no read; any other length counts only when all its bytes
    // arrive. With 10 announced and 7 read, size becomes -1 and the partial content is dropped.
    int got = length > 0 ? stream.Read(data.content.data(), length) : 0;
    data.size = got == length ? length : -1;
    if (data.size < 0)
        data.content.clear();
    return data;
}

// Streams the bytes from the file on disk, not from content, in chunks: 10000 bytes go out as
// 4096, 4096 and 1808. A false result can come after part of the data was written, so the stream
// must then be discarded.
bool FileCopyJobData::GetData(Stream& stream) const
{
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file) {
        LogError("FileCopyJobData::GetData: can't open the file: %s", path.GetString());
        return false;
    }
    WriteFilePath(stream, path);
    stream.WriteInt(size);
    unsigned char chunk[4096];
    int32_t left = size;
    while (left > 0) {
        int want = std::min<int32_t>(left, static_cast<int32_t>(sizeof chunk));
        int got = file->Read(chunk, want);
        if (got < want) {
            LogError("FileCopyJobData::GetData: can't read file: %s", path.GetString());
            return false;
        }
        stream.Write(chunk, got);
        left -= got;
    }
    return true;
}

bool FileDeleteJob::Execute(int, FileDeleteJobData data)
{
    FileSystem& fs = FileSystem::Get();
    // A file that is already gone counts as deleted, so running the job twice succeeds.
    if (!fs.Exists(data.path))
        return true;
    return fs.Delete(data.path);
}

bool UnzipJob::Execute(int, UnzipJobData data)
{
    FileSystem& fs = FileSystem::Get();
    if (!fs.Exists(data.zip_file)) {
        LogWarn("UnzipJob::Execute: zip file: '%s' not existing, cannot unzip", data.zip_file.GetString());
        return false;
    }
    bool unzipped = ZipUtils::Unzip(data.zip_file, data.destination_dir);
    // A failed unzip keeps its archive: it is the only copy of what did not arrive.
    if (unzipped && data.delete_archive && !fs.Delete(data.zip_file))
        LogWarn("UnzipJob::Execute: couldn't delete zip file: '%s' after unzipping.", data.zip_file.GetString());
    // A failed delete is only logged; the result tells whether the unzip worked.
    return unzipped;
}

bool FileCopyJob::Execute(int, FileCopyJobData data)
{
    if (data.size < 0 || static_cast<std::size_t>(data.size) != data.content.size())
        return false;
    // An empty vector's data() may be null, so a zero-length write gets a valid address instead.
    static const uint8_t kNothing = 0;
    const void* bytes = data.content.empty() ? &kNothing : data.content.data();
    return FileSystem::Get().WriteFile(data.path, bytes, data.size) != -1;
}

} // namespace kevra
