/*
 * Supplies sample values for the ring and bar charts and compares bars for equality. Each sample
 * set is filled once, on first use, and handed out as a reference to a static that lives until the
 * program ends.
 */
#include <app/controls/charts/chart_data.h>

#include <platform/dispatch/lock.h>
#include <platform/foundation/text.h>

bool BarViewData::operator==(const BarViewData& other) const
{
    // Text is compared by canonical equivalence, so an accented letter equals the same letter
    // followed by a combining accent.
    return index == other.index && amount == other.amount && isFeatured == other.isFeatured
        && platform::foundation::isCanonicallyEqual(title, other.title) && platform::foundation::isCanonicallyEqual(time, other.time);
}

double RingChartDataProvider::randomPercentage(std::mt19937& engine)
{
    // Both ends are included, so the result is a whole number from 0 to 100.
    return static_cast<double>(std::uniform_int_distribution<int>(0, 100)(engine));
}

const std::vector<RingChartViewData>& RingChartDataProvider::singleRingChartViewData()
{
    static platform::dispatch::OnceFlag once;
    static std::vector<RingChartViewData> data;
    // The random value is drawn once, so all sample ring charts in one run show the same
    // percentage.
    platform::dispatch::callOnce(once, [] {
        std::random_device seed;
        std::mt19937 engine(seed());
        data = { RingChartViewData { 0, randomPercentage(engine), 100 } };
    });
    return data;
}

const RingChartViewAnnotationData& RingChartDataProvider::ringChartAnnotationData()
{
    static platform::dispatch::OnceFlag once;
    static RingChartViewAnnotationData data;
    platform::dispatch::callOnce(once, [] { data = { "Average completion rate", "82%" }; });
    return data;
}

const BarChartViewData& BarChartDataProvider::barChartViewData()
{
    static platform::dispatch::OnceFlag once;
    static BarChartViewData data;
    platform::dispatch::callOnce(once, [] {
        data.numberOfBars = 9;
        data.barData = {
            { "1", 0, 135, "2m 15s", false },
            { "2", 1, 90, "1m 30s", false },
            { "3", 2, 50, "15s", true },
            { "4", 3, 120, "2m", false },
            { "5", 4, 160, "2m 40s", false },
            { "6", 5, 30, "30s", false },
            { "7", 6, 60, "1m", true },
            { "8", 7, 0, "0s", false },
            { "9", 8, 270, "4m 30s", true },
        };
    });
    return data;
}

const BarChartViewAnnotationData& BarChartDataProvider::barChartAnnotationData()
{
    static platform::dispatch::OnceFlag once;
    static BarChartViewAnnotationData data;
    platform::dispatch::callOnce(once, [] {
        data.chartTitle = "Pages";
        data.xAxisTitles = { "1", "2", "3", "4", "5", "6", "7", "8", "9" };
        // Positions are fractions of the plot height and must fit the largest sample amount: 270
        // stands at 1.0, so 135 stands at 0.5.
        data.yAxisTitles = { { 0.5, "2m 15s" }, { 1.0, "4m 30s" } };
    });
    return data;
}
