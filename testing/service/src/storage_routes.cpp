#include <testing/service/storage_routes.h>

namespace testing::service {

void StorageDesk::putDocument(const std::string& oid, std::string envelope, int revision)
{
    std::lock_guard guard(m_lock);
    m_documents[oid] = { std::move(envelope), revision };
}

void StorageDesk::enqueue(CannedAnswer answer)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(std::move(answer));
}

std::vector<StorageDesk::Upload> StorageDesk::uploads() const
{
    std::lock_guard guard(m_lock);
    return m_uploads;
}

RouteTable storageRoutes(std::shared_ptr<StorageDesk> desk)
{
    // Answers the next canned answer, if any; true when it did.
    auto canned = [desk](httplib::Response& response) {
        if (desk->m_queue.empty())
            return false;
        auto answer = desk->m_queue.front();
        desk->m_queue.erase(desk->m_queue.begin());
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType);
        return true;
    };
    auto record = [desk](const httplib::Request& request) {
        StorageDesk::Upload upload { request.matches[1], {} };
        for (const auto& [key, value] : request.params)
            upload.fields[key] = value;
        desk->m_uploads.push_back(upload);
        return upload;
    };
    return {
        { "GET", R"(/storage/([^/]+)/xml)",
            [desk, canned](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                if (canned(response))
                    return;
                auto found = desk->m_documents.find(request.matches[1]);
                if (found == desk->m_documents.end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second.envelope, "application/octet-stream");
            } },
        { "POST", R"(/storage/([^/]+)/xml)",
            [desk, canned, record](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                auto upload = record(request);
                if (canned(response))
                    return;
                auto& document = desk->m_documents[upload.oid];
                auto version = upload.fields.find("version");
                if (version != upload.fields.end() && version->second != std::to_string(document.revision)) {
                    response.status = 409;
                    response.set_content(R"({"status":"VERSION_MISMATCH"})", "application/json");
                    return;
                }
                if (!upload.fields.count("b64_zipped_xml_content")) {
                    response.status = 400;
                    return;
                }
                ++document.revision;
                response.set_content("{\"version\":" + std::to_string(document.revision) + "}", "application/json");
            } },
        { "POST", R"(/storage/([^/]+)/preview)",
            [desk, canned, record](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                record(request);
                if (canned(response))
                    return;
                response.set_content("", "text/plain");
            } },
    };
}

} // namespace testing::service
