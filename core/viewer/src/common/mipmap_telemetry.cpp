/*
 * Builds named telemetry events about the mipmap service and its packages and passes them to the
 * host.
 */
#include <kevra/viewer/common/mipmap_telemetry.h>

#include <kevra/engine/services.h>

namespace kevra::common_viewer {

namespace {

constexpr const char* kTrigger = "machine";

} // namespace

// Looks the host up in the service registry on each call; without a host the event is dropped.
void SendLog(const std::string& action, const std::string& trigger, const LogData& fields)
{
    if (std::shared_ptr<HostInterface> host = Services().Get<HostInterface>())
        host->SendLog(action, trigger, fields);
}

void SendMipmapServiceStats(int cached, int misses)
{
    SendLog("mipmap_service_stats", kTrigger,
        { { "num_cached_images", TelemetryValue(int32_t(cached)) }, { "num_cache_misses", TelemetryValue(int32_t(misses)) } });
}

void SendMipmapPackageFailureLog(const std::string& packageURL, const std::string& errorType)
{
    SendLog("mipmap_package_failure", kTrigger,
        { { "package_url", TelemetryValue(packageURL) }, { "error_type", TelemetryValue(errorType) } });
}

// Takes the host from the caller because CreateResponse calls it on HTTP completion threads, while
// the registry belongs to the thread that issued the request.
void SendMipmapCacheFailureLog(HostInterface* host, const std::string& serviceURL, const std::string& errorType)
{
    if (host)
        host->SendLog("mipmap_cache_failure", kTrigger,
            { { "service_url", TelemetryValue(serviceURL) }, { "error_type", TelemetryValue(errorType) } });
}

} // namespace kevra::common_viewer
