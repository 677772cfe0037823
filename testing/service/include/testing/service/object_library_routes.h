#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing::service {

// The user's object library, the objects kept as their XML:
//   POST /api/objectlibrary/list/              {"objects": [{"id"}…]}
//   GET  /<bucket>/object_xml-<id>             the object's XML, 404 for an unknown one
//   GET  /<bucket>/object_thumbnail-<id>       "object-thumb:<id>:<n>", n counting the answers
//   *    /object/<id>/delete/                  removes it: {"deleted": "<id>"}, 404 for an unknown one
class ObjectLibraryDesk final {
public:
    void addObject(const std::string& id, std::string xml);
    std::vector<std::string> objectIDs() const;

private:
    friend RouteTable objectLibraryRoutes(std::shared_ptr<ObjectLibraryDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_objects; // id → XML
    int m_thumbnailsServed = 0;
};
RouteTable objectLibraryRoutes(std::shared_ptr<ObjectLibraryDesk> desk);

} // namespace testing::service
