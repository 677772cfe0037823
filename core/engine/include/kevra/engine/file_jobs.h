#pragma once

#include <kevra/engine/job_system.h>
#include <kevra/foundation/path.h>

#include <cstdint>
#include <vector>

namespace kevra {

class FileDeleteJobData {
public:
    explicit FileDeleteJobData(Path path) : path(std::move(path)) {}
    const Path& GetFilePath() const { return path; }
    static FileDeleteJobData Create(Stream& stream, int unused);
    bool GetData(Stream& stream) const;

    Path path;
};

class UnzipJobData {
public:
    UnzipJobData(Path zipFile, Path destinationDir, bool deleteArchive);
    const Path& GetZipFile() const { return zip_file; }
    const Path& GetDestinationDir() const { return destination_dir; }
    bool ShouldDeleteArchive() const { return delete_archive; }
    static UnzipJobData Create(Stream& stream, int unused);
    bool GetData(Stream& stream) const;

    Path zip_file;
    Path destination_dir;
    bool delete_archive;
};

// A file to be written elsewhere: its target path, its size and its bytes.
class FileCopyJobData {
public:
    FileCopyJobData();
    // Takes the path and the file's whole content; false (and logged) when it cannot be read.
    bool LoadFromFile(const Path& path);
    const Path& GetFilePath() const { return path; }
    int32_t GetFileSize() const { return size; }
    const std::vector<uint8_t>& GetFileContent() const { return content; }
    // A stream that ends early or holds a negative size gives data whose copy fails.
    static FileCopyJobData Create(Stream& stream, int unused);
    // The path, the size, then the file's bytes read afresh in chunks of at most 4096.
    bool GetData(Stream& stream) const;

    Path path;
    int32_t size;
    std::vector<uint8_t> content;
};

struct FileDeleteJob final : Job<bool, FileDeleteJobData> {
    // A path that does not exist counts as deleted.
    static bool Execute(int id, FileDeleteJobData data);
};

struct UnzipJob final : Job<bool, UnzipJobData> {
    // The archive is deleted, when asked, only after it was unzipped.
    static bool Execute(int id, UnzipJobData data);
};

struct FileCopyJob final : Job<bool, FileCopyJobData> {
    static bool Execute(int id, FileCopyJobData data);
};

} // namespace kevra
