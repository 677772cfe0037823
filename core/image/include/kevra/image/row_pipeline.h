#pragma once

#include <kevra/image/image_loader.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kevra::render {

// Hands decoded rows to a sink on a thread of its own, so that the decode and what the sink
// does with the rows (resampling, cutting tiles) overlap instead of taking turns. The sink's
// OnInfo runs on the decoding thread before any row; its rows come in order, on the other
// thread, until it declines one. A few batches of rows wait at most, so the decode stalls when
// the sink falls behind. Finish (or the destructor) waits until the sink has had every row:
// only then may the caller read what the sink made.
class RowPipeline final : public ImageLoaderCallbacks {
public:
    explicit RowPipeline(ImageLoaderCallbacks& sink);
    ~RowPipeline() override;

    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    bool OnInfo(const ImageFileInfo& info) override;
    bool OnRow(const uint8_t* row) override;
    void Finish();

private:
    struct Batch {
        std::unique_ptr<uint8_t[]> rows;
        int count = 0;
    };

    void Serve();
    bool TakeFreeBatch();

    ImageLoaderCallbacks& m_sink;
    std::size_t m_rowBytes = 0;
    int m_batchRows = 0;
    std::vector<Batch> m_batches;
    int m_filling = -1; // the batch the decode writes into, owned by the decoding thread
    std::deque<int> m_ready;
    std::vector<int> m_free;
    bool m_closing = false;
    std::atomic<bool> m_declined { false };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
};

} // namespace kevra::render
