#pragma once

#include <app/editor/host/rest_service.h>
#include <app/foundation/services/authorizer.h>
#include <app/library/kevra.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace services_test {

// No one signs in: token fetches go out without a user's cookies.
class NobodyAuthorizer final : public QVAuthorizerProtocol {
public:
    void addSubscriber(std::shared_ptr<QVAuthorizable> subscriber) override { subscriber->deauthorize(); }
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_account; }

private:
    platform::reactive::Property<std::optional<QVUserAccount>> m_account;
};

// The editor window as the services that reach the network see it: the open kevra, its
// co-edit and guest state, its auth key and the real pass-through.
class NetworkWindow final : public QVRESTServiceContextDelegate {
public:
    std::shared_ptr<QVRESTService> restServiceForName(const std::string& name) override
    {
        auto found = services.find(name);
        return found == services.end() ? nullptr : found->second;
    }
    std::optional<std::string> authKeyForServiceTokens() override { return authKey; }
    bool isGuestKevra() override { return guest; }
    bool isInCoeditModeForCurrentKevra() override { return coedit; }
    void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent>) override {}
    std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() override { return utils; }
    std::shared_ptr<QVKevra> kevra() override { return openKevra; }

    std::atomic<bool> coedit = false;
    std::atomic<bool> guest = false;
    std::optional<std::string> authKey;
    std::shared_ptr<QVHTTPRequestUtils> utils;
    std::shared_ptr<QVKevra> openKevra;
    // The window's services by name, for the routers that forward to them.
    std::map<std::string, std::shared_ptr<QVRESTService>> services;
};

} // namespace services_test
