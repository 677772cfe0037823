/*
 * Collects frame times and events and sends usage and timing logs. Frame times gather in a
 * fixed-size RuntimeReport until it is full; ReportToHostInterface then sorts them, derives
 * statistics, sends one log through the host and empties the report. The Send functions each build
 * one log entry, and those that carry a media location pass it through TelemetryLocation first.
 * Viewer timestamps come from TelemetryNow, whose clock can be replaced. PerformanceLog keeps a
 * session's events and a limited number of frames in memory.
 */
#include <kevra/viewer/playback/telemetry.h>

#include <kevra/engine/event.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/chrono.h>
#include <kevra/viewer/common/mipmap_telemetry.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace kevra::stats {

// The input must be sorted in ascending order, since minimum, maximum, median and percentiles are
// read by position. With n of 0 or less the default-constructed result is returned.
template <typename T>
RenderStats<T> ComputeRenderStats(const T* v, int n)
{
    RenderStats<T> s;
    if (n <= 0)
        return s;
    s.min = v[0];
    s.max = v[n - 1];
    s.count = T(n);
    T squares = 0;
    for (int i = 0; i < n; ++i) {
        s.sum += v[i];
        squares += v[i] * v[i];
    }
    s.average = s.sum / T(n);
    // Variance as the mean of the squares minus the square of the mean: for 1 and 3 that is 5 - 4
    // = 1.
    s.variance = squares / T(n) - s.average * s.average;
    s.stddev = std::sqrt(s.variance);
    // Takes the sample at the truncated index without interpolating. For n = 10, 0.25 gives index
    // 2 and 0.99 gives index 9; since q is below 1, the index stays below n.
    auto at = [&](double q) { return v[std::size_t(q * double(n))]; };
    s.p01 = at(0.001);
    s.p1 = at(0.01);
    s.p5 = at(0.05);
    s.p10 = at(0.1);
    s.p25 = at(0.25);
    s.p75 = at(0.75);
    s.p90 = at(0.9);
    s.p95 = at(0.95);
    s.p97 = at(0.97);
    s.p99 = at(0.99);
    s.p999 = at(0.999);
    // With an even count the two middle samples are averaged, v[4] and v[5] for n = 10.
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    T distance = 0;
    for (int i = 0; i < n; ++i)
        distance += std::abs(v[i] - s.median);
    s.median_abs_distance = distance / T(n);
    return s;
}

template RenderStats<double> ComputeRenderStats<double>(const double*, int);

} // namespace kevra::stats

