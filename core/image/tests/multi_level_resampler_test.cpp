/*
 * Feeds source rows one at a time into a chain of resamplers and checks when rows of the smaller
 * levels appear, what they contain and when old rows are let go. Levels are filled in bands of 64
 * rows, and a band can be computed once the last source row its kernels reach has arrived. A
 * separate ImageResampler provides the expected row numbers and bytes. The later tests cover the
 * consumer's duty to release kept rows through MarkProcessed and what happens if it doesn't.
 */
#include "image_test_support.h"

#include <kevra/image/image_resampler.h>
#include <kevra/image/multi_level_resampler.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace kevra::render;
using namespace imagetest;

namespace {

using Params = std::vector<MultiLevelResampler::LevelParams>;

TEST(MultiLevelResampler, ReportsANewBandExactlyWhenItsSourceRowsArrive)
{
    auto src = MakeImage(40, 300, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    ASSERT_GT(chain.Init(Params { { 40, 300, 0 }, { 20, 150, 150 } }), 0);
    image::ImageResampler kernels;
    ASSERT_TRUE(kernels.Init(40, 300, 20, 150));
    std::vector<int> bandReady;
    // Bands start at 0, 64 and 128, so they end at rows 63, 127 and 149, the last one capped by
    // the height. The highest source row that such an end row reads is the moment the whole band
    // becomes computable.
    for (int start = 0; start < 150; start += 64)
        bandReady.push_back(kernels.GetMaxSourceRow(std::min(start + 64, 150) - 1));
    std::vector<int> reported;
    for (int y = 0; y < 300; ++y) {
        int n = chain.AddRow(src->Row(y));
        ASSERT_LE(n, 1);
        if (n == 1)
            reported.push_back(y);
    }
    EXPECT_EQ(reported, bandReady);
    EXPECT_EQ(chain.GetLastFilledY(1), 149);
}

TEST(MultiLevelResampler, StreamedLevelsEqualWholeImageResampling)
{
    auto src = MakeImage(300, 520, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    // The last level keeps 130 rows, its full height, so the finished level is still in the buffer
    // and can be compared from row 0 on.
    ASSERT_GT(chain.Init(Params { { 300, 520, 0 }, { 150, 260, 0 }, { 75, 130, 130 } }), 0);
    for (int y = 0; y < 520; ++y)
        chain.AddRow(src->Row(y));
    ASSERT_FALSE(chain.HasOverflowed());

    image::ImageResampler first, second;
    auto level1 = first.ResampleImageFast(*src, 150, 260);
    auto level2 = second.ResampleImageFast(*level1, 75, 130);
    auto& last = chain.GetLevel(2);
    EXPECT_EQ(last.firstRow, 0);
    EXPECT_EQ(last.lastFilledRow, 129);
    for (int y = 0; y < 130; ++y)
        ASSERT_EQ(std::memcmp(last.RowPointer(y), level2->Row(y), 75 * 4), 0) << y;
}

TEST(MultiLevelResampler, LastBandIsShorterAndWaitsForItsLastSourceRow)
{
    auto src = MakeImage(8, 200, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    chain.Init(Params { { 8, 200, 0 }, { 8, 100, 100 } });
    std::vector<int> filled;
    for (int y = 0; y < 200; ++y) {
        if (chain.AddRow(src->Row(y)))
            filled.push_back(chain.GetLastFilledY(1));
    }
    // The first band covers rows 0 to 63; the second has only the 36 rows from 64 to 99.
    EXPECT_EQ(filled, (std::vector<int> { 63, 99 }));
}

TEST(MultiLevelResampler, SourceRowsWithoutKeepersAdvanceAfterEachBand)
{
    auto src = MakeImage(16, 400, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    chain.Init(Params { { 16, 400, 0 }, { 8, 200, 200 } });
    image::ImageResampler kernels;
    kernels.Init(16, 400, 8, 200);
    int bands = 0;
    for (int y = 0; y < 400; ++y) {
        // Leaves out the final band, after which there is no next row to ask the kernels about. Of
        // the bands ending at 63, 127, 191 and 199, three remain.
        if (chain.AddRow(src->Row(y)) && chain.GetLastFilledY(1) < 199) {
            ++bands;
            EXPECT_EQ(chain.GetLevel(0).firstRow, kernels.GetMinSourceRow(chain.GetLastFilledY(1) + 1));
        }
    }
    EXPECT_EQ(bands, 3);
}

TEST(MultiLevelResampler, KeptRowsGoOnlyThroughMarkProcessedAndNotPastWhatTheNextLevelNeeds)
{
    auto src = MakeImage(32, 600, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    chain.Init(Params { { 32, 600, 0 }, { 16, 300, 64 }, { 8, 150, 150 } });
    int y = 0;
    while (chain.GetLastFilledY(1) < 127)
        chain.AddRow(src->Row(y++));
    auto& level1 = chain.GetLevel(1);
    EXPECT_EQ(level1.firstRow, 0);
    // Read before MarkProcessed, because the release is limited by what the next level needs at
    // this point. The consumer frees rows up to 127, which alone would move the start to 128, but
    // the smaller of the two limits wins.
    int needed = chain.GetMinYNeededToResampleFrom(1);
    chain.MarkProcessed(1, 127);
    EXPECT_EQ(level1.firstRow, std::min(128, needed));
    EXPECT_LT(level1.firstRow, 128);
    // The rows kept are still the level's rows.
    std::vector<uint8_t> row(16 * 4);
    std::memcpy(row.data(), level1.RowPointer(level1.firstRow), row.size());
    EXPECT_NE(level1.RowPointer(127), nullptr);
    // A consumer that releases what it has used lets the chain run to the end.
    while (y < 600) {
        chain.AddRow(src->Row(y++));
        chain.MarkProcessed(1, chain.GetLastFilledY(1));
        // Once level 2 has its last row, 149, it needs nothing more, and the bound becomes level
        // 1's height of 300.
        ASSERT_LE(level1.firstRow, chain.GetLastFilledY(2) < 149 ? chain.GetMinYNeededToResampleFrom(1) : 300);
    }
    EXPECT_EQ(chain.GetLastFilledY(2), 149);
    EXPECT_FALSE(chain.HasOverflowed());
}

TEST(MultiLevelResampler, MoveDownBeyondTheFilledRowsEmptiesTheBuffer)
{
    MultiLevelResampler::Level level;
    // Room for 10 rows, so after the move to row 40 the valid range is 40 to 49 and both
    // neighbours give null. The last filled row stays at 5, below the first row, which is how an
    // empty buffer looks.
    ASSERT_GT(level.Init(4, 100, 0, 10), 0);
    level.lastFilledRow = 5;
    level.MoveDownTo(40);
    EXPECT_EQ(level.firstRow, 40);
    EXPECT_EQ(level.lastFilledRow, 5);
    EXPECT_EQ(level.RowPointer(39), nullptr);
    EXPECT_NE(level.RowPointer(40), nullptr);
    EXPECT_EQ(level.RowPointer(50), nullptr);
}

TEST(MultiLevelResampler, MoveDownKeepsTheRowsStillNeeded)
{
    MultiLevelResampler::Level level;
    level.Init(1, 10, 0, 10);
    // At a width of 1, one buffer entry is one row. Rows 0 to 5 hold 100 to 105, so after the move
    // to row 3 the value 103 sits at index 0 and 105 at index 2.
    for (int y = 0; y < 6; ++y)
        level.buffer[std::size_t(y)] = uint32_t(100 + y);
    level.lastFilledRow = 5;
    level.MoveDownTo(3);
    EXPECT_EQ(level.firstRow, 3);
    EXPECT_EQ(level.buffer[0], 103u);
    EXPECT_EQ(level.buffer[2], 105u);
}

TEST(MultiLevelResampler, AConsumerThatHoldsTooManyRowsStopsTheChainInsteadOfOverrunning)
{
    LogCapture log;
    auto src = MakeImage(8, 2000, ImageType::RGBA, Pattern);
    MultiLevelResampler chain;
    // Level 1 keeps rows but never releases them through MarkProcessed.
    chain.Init(Params { { 8, 2000, 0 }, { 8, 1000, 16 }, { 4, 500, 0 } });
    // Rows keep coming after the buffer has filled up, so the overflow must be remembered until
    // the end and later calls must be tolerated.
    for (int y = 0; y < 2000; ++y)
        chain.AddRow(src->Row(y));
    EXPECT_TRUE(chain.HasOverflowed());
    EXPECT_TRUE(log.Contains(kevra::LOG_ERROR, "MultiLevelResampler: "));
}

} // namespace
