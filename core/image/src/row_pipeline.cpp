/*
 * Moves decoded rows from the decoding thread to a second thread that feeds the sink, using a
 * fixed set of reusable batches. OnInfo sets up the buffers and the worker, OnRow copies rows into
 * the batch being filled, and Serve passes queued batches to the sink in order. Batch indices
 * circulate between m_free, m_filling and m_ready under m_lock, so a batch has one user at a time.
 * Finish belongs after the last row, since it queues the partly filled batch and joins the worker.
 */
#include <kevra/image/row_pipeline.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace kevra::render {

namespace {

// About a quarter of a megabyte a batch, eight batches: the hand-over costs one lock a batch,
// and the rows waiting stay small beside the level buffers the sink holds.
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr int kBatches = 8;

} // namespace

RowPipeline::RowPipeline(ImageLoaderCallbacks& sink)
    : m_sink(sink)
{
}

RowPipeline::~RowPipeline()
{
    Finish();
}

bool RowPipeline::OnInfo(const ImageFileInfo& info)
{
    if (!m_sink.OnInfo(info)) {
        m_declined = true;
        return false;
    }
    if (m_thread.joinable() || info.width <= 0)
        return true;
    m_rowBytes = std::size_t(info.width) * 4;
    // Batches hold whole rows, at least one: a width of 1000 gives 4000-byte rows and 65 rows a
    // batch, while a row above 256 KB gets a batch to itself.
    m_batchRows = int(std::max<std::size_t>(1, kBatchBytes / m_rowBytes));
    for (int i = 0; i < kBatches; ++i) {
        Batch batch;
        batch.rows.reset(new (std::nothrow) uint8_t[m_rowBytes * std::size_t(m_batchRows)]);
        if (!batch.rows)
            break;
        m_batches.push_back(std::move(batch));
        m_free.push_back(i);
    }
    // Without the buffers or the thread, rows go straight to the sink, as without a pipeline.
    if (m_batches.size() < 2) {
        m_batches.clear();
        m_free.clear();
        return true;
    }
    try {
        m_thread = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        m_batches.clear();
        m_free.clear();
    }
    return true;
}

bool RowPipeline::TakeFreeBatch()
{
    std::unique_lock lock(m_lock);
    // Blocks the decoder while no batch is free, which bounds the memory in use. A decline also
    // ends the wait, so a sink that has stopped does not leave the decoder hanging.
    m_changed.wait(lock, [&] { return !m_free.empty() || m_declined; });
    if (m_declined)
        return false;
    m_filling = m_free.back();
    m_free.pop_back();
    return true;
}

bool RowPipeline::OnRow(const uint8_t* row)
{
    if (m_declined)
        return false;
    if (!m_thread.joinable()) {
        if (m_sink.OnRow(row))
            return true;
        m_declined = true;
        return false;
    }
    if (m_filling < 0 && !TakeFreeBatch())
        return false;
    Batch& batch = m_batches[std::size_t(m_filling)];
    std::memcpy(batch.rows.get() + m_rowBytes * std::size_t(batch.count), row, m_rowBytes);
    if (++batch.count == m_batchRows) {
        std::lock_guard guard(m_lock);
        m_ready.push_back(m_filling);
        m_filling = -1;
        m_changed.notify_all();
    }
    return true;
}

void RowPipeline::Serve()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_ready.empty() || m_closing; });
        // Closing ends the loop only once the queue is empty, so batches queued by Finish still
        // reach the sink.
        if (m_ready.empty())
            return;
        int index = m_ready.front();
        m_ready.pop_front();
        // The sink runs without the lock, so the decoder can fill other batches meanwhile.
        lock.unlock();
        Batch& batch = m_batches[std::size_t(index)];
        // Rows after a declined one are dropped: the sink asked the decode to stop.
        for (int i = 0; i < batch.count && !m_declined; ++i) {
            if (!m_sink.OnRow(batch.rows.get() + m_rowBytes * std::size_t(i)))
                m_declined = true;
        }
        batch.count = 0;
        lock.lock();
        m_free.push_back(index);
        m_changed.notify_all();
    }
}

void RowPipeline::Finish()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_filling >= 0) {
            if (m_batches[std::size_t(m_filling)].count > 0)
                m_ready.push_back(m_filling);
            else
                m_free.push_back(m_filling);
            m_filling = -1;
        }
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

} // namespace kevra::render
