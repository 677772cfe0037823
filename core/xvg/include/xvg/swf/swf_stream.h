#pragma once

#include <xvg/stream/sub_stream.h>
#include <xvg/swf/fixed_point.h>
#include <xvg/swf/swf_stream_listener.h>

#include <cstdint>
#include <memory>
#include <string>

namespace xvg::swf {

// Reads the field types of the SWF format from a window over a reader. No read fails: past
// the end of the data or of the window, whole fields read as zero, bits as zero bits and
// strings end. Every whole-field read drops the unread bits of a partly used byte.
class SWFStream final : public IStreamReader {
public:
    explicit SWFStream(IStreamReader* source, unsigned long limit = 0);
    // A child window that reads through the parent's window and takes its listener.
    explicit SWFStream(SWFStream* parent, unsigned long limit = 0);
    // A child window of exactly `length` bytes: a tag of length 0 reads nothing at all.
    static std::unique_ptr<SWFStream> TagWindow(SWFStream* parent, uint64_t length);

    int32_t Tell() override { return m_window.Tell(); }
    int Read(void* dst, int count) override;
    int Read(void* dst, int count, const char* label);

    uint8_t ReadU8(const char* label = nullptr);
    uint16_t ReadU16(const char* label = nullptr);
    uint32_t ReadU32(const char* label = nullptr);
    int16_t ReadS16(const char* label = nullptr);
    int32_t ReadS32(const char* label = nullptr);
    float ReadF32(const char* label = nullptr);
    double ReadF64(const char* label = nullptr);
    float ReadF16(const char* label = nullptr);
    Fixed ReadFixed(const char* label = nullptr);
    Fixed8 ReadFixed8(const char* label = nullptr);
    uint32_t ReadVU32(const char* label = nullptr);
    std::string ReadSTRING(const char* label = nullptr);
    std::string ReadSTRING(int count, const char* label);

    uint32_t ReadU(int bits, const char* label = nullptr);
    int32_t ReadS(int bits, const char* label = nullptr);
    Fixed ReadF(int bits, const char* label = nullptr);
    bool ReadU1(const char* label = nullptr);
    void Align();

    // Without the listener step.
    uint32_t ReadU_(int bits);
    int32_t ReadS_(int bits);
    uint8_t ReadU8_();
    uint16_t ReadU16_();
    uint32_t ReadU32_();
    int16_t ReadS16_();
    int32_t ReadS32_();
    uint32_t ReadVU32_();
    void Align_() { m_bitCount = 0; }

    void SetListener(ISWFStreamListener* listener) { m_listener = listener; }
    ISWFStreamListener* GetListener() const { return m_listener; }
    void Section(const char* name, bool begin);
    void Info(const char* name, const char* text);
    void Info(const char* name, int number);

    // True once a read through this stream came back short: the data or the window has
    // ended, and every further field reads as zero. Loops whose counts come from the file
    // stop here rather than build records out of nothing.
    bool ReadPastEnd() const { return m_pastEnd; }
    // How many child windows lie between this stream and the file's own.
    int GetDepth() const { return m_depth; }

private:
    SWFStream(SWFStream* parent, SubStream window);
    int ReadBytes(void* dst, int count);

    SubStream m_window;
    ISWFStreamListener* m_listener = nullptr;
    int m_bitCount = 0;
    uint32_t m_bitBuffer = 0;
    int m_depth = 0;
    bool m_pastEnd = false;
};

// Reports a named section to the stream's listener for its lifetime.
class StreamSection final {
public:
    StreamSection(SWFStream* stream, const char* name) : m_stream(stream), m_name(name)
    {
        if (m_stream->GetListener())
            m_stream->Section(m_name, true);
    }
    ~StreamSection()
    {
        if (m_stream->GetListener())
            m_stream->Section(m_name, false);
    }
    StreamSection(const StreamSection&) = delete;
    StreamSection& operator=(const StreamSection&) = delete;

private:
    SWFStream* m_stream;
    const char* m_name;
};

// Reads and drops `count` bytes; returns the bytes that came.
uint64_t SkipBytes(IStreamReader* stream, uint64_t count);

} // namespace xvg::swf
