/*
 * Serves a scripted answer to mipmap searches and hands out packages kept in memory by name. The
 * handlers reach the script only through its methods, which take the lock themselves, so a script
 * can be changed while requests come in.
 */
#include <testing/service/mipmap_routes.h>

namespace testing::service {

void MipmapScript::setAnswer(int status, const std::string& body)
{
    std::lock_guard guard(m_lock);
    m_status = status;
    m_answer = body;
}

void MipmapScript::setPackage(const std::string& name, const std::string& bytes)
{
    std::lock_guard guard(m_lock);
    m_packages[name] = bytes;
}

int MipmapScript::status()
{
    std::lock_guard guard(m_lock);
    return m_status;
}

std::string MipmapScript::answer()
{
    std::lock_guard guard(m_lock);
    return m_answer;
}

// Copies the bytes out under the lock, so a later setPackage() cannot touch what is being sent.
// When the name is unknown, bytes is left as it was.
bool MipmapScript::package(const std::string& name, std::string& bytes)
{
    std::lock_guard guard(m_lock);
    auto found = m_packages.find(name);
    if (found == m_packages.end())
        return false;
    bytes = found->second;
    return true;
}

RouteTable mipmapRoutes(std::shared_ptr<MipmapScript> script)
{
    return {
        { "POST", "/v1/mipmapcache/search/", [script](const httplib::Request&, httplib::Response& response) {
             response.status = script->status();
             response.set_content(script->answer(), "application/json");
         } },
        { "GET", R"(/mipmap/packages/([^/]+))", [script](const httplib::Request& request, httplib::Response& response) {
             std::string bytes;
             // The pattern takes a single path segment, so a name with a slash in it never gets
             // here.
             if (!script->package(request.matches[1], bytes)) {
                 response.status = 404;
                 return;
             }
             response.set_content(bytes, "application/zip");
         } },
    };
}

} // namespace testing::service