namespace kevra {

void InitRuntimeReport(RuntimeReport& report) { ResetRuntimeReport(report); }

// Returns true when the report is full, including on the call that fills the last slot, so the
// caller knows to send it. Samples offered after that are dropped until a reset.
bool StoreRuntimeReport(RuntimeReport& report, const RuntimeReport::Sample& sample)
{
    if (report.count >= RuntimeReport::kCapacity)
        return true;
    report.samples[std::size_t(report.count)] = sample.frameTime;
    report.valid[std::size_t(report.count)] = sample.valid ? 1 : 0;
    ++report.count;
    return report.count >= RuntimeReport::kCapacity;
}

// Resetting the count is enough: old samples stay in the arrays but are not read before being
// overwritten.
void ResetRuntimeReport(RuntimeReport& report) { report.count = 0; }

void ReportToHostInterface(RuntimeReport& report, HostInterface* host)
{
    const int n = report.count;
    // Sorting reorders the times but not the valid flags, so afterwards a flag no longer belongs
    // to the sample at its index. Below, the flags are only summed, for which order does not
    // matter.
    std::sort(report.samples.begin(), report.samples.begin() + n);
    const stats::RenderStats<double> s = stats::ComputeRenderStats(report.samples.data(), n);
    LogData fields;
    const std::pair<const char*, double> prefixed[] = { { stats::kMin, s.min }, { stats::kMax, s.max }, { stats::kMedian, s.median },
        { stats::kAverage, s.average }, { stats::kCount, s.count }, { stats::kSum, s.sum }, { stats::kVariance, s.variance },
        { stats::kStdDev, s.stddev } };
    for (const auto& [name, value] : prefixed)
        fields.emplace_back(std::string("frametime_") + name, value);
    const std::pair<const char*, double> plain[] = { { stats::kPercent01, s.p01 }, { stats::kPercent1, s.p1 }, { stats::kPercent5, s.p5 },
        { stats::kPercent10, s.p10 }, { stats::kPercent25, s.p25 }, { stats::kPercent75, s.p75 }, { stats::kPercent90, s.p90 },
        { stats::kPercent95, s.p95 }, { stats::kPercent97, s.p97 }, { stats::kPercent99, s.p99 }, { stats::kPercent999, s.p999 },
        { stats::kMedianAbsDistance, s.median_abs_distance } };
    for (const auto& [name, value] : plain)
        fields.emplace_back(name, value);
    if (host) {
        int32_t validFrames = 0;
        for (int i = 0; i < n; ++i)
            validFrames += report.valid[std::size_t(i)];
        fields.emplace_back(stats::kFrameValid, validFrames);
        fields.emplace_back(stats::kBatteryLevel, double(host->GetBatteryLevel()));
        // An empty report sends nothing, even with a host present.
        if (n > 0) {
            std::string table = std::string(platform::GetPlatformName()) + "_runtime";
            // The table name is lowercased; the cast to unsigned char is needed because tolower is
            // undefined for negative char values.
            std::transform(table.begin(), table.end(), table.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            fields.emplace_back("table", table);
            host->SendLog(stats::kReportPerformance, "machine", fields);
        }
    }
    // Emptied even without a host, so collection can start over and the report does not stay full.
    report.count = 0;
}

} // namespace kevra

namespace kevra::viewer {

namespace {

TelemetryClock& Clock()
{
    // Created on first use, so the clock is ready even for calls made during static initialization
    // elsewhere.
    static TelemetryClock clock = &Chrono::Now;
    return clock;
}

} // namespace

// Passing null restores the default clock.
void SetTelemetryClock(TelemetryClock clock) { Clock() = clock ? clock : &Chrono::Now; }
double TelemetryNow() { return Clock()(); }

// Reduces a location to what may be logged. Web addresses lose everything from the first ? or #
// on, other text with a slash, backslash or colon becomes empty, and a plain name such as
// intro.mp3 passes unchanged.
std::string TelemetryLocation(const std::string& location)
{
    std::string lower = location;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The scheme is matched on the lowercase copy, but the result is cut from the original, so the
    // path keeps its case.
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
        return location.substr(0, location.find_first_of("?#"));
    // Anything else with a separator or a scheme could name a file of the user's.
    if (location.find_first_of("/\\:") != std::string::npos)
        return {};
    return location;
}

void SendLoadStatusLog(const std::string& status)
{
    common_viewer::SendLog("loading_status", "machine", { { "status", status }, { "chrono_now", TelemetryNow() }, { "table", std::string("loading_time") } });
}

void SendDownloadStats(int size, double duration)
{
    common_viewer::SendLog("download_stats", "machine", { { "download_data_size", int32_t(size) }, { "download_time_duration", duration } });
}

void SendYouTubeThumbnailDownloadLog(const std::string& url, bool success)
{
    common_viewer::SendLog("youtube_thumbnail_download", "machine", { { "url", TelemetryLocation(url) }, { "success", success } });
}

void SendAudioPlayLog(const char* reason, const std::string& topicId, const std::string& url)
{
    // A null reason becomes empty text, because building a std::string from a null pointer is
    // undefined. The stop log does the same.
    common_viewer::SendLog("play", reason ? reason : "",
        { { "topic_id", topicId }, { "url", TelemetryLocation(url) }, { "offset", int32_t(0) }, { "is_muted", false }, { "feature", std::string("audio") } });
}

void SendAudioStopLog(const char* reason, const std::string& topicId, const std::string& url)
{
    common_viewer::SendLog("stop", reason ? reason : "",
        { { "topic_id", topicId }, { "url", TelemetryLocation(url) }, { "offset", int32_t(0) }, { "feature", std::string("audio") } });
}

void SendSwfSupportStatus(bool supported, const std::string& url)
{
    common_viewer::SendLog("report_swf_support", "machine",
        { { "swf_supported", supported }, { "url", TelemetryLocation(url) }, { "table", std::string("swf_support") } });
}

// Takes the end time at the call and sends it with the stored start. Each further call takes a new
// end time and sends another entry.
void LoadTimeRangeLogger::Complete()
{
    m_end = TelemetryNow();
    common_viewer::SendLog(
        "loading_status", "machine", { { "status", m_status }, { "chrono_start", m_start }, { "chrono_end", m_end }, { "table", std::string("loading_time") } });
}

void PerformanceLog::Clear()
{
    m_sessionName.clear();
    m_events.clear();
    m_frames.clear();
}

void PerformanceLog::StartSession(const SessionInfo& session, int maxFrames)
{
    Clear();
    m_sessionName = session.name;
    m_maxFrames = maxFrames;
    // The maximum guards the cast: a negative limit turned into size_t would ask for an enormous
    // reserve. With such a limit AddFrame stores nothing.
    m_frames.reserve(std::size_t(std::max(maxFrames, 0)));
}

void PerformanceLog::AddEvent(EventID id) { m_events.push_back({ id, TelemetryNow() }); }

void PerformanceLog::AddFrame(const Frame& frame)
{
    // Once the limit is reached, later frames are dropped, so the log keeps the start of the
    // session; events have no such limit.
    if (int(m_frames.size()) < m_maxFrames)
        m_frames.push_back(frame);
}

} // namespace kevra::viewer
