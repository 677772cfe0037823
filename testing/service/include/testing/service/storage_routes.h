#pragma once

#include <testing/service/service_double.h>

#include <functional>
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
//   POST /storage/<oid>/xml       form "b64_zipped_xml_content" (required: Base64 of one zlib
//                                 stream of the XML), "version", "hash": stores the document as
//                                 the next revision and answers {"version": <it>}; 409
//                                 {"status":"VERSION_MISMATCH"} when "version" is given and is
//                                 not the stored revision + 1 (the client sends the revision it
//                                 makes; without "version" the upload replaces whatever is
//                                 stored); 400 when the content is missing or unreadable
//   POST /storage/<oid>/preview   form "data_<type>" fields: 200 with an empty body
// Canned answers queued with `enqueue` answer the next requests instead, one each.
class StorageDesk final {
public:
    struct Upload {
        std::string oid;
        std::map<std::string, std::string> fields;
    };
    // A stored revision: its number, the XML, and the "hash" field it was uploaded with.
    struct Stored {
        std::string oid;
        int revision = 0;
        std::string xml;
        std::optional<std::string> hash;
    };
    void putDocument(const std::string& oid, std::string envelope, int revision);
    void enqueue(CannedAnswer answer);
    std::vector<Upload> uploads() const;
    // The revision stored for a kevra; 0 when none is.
    int revision(const std::string& oid) const;
    // The stored envelope of a kevra's document, as a download gets it; none when none is.
    std::optional<std::string> envelope(const std::string& oid) const;
    // Called with each revision an upload is about to store, under the desk's lock; when it
    // throws, the revision is not stored and the upload fails.
    void setStoredHandler(std::function<void(const Stored&)> handler);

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
    std::function<void(const Stored&)> m_storedHandler;
};
RouteTable storageRoutes(std::shared_ptr<StorageDesk> desk);

} // namespace testing::service
