/*
 * Puts a RowPipeline between the PNG decoder and a recording sink, and compares the rows that
 * arrive with those of a decode straight into such a sink. The pipeline calls the sink for rows
 * from another thread, so the tests look at the record only after Finish or the pipeline's
 * destructor has waited for it. The encoded file and the direct rows are built once and shared by
 * the tests.
 */
#include "image_test_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/row_pipeline.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace kevra::render;
using namespace imagetest;

namespace {

class RecordingSink final : public ImageLoaderCallbacks {
public:
    explicit RecordingSink(bool acceptInfo = true, int declineAtRow = -1)
        : m_acceptInfo(acceptInfo)
        , m_declineAtRow(declineAtRow)
    {
    }
    bool OnInfo(const ImageFileInfo& info) override
    {
        ++infos;
        width = info.width;
        return m_acceptInfo;
    }
    bool OnRow(const uint8_t* row) override
    {
        // Copies the row, so the record does not depend on how long the caller keeps its buffer.
        // The length comes from the width stored by OnInfo, which therefore has to be called
        // first.
        rows.emplace_back(row, row + width * 4);
        threads.insert(std::this_thread::get_id());
        // The row is recorded before the answer is given, so a limit of 1 keeps one row and then
        // declines. A negative limit accepts them all.
        return m_declineAtRow < 0 || int(rows.size()) < m_declineAtRow;
    }

    int infos = 0;
    int width = 0;
    std::vector<Bytes> rows;
    std::set<std::thread::id> threads;

private:
    bool m_acceptInfo;
    int m_declineAtRow;
};

bool Decode(const Bytes& file, ImageLoaderCallbacks& sink)
{
    kevra::MemoryStream stream(file.data(), int(file.size()));
    PNGLoader loader;
    return loader.ProgressiveLoadImage(stream, sink);
}

// Rows of 8 KiB: many batches, more than are ever in flight at once, and a short last one.
const Bytes& TallFile()
{
    static const Bytes file = EncodePngPixels(2048, 601, true, false, Pattern);
    return file;
}

const std::vector<Bytes>& DirectRows()
{
    static const std::vector<Bytes> rows = [] {
        RecordingSink direct;
        EXPECT_TRUE(Decode(TallFile(), direct));
        return direct.rows;
    }();
    return rows;
}

TEST(RowPipeline, EveryRowReachesTheSinkInOrderOnAnotherThread)
{
    RecordingSink sink;
    RowPipeline pipeline(sink);
    ASSERT_TRUE(Decode(TallFile(), pipeline));
    pipeline.Finish();
    EXPECT_EQ(sink.infos, 1);
    ASSERT_EQ(sink.rows.size(), 601u);
    EXPECT_TRUE(sink.rows == DirectRows());
    EXPECT_EQ(sink.threads.count(std::this_thread::get_id()), 0u);
}

// The declined row itself counts as seen, so rowsSeen equals declineAtRow unless the header was
// already turned down.
struct DeclineCase {
    const char* name;
    bool acceptInfo;
    int declineAtRow;
    std::size_t rowsSeen;
};

class RowPipelineDecline : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(RowPipelineDecline, NoRowFollowsTheOneDeclinedAndTheDecodeEndsAsASuccess)
{
    const DeclineCase& c = GetParam();
    RecordingSink sink(c.acceptInfo, c.declineAtRow);
    RowPipeline pipeline(sink);
    EXPECT_TRUE(Decode(TallFile(), pipeline));
    pipeline.Finish();
    EXPECT_EQ(sink.infos, 1);
    ASSERT_EQ(sink.rows.size(), c.rowsSeen);
    // Compares only as many rows as the sink has; the count was settled by the assertion before.
    EXPECT_TRUE(std::equal(sink.rows.begin(), sink.rows.end(), DirectRows().begin()));
}

// If 32 rows fill a batch, as the case name has it, row 100 is the fourth of its batch (3 * 32 =
// 96) and the last batch holds 601 - 18 * 32 = 25 rows.
INSTANTIATE_TEST_SUITE_P(Cases, RowPipelineDecline,
    ::testing::Values(DeclineCase { "header", false, -1, 0 }, DeclineCase { "firstRow", true, 1, 1 },
        DeclineCase { "lastOfABatch", true, 32, 32 }, DeclineCase { "midBatch", true, 100, 100 },
        DeclineCase { "lastRow", true, 601, 601 }),
    [](const ::testing::TestParamInfo<DeclineCase>& info) { return std::string(info.param.name); });

TEST(RowPipeline, CutFileFailsAfterTheSinkHadEveryRowDecoded)
{
    LogCapture log;
    Bytes cut = TallFile();
    cut.resize(cut.size() / 2);
    RecordingSink direct;
    EXPECT_FALSE(Decode(cut, direct));
    // Makes sure the cut leaves enough rows for the comparison to mean something; two empty
    // records would be equal too.
    ASSERT_GT(direct.rows.size(), 100u);
    // Declared outside the scope because the sink has to outlive the pipeline that delivers to it.
    RecordingSink sink;
    {
        // The pipeline's end alone waits for the rows still on their way.
        RowPipeline pipeline(sink);
        EXPECT_FALSE(Decode(cut, pipeline));
    }
    EXPECT_TRUE(sink.rows == direct.rows);
}

} // namespace
