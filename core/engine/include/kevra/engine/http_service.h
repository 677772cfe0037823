#pragma once

#include <kevra/engine/services.h>
#include <kevra/foundation/http_request.h>

namespace kevra {

// Sends requests through whichever host interface the platform registered.
class HTTPService : public Service<HTTPService, true> {
public:
    ~HTTPService() override = default;
    // Without a host the request fails at once as a network failure, so its caller is never left waiting.
    virtual void Request(const HTTPRequest& request);
};

} // namespace kevra
