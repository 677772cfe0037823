#pragma once

#include <testing/service/service_double.h>

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace testing::service {

// The share-link family, each link a complete JSON object under its "link_id":
//   GET    /api/v1/kevralink/?kevra_oid=<oid>   every link of the kevra, revoked ones too
//   GET    /api/v1/kevralink/<id>/              the link; 404 when unknown
//   POST   /api/v1/kevralink/                   a new link "l<n>" from the body's entries over a complete default
//   PUT    /api/v1/kevralink/<id>/              the link with the body's entries; 404 when unknown
//   DELETE /api/v1/kevralink/<id>/              204; 404 when unknown, 403 for an id beginning with "locked"
class KevraLinkDesk final {
public:
    void putLink(Json::Value link);
    std::optional<Json::Value> link(const std::string& id) const;
    // A complete, current link of "k1" named "Ann".
    static Json::Value defaultLink(const std::string& id);

private:
    friend RouteTable kevraLinkRoutes(std::shared_ptr<KevraLinkDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, Json::Value> m_links;
    int m_created = 0;
};
RouteTable kevraLinkRoutes(std::shared_ptr<KevraLinkDesk> desk);

} // namespace testing::service
