#pragma once

#include <xvg/stream/buffered_stream_reader.h>

#include <memory>

namespace xvg {

// Inflates a zlib stream that starts at the input's current position. The input must outlive
// this reader; a failed set-up or corrupt data reads as the end of data.
class ZStreamReader final : public BufferedStreamReader {
public:
    explicit ZStreamReader(BufferedStreamReader* input);
    ~ZStreamReader() override;

    BufferedStreamReader* GetInputStream() const { return m_input; }

protected:
    int ReadInternal() override;

private:
    struct State;
    BufferedStreamReader* m_input;
    std::unique_ptr<State> m_state;
    bool m_ended = false;
};

} // namespace xvg
