/*
 * Serves a template list and template files from a TemplateShelf that tests fill. The setters
 * replace what the next request gets, under the same lock the handlers take. File requests are
 * counted by path, found or not, so a test can tell whether a client fetched a file again.
 */
#include <testing/service/service_double.h>

namespace testing::service {

void TemplateShelf::setList(std::string json, int status)
{
    std::lock_guard guard(m_lock);
    m_list = std::move(json);
    m_status = status;
}

// The etag is passed without quotes, since the file route adds them: abc is sent as "abc". With
// none, the answer has no ETag header.
void TemplateShelf::setFile(const std::string& path, std::string contents, std::optional<std::string> etag, int status)
{
    std::lock_guard guard(m_lock);
    m_files[path] = File { std::move(contents), std::move(etag), status };
}

int TemplateShelf::fetches(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    auto it = m_fetches.find(path);
    return it == m_fetches.end() ? 0 : it->second;
}

RouteTable templateRoutes(std::shared_ptr<TemplateShelf> shelf)
{
    return {
        { "GET", "/api/v4/templates/", [shelf](const httplib::Request&, httplib::Response& response) {
             std::lock_guard guard(shelf->m_lock);
             response.status = shelf->m_status;
             response.set_content(shelf->m_list, "application/json");
         } },
        { "GET", R"(/templates/files/(.+))", [shelf](const httplib::Request& request, httplib::Response& response) {
             std::string path = request.matches[1];
             std::lock_guard guard(shelf->m_lock);
             // The HTTP library also sends HEAD requests to GET handlers. Those get an answer but
             // must not count as fetches.
             if (request.method == "GET")
                 ++shelf->m_fetches[path];
             auto it = shelf->m_files.find(path);
             if (it == shelf->m_files.end()) {
                 response.status = 404;
                 return;
             }
             response.status = it->second.status;
             if (it->second.etag)
                 response.set_header("ETag", "\"" + *it->second.etag + "\"");
             response.set_content(it->second.contents, "application/octet-stream");
         } },
    };
}

} // namespace testing::service
