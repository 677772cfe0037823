/*
 * Takes log uploads and keeps each request's body in order, so that bodies() can later tell what a
 * client sent. The handlers share one collector and its lock. An answer put in with enqueue()
 * replaces the usual success answer once, for whichever of the routes is called next.
 */
#include <testing/service/service_double.h>

namespace testing::service {

void LogCollector::enqueue(CannedAnswer answer)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(std::move(answer));
}

std::vector<std::string> LogCollector::bodies() const
{
    std::lock_guard guard(m_lock);
    return m_bodies;
}

RouteTable logUploadRoutes(std::shared_ptr<LogCollector> collector)
{
    auto take = [collector](const char* success) {
        return [collector, success](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(collector->m_lock);
            // The body is kept before the queue is looked at, so an upload met with a queued
            // failure still shows in bodies().
            collector->m_bodies.push_back(request.body);
            if (!collector->m_queue.empty()) {
                auto answer = collector->m_queue.front();
                collector->m_queue.erase(collector->m_queue.begin());
                response.status = answer.status;
                response.set_content(answer.body, answer.contentType);
                return;
            }
            response.set_content(success, "application/json");
        };
    };
    auto upload = take("{\"success\":true}");
    return {
        { "POST", "/logs/upload", upload },
        { "PUT", "/logs/upload", upload },
        { "POST", "/log/json", take("{\"msg\":\"OK\"}") },
    };
}

} // namespace testing::service
