#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace testing::service {

// What the mipmap routes answer, set by the test while the double runs.
class MipmapScript final {
public:
    // The answer of the next searches: status and body.
    void setAnswer(int status, const std::string& body);
    // The bytes served at "/mipmap/packages/<name>".
    void setPackage(const std::string& name, const std::string& bytes);

    int status();
    std::string answer();
    bool package(const std::string& name, std::string& bytes);

private:
    std::mutex m_lock;
    int m_status = 200;
    std::string m_answer = "[]";
    std::map<std::string, std::string> m_packages;
};

// The mipmap service: POST "/v1/mipmapcache/search/" answers the script's answer, and
// GET "/mipmap/packages/<name>" the package of that name (404 for an unknown one).
RouteTable mipmapRoutes(std::shared_ptr<MipmapScript> script);

} // namespace testing::service
