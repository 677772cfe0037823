#pragma once

#include <testing/service/service_double.h>

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace testing::service {

// The coediting family:
//   GET  /api/v1/esr/collab-policy-auth/<oid>   the kevra's token {"hostname", "policy", "signature"}; 404 when unknown
//   POST /api/v1/presentation/<oid>/sync        the synchroniser's answer {"kevraXml", "syncInfo", "contentHash",
//                                               "syncSuccessful"}: the sent XML back, by default
// A canned answer, while set for a route ("token", "sync"), answers it instead.
class CoeditDesk final {
public:
    void putToken(const std::string& oid, Json::Value token);
    void setAnswer(const std::string& route, std::optional<CannedAnswer> answer);

private:
    friend RouteTable coeditRoutes(std::shared_ptr<CoeditDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, Json::Value> m_tokens;
    std::map<std::string, CannedAnswer> m_answers;
};
RouteTable coeditRoutes(std::shared_ptr<CoeditDesk> desk);

} // namespace testing::service
