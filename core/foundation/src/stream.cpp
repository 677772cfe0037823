/*
 * Builds typed, byte-order-aware input and output on a stream's raw Read and Write. Multi-byte
 * numbers pass through ReadConverted or WriteConverted, and the calls without LE or BE in their
 * names use little-endian. A string is a 32-bit length followed by its bytes, so ReadString and
 * WriteBytes must change together. Numeric calls return the raw call's byte count, which callers
 * compare with the size they expect.
 */
#include <kevra/foundation/stream.h>

#include <kevra/foundation/endian.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace kevra {

// S is the caller's type and U the equally wide unsigned type the converter works on. Floats are
// converted as integers because a byte-swapped pattern held in a float might not keep its bits.
template <typename S, typename U>
int Stream::ReadConverted(S& out, U (*convert)(U))
{
    static_assert(sizeof(S) == sizeof(U));
    U raw {};
    int count = Read(&raw, sizeof(U));
    // A short or failed read leaves the output as it was, so a caller's default survives;
    // ReadString depends on this with its initial -1.
    if (count == static_cast<int>(sizeof(U)))
        out = std::bit_cast<S>(convert(raw));
    return count;
}

template <typename U>
int Stream::WriteConverted(U value, U (*convert)(U))
{
    U raw = convert(value);
    return Write(&raw, sizeof(U));
}

int Stream::ReadLE16(int16_t& value) { return ReadConverted(value, Endian::little16); }
int Stream::ReadLE16(uint16_t& value) { return ReadConverted(value, Endian::little16); }
int Stream::ReadLE32(int32_t& value) { return ReadConverted(value, Endian::little32); }
int Stream::ReadLE32(uint32_t& value) { return ReadConverted(value, Endian::little32); }
int Stream::ReadLE64(int64_t& value) { return ReadConverted(value, Endian::little64); }
int Stream::ReadLE64(uint64_t& value) { return ReadConverted(value, Endian::little64); }
int Stream::ReadLEFloat(float& value) { return ReadConverted(value, Endian::little32); }
int Stream::ReadLEDouble(double& value) { return ReadConverted(value, Endian::little64); }
int Stream::ReadBE16(int16_t& value) { return ReadConverted(value, Endian::big16); }
int Stream::ReadBE16(uint16_t& value) { return ReadConverted(value, Endian::big16); }
int Stream::ReadBE32(int32_t& value) { return ReadConverted(value, Endian::big32); }
int Stream::ReadBE32(uint32_t& value) { return ReadConverted(value, Endian::big32); }
int Stream::ReadBE64(int64_t& value) { return ReadConverted(value, Endian::big64); }
int Stream::ReadBE64(uint64_t& value) { return ReadConverted(value, Endian::big64); }
int Stream::ReadBEFloat(float& value) { return ReadConverted(value, Endian::big32); }
int Stream::ReadBEDouble(double& value) { return ReadConverted(value, Endian::big64); }

int Stream::ReadByte(uint8_t& value) { return Read(&value, 1); }
int Stream::ReadChar(char& value) { return Read(&value, 1); }

int Stream::ReadBool(bool& value)
{
    uint8_t byte = 0;
    int count = Read(&byte, 1);
    // Any non-zero byte reads as true, although WriteBool produces just 0 or 1.
    if (count == 1)
        value = byte != 0;
    return count;
}

int Stream::ReadInt(int32_t& value) { return ReadLE32(value); }
int Stream::ReadUInt(uint32_t& value) { return ReadLE32(value); }
int Stream::ReadFloat(float& value) { return ReadLEFloat(value); }
int Stream::ReadDouble(double& value) { return ReadLEDouble(value); }

// Returns -1 when the length or position is unknown, and 0 when the position is past the end.
int64_t Stream::Remaining()
{
    int64_t length = Length();
    int64_t position = Position();
    if (length < 0 || position < 0)
        return -1;
    return std::max<int64_t>(0, length - position);
}

// Returns the bytes consumed, length field included: a stored "hello" gives 4 + 5 = 9. The text is
// replaced only when the whole body arrives, while a partial body still counts in the result.
int Stream::ReadString(std::string& text)
{
    int32_t length = -1;
    int count = ReadInt(length);
    if (count != 4 || length < 0)
        return count;
    // A corrupt length must not make us allocate what the stream cannot hold.
    int64_t remaining = Remaining();
    // An unknown remainder of -1 skips this check, so streams that cannot tell their length can
    // still be read.
    if (remaining >= 0 && length > remaining)
        return count;
    std::string bytes(static_cast<std::size_t>(length), ' ');
    int got = length > 0 ? Read(bytes.data(), length) : 0;
    if (got == length)
        text = std::move(bytes);
    return count + std::max(got, 0);
}

