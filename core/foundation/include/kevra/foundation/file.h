#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace kevra {

// How a file is opened: READ "rb", WRITE "w+b" (created or truncated), APPEND "a+b".
enum FileMode : int32_t { READ = 0, WRITE = 1, APPEND = 2 };

// An open file. Seek's whence is 0 from the start, 1 from the current position, 2 from
// the end; it returns the new position, or -1 when the file cannot move there.
class File {
public:
    virtual ~File() = default;
    virtual int Read(void* buffer, int length) = 0;
    virtual int Write(const void* data, int length) = 0;
    virtual int64_t Length() = 0;
    virtual int64_t Position() = 0;
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    virtual void Flush() = 0;
};

// A file over the C library's buffered functions; owns and closes its handle.
class FileStd final : public File {
public:
    static std::unique_ptr<File> Open(const char* path, FileMode mode);
    ~FileStd() override;

    int Read(void* buffer, int length) override;
    int Write(const void* data, int length) override;
    int64_t Length() override;
    int64_t Position() override;
    int64_t Seek(int64_t offset, int whence) override;
    void Flush() override;

private:
    explicit FileStd(std::FILE* file) : m_file(file) {}
    enum class LastOperation { None, Read, Write };
    void Prepare(LastOperation next);

    std::FILE* m_file;
    LastOperation m_last = LastOperation::None;
};

} // namespace kevra
