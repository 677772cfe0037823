/*
 * Serves style lists, CSS and pictures out of a StyleShelf that tests fill and the request
 * handlers read. Setters, counters and handlers all take the shelf's lock, so a test can change an
 * entry while requests run. The CSS and picture routes count a request before looking the entry
 * up, which lets a test see how often a client asked, even for something that is not there.
 */
#include <testing/service/style_routes.h>

namespace testing::service {

void StyleShelf::setList(const std::string& language, std::string json, int status)
{
    std::lock_guard guard(m_lock);
    m_lists[language] = { std::move(json), status };
}

// Language and id make one key, such as "en/12", and the CSS route has to build it the same way.
// The status is kept with the text, so a test can have a failure served along with a body.
void StyleShelf::setCSS(const std::string& language, const std::string& id, std::string css, int status)
{
    std::lock_guard guard(m_lock);
    m_css[language + "/" + id] = { std::move(css), status };
}

void StyleShelf::setMedia(const std::string& name, std::string bytes)
{
    std::lock_guard guard(m_lock);
    m_media[name] = std::move(bytes);
}

// CSS and picture counts share one map and are kept apart by the prefixes "css:" and "media:".
// Something never asked for counts 0.
int StyleShelf::cssFetches(const std::string& language, const std::string& id) const
{
    std::lock_guard guard(m_lock);
    auto it = m_fetches.find("css:" + language + "/" + id);
    return it == m_fetches.end() ? 0 : it->second;
}

int StyleShelf::mediaFetches(const std::string& name) const
{
    std::lock_guard guard(m_lock);
    auto it = m_fetches.find("media:" + name);
    return it == m_fetches.end() ? 0 : it->second;
}

namespace {

// Works on a map that belongs to the shelf, so the caller must hold the shelf's lock. A missing
// key gives 404 without a body; a present one gives its own status, which need not be 200.
void answer(const std::map<std::string, std::pair<std::string, int>>& files, const std::string& key, httplib::Response& response, const char* type)
{
    auto it = files.find(key);
    if (it == files.end()) {
        response.status = 404;
        return;
    }
    response.status = it->second.second;
    response.set_content(it->second.first, type);
}

} // namespace

RouteTable styleRoutes(std::shared_ptr<StyleShelf> shelf)
{
    return {
        { "GET", "/api/styles/v2/", [shelf](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(shelf->m_lock);
             answer(shelf->m_lists, request.get_param_value("lang"), response, "application/json");
         } },
        { "GET", "/api/style/v2/", [shelf](const httplib::Request& request, httplib::Response& response) {
             const auto key = request.get_param_value("lang") + "/" + request.get_param_value("id");
             std::lock_guard guard(shelf->m_lock);
             // Counted before the lookup, so requests that end in 404 count too.
             ++shelf->m_fetches["css:" + key];
             answer(shelf->m_css, key, response, "text/css");
         } },
        { "GET", R"(/styles/media/(.+))", [shelf](const httplib::Request& request, httplib::Response& response) {
             std::string name = request.matches[1];
             std::lock_guard guard(shelf->m_lock);
             ++shelf->m_fetches["media:" + name];
             auto it = shelf->m_media.find(name);
             if (it == shelf->m_media.end()) {
                 response.status = 404;
                 return;
             }
             response.set_content(it->second, "image/png");
         } },
    };
}

} // namespace testing::service
