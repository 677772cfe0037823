/*
 * Serves a health check whose status can be set and whose answer can be held back until release()
 * or a ten-second limit.
 */
#include <testing/service/service_double.h>

#include <chrono>

namespace testing::service {

void HealthCheck::setStatus(int status)
{
    std::lock_guard guard(m_lock);
    m_status = status;
}

void HealthCheck::hold()
{
    std::lock_guard guard(m_lock);
    m_held = true;
}

void HealthCheck::release()
{
    {
        std::lock_guard guard(m_lock);
        m_held = false;
    }
    m_released.notify_all();
}

RouteTable healthCheckRoutes(std::shared_ptr<HealthCheck> check)
{
    return {
        { "GET", "/healthcheck/v1", [check](const httplib::Request&, httplib::Response& response) {
             std::unique_lock lock(check->m_lock);
             // Waiting gives up the lock, so setStatus() and release() can run meanwhile; the
             // status is read afterwards and includes their changes.
             check->m_released.wait_for(lock, std::chrono::seconds(10), [&] { return !check->m_held; });
             response.status = check->m_status;
         } },
    };
}

} // namespace testing::service
