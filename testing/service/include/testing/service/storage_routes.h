#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::service {

// The document storage that storage tokens lead to (point a token path at these with
// TokenDesk::setTokenURLForPath):
//   GET  /storage/<oid>/xml       the stored envelope as raw bytes, 404 when there is none
//   POST /storage/<oid>/xml       form "b64_zipped_xml_content" (required), "version", "hash":
//                                 {"version": <next>}, or 409 {"status":"VERSION_MISMATCH"}
//                                 when "version" is not the stored revision
//   POST /storage/<oid>/preview   form "data_<type>" fields: 200 with an empty body
// Canned answers queued with `enqueue` answer the next requests instead, one each.
class StorageDesk final {
public:
    struct Upload {
        std::string oid;
        std::map<std::string, std::string> fields;
    };
    void putDocument(const std::string& oid, std::string envelope, int revision);
    void enqueue(CannedAnswer answer);
    std::vector<Upload> uploads() const;

private:
    friend RouteTable storageRoutes(std::shared_ptr<StorageDesk> desk);
    struct Document {
        std::string envelope;
        int revision = 0;
    };
    mutable std::mutex m_lock;
    std::map<std::string, Document> m_documents;
    std::vector<CannedAnswer> m_queue;
    std::vector<Upload> m_uploads;
};
RouteTable storageRoutes(std::shared_ptr<StorageDesk> desk);

} // namespace testing::service
