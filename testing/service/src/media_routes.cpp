#include <testing/service/media_routes.h>

#include <sstream>

namespace testing::service {

void MediaDesk::hold(std::string resourceID)
{
    std::lock_guard guard(m_lock);
    m_held.insert(std::move(resourceID));
}

void MediaDesk::setAvailabilityAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_availabilityAnswer = std::move(answer);
}

std::vector<std::string> MediaDesk::availabilityQueries() const
{
    std::lock_guard guard(m_lock);
    return m_queries;
}

RouteTable mediaRoutes(std::shared_ptr<MediaDesk> desk)
{
    return {
        { "GET", R"(/api/desktop/media_available/json/)",
            [desk](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                auto media = request.get_param_value("media");
                desk->m_queries.push_back(media);
                if (desk->m_availabilityAnswer) {
                    response.status = desk->m_availabilityAnswer->status;
                    response.set_content(desk->m_availabilityAnswer->body, desk->m_availabilityAnswer->contentType);
                    return;
                }
                std::string vector;
                std::istringstream ids(media);
                for (std::string id; ids >> id;)
                    vector += desk->m_held.count(id) ? '1' : '0';
                response.set_content("{\"available\":\"" + vector + "\"}", "application/json");
            } },
    };
}

} // namespace testing::service
