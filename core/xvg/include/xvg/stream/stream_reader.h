#pragma once

#include <cstdint>

namespace xvg {

// The SWF reader's own byte source. Read delivers up to `count` bytes and returns how many
// came (0 at the end of data); a null destination skips the bytes without copying them.
class IStreamReader {
public:
    IStreamReader() = default;
    IStreamReader(const IStreamReader&) = delete;
    IStreamReader& operator=(const IStreamReader&) = delete;
    virtual ~IStreamReader() = default;

    virtual int32_t Tell() = 0;
    virtual int Read(void* dst, int count) = 0;
};

// The SWF reader's own byte sink. Write returns the bytes accepted.
class IStreamWriter {
public:
    IStreamWriter() = default;
    IStreamWriter(const IStreamWriter&) = delete;
    IStreamWriter& operator=(const IStreamWriter&) = delete;
    virtual ~IStreamWriter() = default;

    virtual int32_t Seek(int position) = 0;
    virtual int Write(const void* src, int count) = 0;
};

} // namespace xvg