int Stream::WriteLE16(int16_t value) { return WriteConverted(static_cast<uint16_t>(value), Endian::little16); }
int Stream::WriteLE16(uint16_t value) { return WriteConverted(value, Endian::little16); }
int Stream::WriteLE32(int32_t value) { return WriteConverted(static_cast<uint32_t>(value), Endian::little32); }
int Stream::WriteLE32(uint32_t value) { return WriteConverted(value, Endian::little32); }
int Stream::WriteLE64(int64_t value) { return WriteConverted(static_cast<uint64_t>(value), Endian::little64); }
int Stream::WriteLE64(uint64_t value) { return WriteConverted(value, Endian::little64); }
// bit_cast hands over the exact bit pattern; a numeric cast would turn 1.5 into 1.
int Stream::WriteLEFloat(float value) { return WriteConverted(std::bit_cast<uint32_t>(value), Endian::little32); }
int Stream::WriteLEDouble(double value) { return WriteConverted(std::bit_cast<uint64_t>(value), Endian::little64); }
int Stream::WriteBE16(int16_t value) { return WriteConverted(static_cast<uint16_t>(value), Endian::big16); }
int Stream::WriteBE16(uint16_t value) { return WriteConverted(value, Endian::big16); }
int Stream::WriteBE32(int32_t value) { return WriteConverted(static_cast<uint32_t>(value), Endian::big32); }
int Stream::WriteBE32(uint32_t value) { return WriteConverted(value, Endian::big32); }
int Stream::WriteBE64(int64_t value) { return WriteConverted(static_cast<uint64_t>(value), Endian::big64); }
int Stream::WriteBE64(uint64_t value) { return WriteConverted(value, Endian::big64); }
int Stream::WriteBEFloat(float value) { return WriteConverted(std::bit_cast<uint32_t>(value), Endian::big32); }
int Stream::WriteBEDouble(double value) { return WriteConverted(std::bit_cast<uint64_t>(value), Endian::big64); }
int Stream::WriteByte(uint8_t value) { return Write(&value, 1); }
int Stream::WriteChar(char value) { return Write(&value, 1); }
int Stream::WriteBool(bool value) { return WriteByte(value ? 1 : 0); }
int Stream::WriteInt(int32_t value) { return WriteLE32(value); }
int Stream::WriteUInt(uint32_t value) { return WriteLE32(value); }
int Stream::WriteFloat(float value) { return WriteLEFloat(value); }
int Stream::WriteDouble(double value) { return WriteLEDouble(value); }

int Stream::WriteBytes(const char* data, std::size_t size)
{
    // The length field is 32-bit signed; a longer text cannot be written in this form.
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return -1;
    // The length goes first because ReadString needs it to size its buffer. An error in either
    // write is returned as it is; otherwise "abc" gives 4 + 3 = 7.
    int first = WriteInt(static_cast<int32_t>(size));
    if (first < 0)
        return first;
    int second = size > 0 ? Write(data, static_cast<int>(size)) : 0;
    return second < 0 ? second : first + second;
}

int Stream::WriteString(const char* text)
{
    // A null pointer is written as a zero length, so it reads back as an empty string.
    return text ? WriteBytes(text, std::strlen(text)) : WriteBytes("", 0);
}

int Stream::WriteString(const std::string& text)
{
    return WriteBytes(text.data(), text.size());
}

// Copies up to count bytes from the source's current position and returns how many were written.
// It stops early on a failed or short transfer.
int64_t Stream::WriteStream(Stream& source, int count)
{
    // Source and destination share one position here, so nothing is copied: the position moves
    // forward by count and the distance moved is returned.
    if (&source == this) {
        int64_t before = Position();
        return Seek(count, 1) - before;
    }
    int64_t remaining = std::min<int64_t>(count, source.Length() - source.Position());
    if (remaining < 1)
        return 0;
    // The buffer holds at most 32768 bytes however large the copy is: 100000 bytes take three full
    // rounds and one of 1696.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<int64_t>(remaining, 32768)));
    int64_t total = 0;
    while (remaining > 0) {
        int want = static_cast<int>(std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size())));
        int got = source.Read(buffer.data(), want);
        if (got <= 0)
            break;
        int written = Write(buffer.data(), got);
        if (written < 0)
            break;
        total += written;
        if (written == 0) {
            source.Seek(-got, 1);
            break;
        }
        // Bytes read but not accepted are given back so that the source continues right after the
        // last byte written: 100 read and 60 written seeks by -40.
        if (written < got) {
            source.Seek(written - got, 1);
            break;
        }
        remaining -= got;
    }
    return total;
}

} // namespace kevra
