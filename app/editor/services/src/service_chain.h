#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/async/continuation.h>

#include <platform/reactive/signal.h>

#include <any>
#include <memory>
#include <vector>

namespace qv_services {

// Runs the steps over `input` in order; the last one makes the response.
inline platform::reactive::Signal<QVRESTResponse> respond(std::any input, const std::vector<QVContinuation>& steps)
{
    return qv_appendChain(platform::reactive::Signal<std::any>::just(std::move(input)), steps).map([](const std::any& value) {
        return std::any_cast<QVRESTResponse>(value);
    });
}

// A handler that holds its service weakly and runs `body` with the strong reference; a
// request that arrives after the document closed fails instead.
template <typename Service, typename Body>
QVRESTRequestHandler weakHandler(const std::shared_ptr<Service>& service, Body body)
{
    return [weak = std::weak_ptr<Service>(service), body](const QVRESTRequest& request) {
        auto self = weak.lock();
        if (!self)
            return platform::reactive::Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
        return body(*self, request);
    };
}

} // namespace qv_services
