/*
 * Checks what is measured and sent as telemetry: frame time statistics, runtime reports, loading
 * and audio events, and the bounded performance log. A recording host stands in for the real one,
 * so tests read events back by name and examine their fields, including their order. A fake clock
 * replaces time, which makes durations exact. Keys and Number are small readers over the recorded
 * events.
 */
#include "../mipmap_test_support.h"

#include <kevra/viewer/playback/telemetry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kevra::RuntimeReport;
using mipmaptest::RecordingHost;
namespace kv = kevra::viewer;

namespace {

std::vector<std::string> Keys(const RecordingHost::Event& event)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.data)
        keys.push_back(key);
    return keys;
}

double Number(const RecordingHost::Event& event, const std::string& key)
{
    for (const auto& [name, value] : event.data) {
        // Index 3 is the double alternative. A field that is missing or of another type gives NaN,
        // which equals nothing, so the comparing test fails instead of passing by chance.
        if (name == key && value.GetIndex() == 3)
            return *value.GetIf<double>();
    }
    return NAN;
}

// The clock is a plain function pointer and cannot carry state, so the time is a global. It keeps
// its value between tests; set it before measuring.
double g_now = 0;
double FakeNow() { return g_now; }

class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<RecordingHost>();
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        kv::SetTelemetryClock(&FakeNow);
    }
    void TearDown() override
    {
        kv::SetTelemetryClock(nullptr);
        host->Reset();
        kevra::Services().Register<kevra::HostInterface>(nullptr);
    }
    void Store(RuntimeReport& report, std::initializer_list<double> times)
    {
        for (double t : times)
            kevra::StoreRuntimeReport(report, { t, true });
    }
    std::shared_ptr<RecordingHost> host;
};

TEST(RenderStats, OfFourFrameTimes)
{
    const double v[] = { 10, 20, 30, 40 };
    auto s = kevra::stats::ComputeRenderStats(v, 4);
    EXPECT_EQ(s.min, 10);
    EXPECT_EQ(s.max, 40);
    // An even count takes the mean of the two middle values, (20 + 30) / 2.
    EXPECT_EQ(s.median, 25);
    EXPECT_EQ(s.average, 25);
    EXPECT_EQ(s.sum, 100);
    EXPECT_EQ(s.count, 4);
    // Divides by the count and not by one less: (225 + 25 + 25 + 225) / 4 = 125.
    EXPECT_DOUBLE_EQ(s.variance, 125);
    EXPECT_DOUBLE_EQ(s.stddev, std::sqrt(125.0));
    // Percentiles are picked from the samples without interpolation: 0.25 times 4 points to index
    // 1, which is 20, and 0.75 times 4 to index 3, which is 40.
    EXPECT_EQ(s.p25, 20);
    EXPECT_EQ(s.p75, 40);
    EXPECT_EQ(s.p01, 10);
    EXPECT_EQ(s.p10, 10);
    // The distances from 25 are 15, 5, 5 and 15, and their median is 10.
    EXPECT_EQ(s.median_abs_distance, 10);
    EXPECT_EQ(kevra::stats::ComputeRenderStats(v, 0).max, 0);
}

