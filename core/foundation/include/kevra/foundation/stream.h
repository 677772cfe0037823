#pragma once

#include <cstdint>
#include <string>

namespace kevra {

// A byte stream with typed readers and writers. Values without an order in their name
// are little-endian; a string is a 32-bit little-endian length and its bytes. Every
// typed reader returns the bytes it got; when that is fewer than the value needs, the
// destination is left as it was.
class Stream {
public:
    virtual ~Stream() = default;

    virtual int Read(void* buffer, int length) = 0;
    // Negative when the stream refuses the write.
    virtual int Write(const void* data, int length) = 0;
    // -1 for a stream that grows without limit.
    virtual int64_t Capacity() = 0;
    virtual int64_t Length() = 0;
    virtual int64_t Position() = 0;
    // whence 0 from the start, 1 from the current position, 2 from the end.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // Copies up to `count` bytes from `source`; returns the bytes copied, negative on refusal.
    virtual int64_t WriteStream(Stream& source, int count);

    int ReadLE16(int16_t& value);
    int ReadLE16(uint16_t& value);
    int ReadLE32(int32_t& value);
    int ReadLE32(uint32_t& value);
    int ReadLE64(int64_t& value);
    int ReadLE64(uint64_t& value);
    int ReadLEFloat(float& value);
    int ReadLEDouble(double& value);
    int ReadBE16(int16_t& value);
    int ReadBE16(uint16_t& value);
    int ReadBE32(int32_t& value);
    int ReadBE32(uint32_t& value);
    int ReadBE64(int64_t& value);
    int ReadBE64(uint64_t& value);
    int ReadBEFloat(float& value);
    int ReadBEDouble(double& value);
    int ReadByte(uint8_t& value);
    int ReadChar(char& value);
    int ReadBool(bool& value);
    int ReadInt(int32_t& value);
    int ReadUInt(uint32_t& value);
    int ReadFloat(float& value);
    int ReadDouble(double& value);
    // Refuses (text unchanged) a negative length and one longer than what the stream has left.
    int ReadString(std::string& text);

    int WriteLE16(int16_t value);
    int WriteLE16(uint16_t value);
    int WriteLE32(int32_t value);
    int WriteLE32(uint32_t value);
    int WriteLE64(int64_t value);
    int WriteLE64(uint64_t value);
    int WriteLEFloat(float value);
    int WriteLEDouble(double value);
    int WriteBE16(int16_t value);
    int WriteBE16(uint16_t value);
    int WriteBE32(int32_t value);
    int WriteBE32(uint32_t value);
    int WriteBE64(int64_t value);
    int WriteBE64(uint64_t value);
    int WriteBEFloat(float value);
    int WriteBEDouble(double value);
    int WriteByte(uint8_t value);
    int WriteChar(char value);
    int WriteBool(bool value);
    int WriteInt(int32_t value);
    int WriteUInt(uint32_t value);
    int WriteFloat(float value);
    int WriteDouble(double value);
    int WriteString(const char* text);
    int WriteString(const std::string& text);

    int64_t Rewind() { return Seek(0, 0); }

    // Bytes between the position and the end, or -1 when the stream cannot tell.
    int64_t Remaining();

private:
    template <typename S, typename U>
    int ReadConverted(S& out, U (*convert)(U));
    template <typename U>
    int WriteConverted(U value, U (*convert)(U));
    int WriteBytes(const char* data, std::size_t size);
};

} // namespace kevra
