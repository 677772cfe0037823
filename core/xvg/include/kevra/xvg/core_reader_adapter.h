#pragma once

#include <xvg/stream/stream_reader.h>

#include <algorithm>
#include <cstdint>

namespace kevra::xvg {

// Lets the SWF reader read one of the engine's files or streams, which it does not own.
template <typename T>
class CoreReaderAdapter final : public ::xvg::IStreamReader {
public:
    explicit CoreReaderAdapter(T* object) : m_object(object) {}

    int32_t Tell() override { return static_cast<int32_t>(m_object->Position()); }
    int Read(void* dst, int count) override
    {
        if (dst)
            return std::max(m_object->Read(dst, count), 0);
        // The engine's objects have no skip: drop the bytes through a scratch buffer.
        char scratch[4096];
        int total = 0;
        while (total < count) {
            int n = std::min(count - total, static_cast<int>(sizeof scratch));
            int got = m_object->Read(scratch, n);
            if (got <= 0)
                break;
            total += got;
            if (got < n)
                break;
        }
        return total;
    }

private:
    T* m_object;
};

// Lets the SWF writer write one of the engine's files, which it does not own.
template <typename T>
class CoreWriterAdapter final : public ::xvg::IStreamWriter {
public:
    explicit CoreWriterAdapter(T* object) : m_object(object) {}

    int32_t Seek(int position) override { return m_object->Seek(position, 0) == position ? 0 : -1; }
    int Write(const void* src, int count) override { return std::max(m_object->Write(src, count), 0); }

private:
    T* m_object;
};

} // namespace kevra::xvg
