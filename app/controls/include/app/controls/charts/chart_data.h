#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

// One ring of a ring chart; the chart draws `percentage` / 100 of the circle. The bounds travel
// with the value for its owner.
struct RingChartViewData {
    double minPercentage = 0;
    double percentage = 0;
    double maxPercentage = 100;
    bool operator==(const RingChartViewData&) const = default;
};

struct RingChartViewAnnotationData {
    std::string chartTitle;
    std::string chartSubtitle;
    bool operator==(const RingChartViewAnnotationData&) const = default;
};

// One bar of a bar chart. Equal when every field is: texts by canonical equivalence, amounts
// by floating-point equality (a NaN amount never equals itself).
struct BarViewData {
    std::string title;
    std::int64_t index = 0;
    double amount = 0;
    std::string time;
    bool isFeatured = false;
    bool operator==(const BarViewData& other) const;
};

struct BarChartViewData {
    std::int64_t numberOfBars = 0;
    std::vector<BarViewData> barData;
    bool operator==(const BarChartViewData&) const = default;
};

// Titles around a bar chart: y-axis labels stand at a fraction of the plot height (0 at the
// bottom, 1 at the top).
struct BarChartViewAnnotationData {
    std::string chartTitle;
    std::vector<std::string> xAxisTitles;
    std::vector<std::pair<double, std::string>> yAxisTitles;
    bool operator==(const BarChartViewAnnotationData&) const = default;
};

enum class BarChartHorizontalAxis { minimum, middle, maximum };

// Fixed sample values that render a populated chart to look at; each is built once, on its
// first read from any thread.
class RingChartDataProvider final {
public:
    // One ring with a whole percentage drawn at random, 0 to 100, once per process.
    static const std::vector<RingChartViewData>& singleRingChartViewData();
    static const RingChartViewAnnotationData& ringChartAnnotationData();
    // The draw behind the sample: a whole number 0…100, each equally likely.
    static double randomPercentage(std::mt19937& engine);
};

class BarChartDataProvider final {
public:
    static const BarChartViewData& barChartViewData();
    static const BarChartViewAnnotationData& barChartAnnotationData();
};
