/*
 * Keeps objects as XML under their ids, and lists, serves and deletes them over HTTP. The handlers
 * share one desk and hold its lock from lookup to answer, so an object cannot be deleted while it
 * is being read out.
 */
#include <testing/service/object_library_routes.h>

namespace testing::service {

// An id already there gets the new XML.
void ObjectLibraryDesk::addObject(const std::string& id, std::string xml)
{
    std::lock_guard guard(m_lock);
    m_objects[id] = std::move(xml);
}

std::vector<std::string> ObjectLibraryDesk::objectIDs() const
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> ids;
    for (const auto& [id, xml] : m_objects)
        ids.push_back(id);
    return ids;
}

RouteTable objectLibraryRoutes(std::shared_ptr<ObjectLibraryDesk> desk)
{
    // One handler serves the three delete routes, so a plain GET deletes too. erase() gives the
    // number removed, and deleting the same id a second time is therefore a 404.
    auto remove = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (!desk->m_objects.erase(request.matches[1])) {
            response.status = 404;
            return;
        }
        response.set_content("{\"deleted\":\"" + std::string(request.matches[1]) + "\"}", "application/json");
    };
    return {
        { "POST", R"(/api/objectlibrary/list/)",
            [desk](const httplib::Request&, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                std::string list;
                // The comma goes before each entry but the first: ids a and b give
                // {"id":"a"},{"id":"b"}, and no objects give an empty list.
                for (const auto& [id, xml] : desk->m_objects)
                    list += std::string(list.empty() ? "" : ",") + "{\"id\":\"" + id + "\"}";
                response.set_content("{\"objects\":[" + list + "]}", "application/json");
            } },
        { "GET", R"(/[^/]+/object_xml-(.+))",
            [desk](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                auto found = desk->m_objects.find(request.matches[1]);
                if (found == desk->m_objects.end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second, "application/xml");
            } },
        { "GET", R"(/[^/]+/object_thumbnail-(.+))",
            [desk](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                // The count is shared by all ids and goes up with each request, so fetching one
                // thumbnail twice gives different bytes, such as "object-thumb:a:1" and then
                // "object-thumb:a:2". The objects are not consulted, so an unknown id gets a
                // thumbnail as well.
                response.set_content("object-thumb:" + std::string(request.matches[1]) + ":" + std::to_string(++desk->m_thumbnailsServed), "image/png");
            } },
        { "POST", R"(/object/([^/]+)/delete/)", remove },
        { "DELETE", R"(/object/([^/]+)/delete/)", remove },
        { "GET", R"(/object/([^/]+)/delete/)", remove },
    };
}

} // namespace testing::service
