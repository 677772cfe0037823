/*
 * Measures how many bytes a series of writes would take by moving a counter and storing no data.
 */
#include <kevra/foundation/size_calculator_stream.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <limits>

namespace kevra {

int SizeCalculatorStream::Read(void*, int length)
{
    return length;
}

int SizeCalculatorStream::Write(const void*, int length)
{
    if (length <= 0)
        return 0;
    // Adding in 64 bits lets the counter stop at the int32 maximum instead of overflowing.
    m_count = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_count) + length, std::numeric_limits<int32_t>::max()));
    return length;
}

int64_t SizeCalculatorStream::Seek(int64_t offset, int whence)
{
    int64_t count = m_count;
    // Whence 0 is absolute; 2 is logged and leaves the counter alone; other values are relative.
    if (whence == 0)
        count = offset;
    else if (whence == 2)
        LogError("SizeCalculatorStream SEEK_END not supported.");
    else
        count += offset;
    m_count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
    return m_count;
}

} // namespace kevra
