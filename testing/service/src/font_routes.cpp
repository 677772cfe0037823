/*
 * Serves fonts and their catalogue from memory, and can hold the answers back until released. The
 * handlers share ownership of the shelf and read it under its lock.
 */
#include <testing/service/service_double.h>

#include <chrono>

namespace testing::service {

void FontShelf::setFont(const std::string& name, std::string contents)
{
    std::lock_guard guard(m_lock);
    m_fonts[name] = std::move(contents);
}

void FontShelf::setCatalogue(std::optional<std::string> text)
{
    std::lock_guard guard(m_lock);
    m_catalogue = std::move(text);
}

void FontShelf::hold()
{
    std::lock_guard guard(m_lock);
    m_held = true;
}

void FontShelf::release()
{
    {
        std::lock_guard guard(m_lock);
        m_held = false;
    }
    // Several requests may be waiting, so all are woken, after the lock is free for them to take.
    m_released.notify_all();
}

RouteTable fontRoutes(std::shared_ptr<FontShelf> shelf)
{
    return {
        { "GET", R"(/fonts/keg/(.+))", [shelf](const httplib::Request& request, httplib::Response& response) {
             std::unique_lock lock(shelf->m_lock);
             // Waiting gives up the lock, so release and setFont can get in. After ten seconds the
             // request is answered even if still held. The lookup comes afterwards and so finds a
             // font set meanwhile.
             shelf->m_released.wait_for(lock, std::chrono::seconds(10), [&] { return !shelf->m_held; });
             auto font = shelf->m_fonts.find(request.matches[1]);
             if (font == shelf->m_fonts.end()) {
                 response.status = 404;
                 return;
             }
             response.set_content(font->second, "application/octet-stream");
         } },
        { "GET", "/src/font-information.json", [shelf](const httplib::Request&, httplib::Response& response) {
             std::unique_lock lock(shelf->m_lock);
             shelf->m_released.wait_for(lock, std::chrono::seconds(10), [&] { return !shelf->m_held; });
             if (!shelf->m_catalogue) {
                 response.status = 404;
                 return;
             }
             response.set_content(*shelf->m_catalogue, "application/json");
         } },
    };
}

} // namespace testing::service
