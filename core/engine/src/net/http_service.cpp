/*
 * Forwards each HTTP request to the registered host. With no host it logs an error and answers the
 * request's callback, before Request returns, with kHTTPNetworkFailure and no body.
 */
#include <kevra/engine/http_service.h>

#include <kevra/engine/host_interface.h>
#include <kevra/foundation/log.h>

namespace kevra {

void HTTPService::Request(const HTTPRequest& request)
{
    std::shared_ptr<HostInterface> host = Services().Get<HostInterface>(HostInterface::GetTypeId());
    if (!host) {
        LogError("HTTPService::Request: no HostInterface registered for %s", request.url);
        if (request.callback)
            request.callback(HTTPResponse(kHTTPNetworkFailure, nullptr, 0));
        return;
    }
    host->Request(request);
}

} // namespace kevra
