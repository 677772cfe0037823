#include <kevra/foundation/file.h>

#include <cstdio>
#include <sys/stat.h>

namespace kevra {

std::unique_ptr<File> FileStd::Open(const char* path, FileMode mode)
{
    const char* modeText = nullptr;
    switch (mode) {
    case READ: modeText = "rb"; break;
    case WRITE: modeText = "w+b"; break;
    case APPEND: modeText = "a+b"; break;
    }
    if (!path || !modeText)
        return nullptr;
    std::FILE* file = std::fopen(path, modeText);
    if (!file)
        return nullptr;
    return std::unique_ptr<File>(new FileStd(file));
}

FileStd::~FileStd()
{
    std::fclose(m_file);
}

// The C library needs a positioning call between reading and writing the same stream.
void FileStd::Prepare(LastOperation next)
{
    if (m_last != LastOperation::None && m_last != next)
        fseeko(m_file, 0, SEEK_CUR);
    m_last = next;
}

int FileStd::Read(void* buffer, int length)
{
    if (length <= 0)
        return 0;
    Prepare(LastOperation::Read);
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), m_file));
}

int FileStd::Write(const void* data, int length)
{
    if (length <= 0)
        return 0;
    Prepare(LastOperation::Write);
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), m_file));
}

int64_t FileStd::Length()
{
    // A regular file's size from its status, once buffered writes have reached it: seeking
    // to the end and back would throw away the read buffer on every call.
    if (m_last == LastOperation::Write)
        Flush();
    struct stat st {};
    if (::fstat(::fileno(m_file), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<int64_t>(st.st_size);
    int64_t position = ftello(m_file);
    if (position < 0 || fseeko(m_file, 0, SEEK_END) != 0)
        return -1;
    int64_t length = ftello(m_file);
    fseeko(m_file, position, SEEK_SET);
    m_last = LastOperation::None;
    return length;
}

int64_t FileStd::Position()
{
    return ftello(m_file);
}

int64_t FileStd::Seek(int64_t offset, int whence)
{
    int origin = whence == 0 ? SEEK_SET : whence == 2 ? SEEK_END : SEEK_CUR;
    if (fseeko(m_file, offset, origin) != 0)
        return -1;
    m_last = LastOperation::None;
    return ftello(m_file);
}

void FileStd::Flush()
{
    std::fflush(m_file);
    m_last = LastOperation::None;
}

} // namespace kevra