TEST_F(TelemetryTest, AReportIsSortedSentOnceFullAndEmptied)
{
    RuntimeReport report;
    kevra::InitRuntimeReport(report);
    // Stored out of order on purpose: the median 3 and the p99 of 5 come out right only if the
    // report sorts its samples first.
    Store(report, { 5, 1, 3 });
    kevra::ReportToHostInterface(report, host.get());
    auto events = host->Events("report_performance");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].trigger, "machine");
    EXPECT_EQ(Number(events[0], "frametime_median"), 3);
    EXPECT_EQ(Number(events[0], "p99"), 5);
    EXPECT_EQ(Number(events[0], "frametime_count"), 3);
    EXPECT_EQ(RecordingHost::Int(events[0], "frame_valid_count"), 3);
    EXPECT_EQ(RecordingHost::Text(events[0], "table"), "linux_runtime");
    std::vector<std::string> keys = Keys(events[0]);
    // Guards the iterator arithmetic below. Just the first and last three keys are compared,
    // leaving the statistics between them free to change.
    ASSERT_GE(keys.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), (std::vector<std::string> { "frametime_min", "frametime_max", "frametime_median" }));
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()), (std::vector<std::string> { "frame_valid_count", "battery", "table" }));
    EXPECT_EQ(report.count, 0);

    // Empty at shutdown: nothing is sent.
    kevra::ReportToHostInterface(report, host.get());
    EXPECT_EQ(host->Events("report_performance").size(), 1u);

    // Starting at 1 stores one sample less than the capacity, and none of these may report full;
    // the next one does. It is marked false and still takes up a place.
    for (int i = 1; i < RuntimeReport::kCapacity; ++i)
        ASSERT_FALSE(kevra::StoreRuntimeReport(report, { double(i), true }));
    EXPECT_TRUE(kevra::StoreRuntimeReport(report, { 1.0, false })) << "the 2048th sample";
    kevra::ReportToHostInterface(report, host.get());
    EXPECT_EQ(report.count, 0);
    kevra::StoreRuntimeReport(report, { 7.0, true });
    // After sending, storing begins again at index 0.
    EXPECT_EQ(report.samples[0], 7.0);
}

TEST_F(TelemetryTest, EventsCarryTheirFieldsInOrderAndNoLocalPaths)
{
    g_now = 1000;
    kv::LoadTimeRangeLogger range("assets_download");
    range.Start();
    g_now = 1250.5;
    range.Complete();
    EXPECT_EQ(range.GetElapsedTime(), 250.5);
    auto loading = host->Events("loading_status");
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_EQ(Keys(loading[0]), (std::vector<std::string> { "status", "chrono_start", "chrono_end", "table" }));

    kv::SendAudioPlayLog("navigation", "topic1", "https://media.example/a.mp3?token=secret");
    kv::SendAudioStopLog("navigation", "topic1", "/home/someone/sounds/a.mp3");
    auto play = host->Events("play");
    auto stop = host->Events("stop");
    ASSERT_EQ(play.size(), 1u);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(Keys(play[0]), (std::vector<std::string> { "topic_id", "url", "offset", "is_muted", "feature" }));
    EXPECT_EQ(Keys(stop[0]), (std::vector<std::string> { "topic_id", "url", "offset", "feature" }));
    // The query part of the address is cut off before sending, and a path on the local disk is not
    // sent at all.
    EXPECT_EQ(RecordingHost::Text(play[0], "url"), "https://media.example/a.mp3");
    EXPECT_EQ(RecordingHost::Text(stop[0], "url"), "");
    EXPECT_EQ(kv::TelemetryLocation("a1b2c3"), "a1b2c3") << "asset ids pass";
    EXPECT_EQ(kv::TelemetryLocation("file:///tmp/x.swf"), "");
}

TEST(PerformanceLog, KeepsAtMostItsFrames)
{
    kv::PerformanceLog log;
    log.StartSession({ "oid1" }, 3600);
    // Adds one frame more than the session allows; the extra one must not raise the count above
    // 3600.
    for (int i = 0; i < 3601; ++i)
        log.AddFrame({});
    EXPECT_EQ(log.GetFrames().size(), 3600u);
    log.AddEvent(kv::PerformanceLog::LoadStart);
    log.AddEvent(kv::PerformanceLog::LoadEnd);
    EXPECT_EQ(log.GetEvents().size(), 2u);
    // A new session takes its name from the new id and starts without the frames of the last one.
    log.StartSession({ "oid2" }, 10);
    EXPECT_TRUE(log.GetFrames().empty());
    EXPECT_EQ(log.GetSessionName(), "oid2");
}

} // namespace
