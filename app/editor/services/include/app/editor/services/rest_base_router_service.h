#pragma once

#include <app/editor/host/rest_service.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

// The remote hosts the base router's routes name, by token ("SEARCH", "STORAGE" …), and the
// hosts it may fetch from. Settings: the service's own hosts are those the other services
// match ("themeServiceHost", "mediaStorageHost", "objectLibraryHost" …, the web host of
// "kevraComHost", the asset package's "editorMediaBucketName" for "STATIC_PREFIX"); the
// outside hosts have keys of their own, listed in `fromDefaults`. The fetch allow-list is
// the editor's pass-through list ("editorPassThroughHosts" replaces it whole) and, unless
// that setting is given, the hosts the pass-through routes name.
struct QVBaseRouterHosts {
    std::map<std::string, std::string> tokens;
    std::vector<std::string> passThroughHosts;

    const std::string& operator[](const std::string& token) const { return tokens.at(token); }
    // The host (port left out) is one of the list or a sub-domain of one.
    bool allowsFetchFrom(const std::string& host) const;

    static QVBaseRouterHosts fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// "base_router_service": the editor's requests for remote URLs outside the service's API,
// received as host and path. Assets and user files that a local service serves go to it
// under a rewritten path; the rest is fetched from the network, only from the allowed
// hosts; the AJAX image search gets a fixed empty result.
class QVRESTBaseRouterService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "base_router_service";

    static std::shared_ptr<QVRESTBaseRouterService> init(QVBaseRouterHosts hosts);
    // With the application's settings.
    static std::shared_ptr<QVRESTBaseRouterService> init();

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    QVRESTRequestHandler baseRequestHandler();
    QVRESTRequestHandler googleImageSearchHandler();

    const QVBaseRouterHosts& hosts() const { return m_hosts; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    explicit QVRESTBaseRouterService(QVBaseRouterHosts hosts) : m_hosts(std::move(hosts)) {}
    std::shared_ptr<QVRESTBaseRouterService> self();

    const QVBaseRouterHosts m_hosts;
};
