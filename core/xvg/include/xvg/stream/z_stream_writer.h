#pragma once

#include <xvg/stream/stream_reader.h>

#include <cstdint>
#include <memory>

namespace xvg {

// Deflates into another writer. The output is complete only after Finish (or destruction).
class ZStreamWriter final : public IStreamWriter {
public:
    ZStreamWriter(IStreamWriter* destination, int level);
    ~ZStreamWriter() override;

    int32_t Seek(int) override { return -1; }
    int Write(const void* src, int count) override;
    // Returns count, or 0 when zlib or the destination refused.
    int Write(const void* src, int count, int flush);
    // Writes what zlib still holds; false when a write of it failed. Later calls do nothing.
    bool Finish();

private:
    struct State;
    IStreamWriter* m_destination;
    std::unique_ptr<State> m_state;
    bool m_finished = false;
    bool m_failed = false;
};

} // namespace xvg
