#include <testing/service/service_double.h>

namespace testing::service {

void TemplateShelf::setList(std::string json, int status)
{
    std::lock_guard guard(m_lock);
    m_list = std::move(json);
    m_status = status;
}

RouteTable templateRoutes(std::shared_ptr<TemplateShelf> shelf)
{
    return {
        { "GET", "/api/v4/templates/", [shelf](const httplib::Request&, httplib::Response& response) {
             std::lock_guard guard(shelf->m_lock);
             response.status = shelf->m_status;
             response.set_content(shelf->m_list, "application/json");
         } },
    };
}

} // namespace testing::service
