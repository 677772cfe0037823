/*
 * Answers feedback posts with a canned answer if one is set, else a plain OK, under a lock so that
 * it can change between requests.
 */
#include <testing/service/service_double.h>

namespace testing::service {

void FeedbackDesk::setAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

RouteTable feedbackRoutes(std::shared_ptr<FeedbackDesk> desk)
{
    return {
        { "POST", "/support/api/desktop-feedback", [desk](const httplib::Request&, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (desk->m_answer) {
                 response.status = desk->m_answer->status;
                 response.set_content(desk->m_answer->body, desk->m_answer->contentType);
                 return;
             }
             // The status is left unset here, and httplib then sends 200.
             response.set_content("{\"status\":\"OK\"}", "application/json");
         } },
    };
}

} // namespace testing::service
