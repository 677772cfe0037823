/*
 * Fallbacks for host operations: aborting a request only logs an error, and setting a cookie file
 * does nothing.
 */
#include <kevra/engine/host_interface.h>

#include <kevra/foundation/log.h>

namespace kevra {

void HostInterface::AbortRequest(uint32_t)
{
    LogError("HostInterface::AbortRequest: not implemeneted on this platform");
}

void HostInterface::SetCookieFile(const std::string&)
{
}

} // namespace kevra
