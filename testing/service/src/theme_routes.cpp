/*
 * Keeps the themes a client creates, lists and deletes, for tests to inspect through themes(). All
 * routes work on one ThemeDesk under its lock. A canned answer, while one is set, comes before
 * everything else, so such a request changes no theme.
 */
#include <testing/service/theme_routes.h>

namespace testing::service {

std::map<std::string, std::string> ThemeDesk::themes() const
{
    std::lock_guard guard(m_lock);
    return m_themes;
}

// The answer is not used up by a request: it serves every theme route until it is replaced or
// taken away with nullopt.
void ThemeDesk::setAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

RouteTable themeRoutes(std::shared_ptr<ThemeDesk> desk)
{
    // Answers with the canned answer when one is set; true when it did.
    auto canned = [desk](httplib::Response& response) {
        // Reads m_answer without locking; each route already holds m_lock when it calls this.
        if (!desk->m_answer)
            return false;
        response.status = desk->m_answer->status;
        response.set_content(desk->m_answer->body, desk->m_answer->contentType);
        return true;
    };
    // One lambda serves POST, DELETE and GET on the delete path, so the three behave alike.
    auto remove = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(response))
            return;
        // erase returns how many themes it removed, so 0 means the id is unknown, as it is when a
        // theme is deleted twice.
        if (!desk->m_themes.erase(request.matches[1])) {
            response.status = 404;
            return;
        }
        response.set_content("{\"deleted\":\"" + std::string(request.matches[1]) + "\"}", "application/json");
    };
    return {
        { "POST", R"(/api/themes/create/)",
            [desk, canned](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                if (canned(response))
                    return;
                // The counter goes up and a delete does not lower it, so an id is not given again:
                // after t1 is deleted the next theme is t2.
                auto id = "t" + std::to_string(++desk->m_created);
                desk->m_themes[id] = request.body;
                response.set_content("{\"id\":\"" + id + "\"}", "application/json");
            } },
        { "POST", R"(/api/themes/list/)",
            [desk, canned](const httplib::Request&, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                if (canned(response))
                    return;
                std::string list;
                // The comma goes in front of each entry but the first, so no themes give an empty
                // array.
                for (const auto& [id, css] : desk->m_themes)
                    list += std::string(list.empty() ? "" : ",") + "{\"id\":\"" + id + "\",\"css\":\"" + css + "\"}";
                response.set_content("{\"themes\":[" + list + "]}", "application/json");
            } },
        { "POST", R"(/theme/([^/]+)/delete/)", remove },
        { "DELETE", R"(/theme/([^/]+)/delete/)", remove },
        { "GET", R"(/theme/([^/]+)/delete/)", remove },
        { "POST", R"(/api/meeting/collab-policy/)",
            [desk, canned](const httplib::Request&, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                if (canned(response))
                    return;
                response.set_content("{\"policy\":\"open\"}", "application/json");
            } },
    };
}

} // namespace testing::service
