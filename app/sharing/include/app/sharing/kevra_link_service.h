#pragma once

#include <app/sharing/kevra_link.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The client of a kevra's named share links. Revoked links are left out of lists and cannot be
// read by id; a deletion the service no longer knows of (404) has succeeded. Writes carry the web
// site's address as "Referer", as the service's CSRF check asks.
class QVKevraLinkService final {
public:
    static std::shared_ptr<QVKevraLinkService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        QVHost kevraLinkServiceHost, URL webSiteURL);

    platform::reactive::Signal<std::vector<QVKevraLink>> getAllLinksForKevraWithOID(const QVKevraOID& oid);
    platform::reactive::Signal<QVKevraLink> getLinkWithID(const QVID& linkID);
    // "kevra_oid" and "name" first; an entry of `properties` with the same key replaces them.
    platform::reactive::Signal<QVKevraLink> createNewLinkToKevraWithOID(const QVKevraOID& oid, const std::string& inviteeName,
        const std::optional<Json::Value>& properties);
    // `properties` is a JSON object with at least one entry.
    platform::reactive::Signal<QVKevraLink> updateLinkWithID(const QVID& linkID, const Json::Value& properties);
    platform::reactive::Signal<std::monostate> deleteLinkWithID(const QVID& linkID);

private:
    QVKevraLinkService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost kevraLinkServiceHost, URL webSiteURL);
    std::shared_ptr<QVRequest> request(unsigned method, std::string endpoint) const;

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_kevraLinkServiceHost;
    const URL m_webSiteURL;
};
