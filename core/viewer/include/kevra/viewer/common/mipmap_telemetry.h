#pragma once

#include <kevra/engine/host_interface.h>

#include <string>

// Telemetry events of the viewer core, sent through the host.
namespace kevra::common_viewer {

// Hands one event to the registered host; nothing when there is none. Frame thread only
// (it looks the host up in the service registry).
void SendLog(const std::string& action, const std::string& trigger, const LogData& fields);

// "mipmap_service_stats": images of a batch the service has, and the requests it has not.
void SendMipmapServiceStats(int cached, int misses);
// "mipmap_package_failure": error type "download", "unzip" or "unknown".
void SendMipmapPackageFailureLog(const std::string& packageURL, const std::string& errorType);
// "mipmap_cache_failure": error type "http", "parse_json" or "protocol". Through the given
// host, so that it may be sent from the thread that completes HTTP requests.
void SendMipmapCacheFailureLog(HostInterface* host, const std::string& serviceURL, const std::string& errorType);

} // namespace kevra::common_viewer
