#pragma once

#include <app/foundation/net/network_session.h>

// A network session that starts nothing: for objects that must hold one but never ask.
class IdleNetworkSession final : public QVNetworkSessionProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error*) override { return false; }
    void cancelAllRequestsWithTag(const std::string&) override { }
    void cancelAllRequests() override { }
    void removeSessionCookies() override { }
};
