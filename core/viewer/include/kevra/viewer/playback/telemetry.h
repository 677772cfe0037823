#pragma once

#include <kevra/engine/host_interface.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/path_position.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kevra::stats {

inline constexpr const char* kMin = "min";
inline constexpr const char* kMax = "max";
inline constexpr const char* kAverage = "average";
inline constexpr const char* kCount = "count";
inline constexpr const char* kSum = "sum";
inline constexpr const char* kVariance = "variance";
inline constexpr const char* kStdDev = "stddev";
inline constexpr const char* kPercent01 = "p01";
inline constexpr const char* kPercent1 = "p1";
inline constexpr const char* kPercent5 = "p5";
inline constexpr const char* kPercent10 = "p10";
inline constexpr const char* kPercent25 = "p25";
inline constexpr const char* kMedian = "median";
inline constexpr const char* kPercent75 = "p75";
inline constexpr const char* kPercent90 = "p90";
inline constexpr const char* kPercent95 = "p95";
inline constexpr const char* kPercent97 = "p97";
inline constexpr const char* kPercent99 = "p99";
inline constexpr const char* kPercent999 = "p999";
inline constexpr const char* kMedianAbsDistance = "median_abs_distance";
inline constexpr const char* kFrameValid = "frame_valid_count";
inline constexpr const char* kBatteryLevel = "battery";
inline constexpr const char* kReportPerformance = "report_performance";

template <typename T>
struct RenderStats {
    T min = 0, max = 0, average = 0, count = 0, sum = 0, variance = 0, stddev = 0;
    T p01 = 0, p1 = 0, p5 = 0, p10 = 0, p25 = 0, median = 0, p75 = 0, p90 = 0, p95 = 0, p97 = 0, p99 = 0, p999 = 0;
    T median_abs_distance = 0;
};

// The statistics of n values sorted in ascending order; all zero for none.
template <typename T>
RenderStats<T> ComputeRenderStats(const T* sorted, int n);

} // namespace kevra::stats

namespace kevra {

// Frame times of up to 2048 frames, reduced to render statistics and sent as one event.
struct RuntimeReport {
    static constexpr int kCapacity = 2048;
    struct Sample {
        double frameTime = 0; // milliseconds
        bool valid = false;   // the previous frame was drawn
    };
    std::array<double, kCapacity> samples {};
    std::array<uint8_t, kCapacity> valid {};
    int count = 0;
};

void InitRuntimeReport(RuntimeReport& report);
// True once the report is full: it is to be sent now, and takes no further sample.
bool StoreRuntimeReport(RuntimeReport& report, const RuntimeReport::Sample& sample);
void ResetRuntimeReport(RuntimeReport& report);
// Computes the report, sends it through the host when there is one and it holds samples,
// and empties it.
void ReportToHostInterface(RuntimeReport& report, HostInterface* host);

} // namespace kevra

namespace kevra::viewer {

// The wall clock in milliseconds that telemetry stamps its events with; replaceable, so a
// test can set the time.
using TelemetryClock = double (*)();
void SetTelemetryClock(TelemetryClock clock);
double TelemetryNow();

// What an event may say of a media location: a web address without its query or fragment,
// or an asset id; never a path of the user's files.
std::string TelemetryLocation(const std::string& location);

void SendLoadStatusLog(const std::string& status);
void SendDownloadStats(int size, double duration);
void SendYouTubeThumbnailDownloadLog(const std::string& url, bool success);
void SendAudioPlayLog(const char* reason, const std::string& topicId, const std::string& url);
void SendAudioStopLog(const char* reason, const std::string& topicId, const std::string& url);
void SendSwfSupportStatus(bool supported, const std::string& url);

// Measures one named stretch of loading and reports it when complete.
class LoadTimeRangeLogger final {
public:
    explicit LoadTimeRangeLogger(const std::string& status) : m_status(status) {}
    void Start() { m_start = TelemetryNow(); }
    // Sends even when never started (start -1).
    void Complete();
    void Reset() { m_start = -1.0; }
    double GetElapsedTime() const { return m_end - m_start; }

private:
    std::string m_status;
    double m_start = -1.0;
    double m_end = -1.0;
};

// The record of one loading session, kept for inspection and sent nowhere.
class PerformanceLog final {
public:
    struct SessionInfo {
        std::string name;
    };
    enum EventID : int32_t { LoadStart = 0, LoadEnd = 1, DocumentShown = 2, AssetsVisible = 3, AssetsLoaded = 4 };
    struct Event {
        EventID id;
        double time;
    };
    struct Frame {
        float frameTime = 0;
        Camera camera;
        render::IntRect viewport;
        PathPosition position;
        int loadingStatus = 0;
    };

    void Clear();
    void StartSession(const SessionInfo& session, int maxFrames);
    void AddEvent(EventID id);
    // Dropped once the session holds its maximum.
    void AddFrame(const Frame& frame);

    const std::string& GetSessionName() const { return m_sessionName; }
    const std::vector<Event>& GetEvents() const { return m_events; }
    const std::vector<Frame>& GetFrames() const { return m_frames; }

private:
    std::string m_sessionName;
    std::vector<Event> m_events;
    std::vector<Frame> m_frames;
    int m_maxFrames = 0;
};

} // namespace kevra::viewer
