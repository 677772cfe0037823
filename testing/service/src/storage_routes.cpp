/*
 * Plays the storage side of a service for tests: it hands out stored documents, takes uploads of
 * new revisions and takes previews. Tests and request handlers share one StorageDesk, and both
 * work on it under its lock. A GET or POST first uses up a queued canned answer, if one waits;
 * otherwise it goes by the stored documents. A document upload passes the version check, Base64
 * decoding and inflating, then reaches the stored handler, and after that replaces the envelope
 * and its revision. POSTs are recorded before any answer is chosen, so a test can read them back
 * whatever the client was told.
 */
#include <testing/service/storage_routes.h>

#include <openssl/evp.h>
#include <zlib.h>

namespace testing::service {

namespace {

// Standard Base64 with padding and no line breaks, as the upload sends it; none when malformed.
std::optional<std::string> base64Decode(const std::string& text)
{
    // Padded Base64 comes in groups of four characters, so another length cannot be whole. Empty
    // text is refused here too, and ends in the same 400 as broken text.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    // Four characters make three bytes: 8 characters need room for 6. The room covers the padding
    // as well, because EVP_DecodeBlock writes whole groups.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), reinterpret_cast<const unsigned char*>(text.data()),
        static_cast<int>(text.size()));
    if (size < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" gives a size of 3, of which 2
    // are padding, and the one byte "M" is left.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(size) - padding);
    return bytes;
}

// One whole zlib (or gzip) stream, inflated; none when it is broken or cut short.
std::optional<std::string> inflateAll(const std::string& zipped)
{
    z_stream stream {};
    // 15 is zlib's largest window; adding 32 makes it tell a zlib header from a gzip one by
    // itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
    stream.avail_in = static_cast<uInt>(zipped.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    // Each round refills the same buffer and appends what was written, so the result may be of any
    // length. Input that ends too early stops the loop with Z_BUF_ERROR, and broken input with
    // another error; both fail the check after the loop.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    // Bytes left over after the stream's end are refused as well, so the content is exactly one
    // stream.
    if (status != Z_STREAM_END || stream.avail_in != 0)
        return std::nullopt;
    return out;
}

// Puts the revision before the zipped bytes as four bytes, highest first: revision 258 becomes 0,
// 0, 1, 2. The bytes after it are still compressed.
std::string envelope(int revision, const std::string& zipped)
{
    return std::string { char(revision >> 24), char(revision >> 16), char(revision >> 8), char(revision) } + zipped;
}

} // namespace

// Stores the envelope as it is given, without adding a revision to it, so the caller has to pass
// one that already starts with the same revision. An earlier document of this oid is replaced, and
// the stored handler is not told.
void StorageDesk::putDocument(const std::string& oid, std::string envelope, int revision)
{
    std::lock_guard guard(m_lock);
    m_documents[oid] = { std::move(envelope), revision };
}

// Each queued answer serves one request, in the order queued, whichever of the storage routes that
// request reaches.
void StorageDesk::enqueue(CannedAnswer answer)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(std::move(answer));
}

// Returns a copy, so the caller can go through it while requests keep adding to the desk. Previews
// and refused uploads are in it too.
std::vector<StorageDesk::Upload> StorageDesk::uploads() const
{
    std::lock_guard guard(m_lock);
    return m_uploads;
}

// An oid the desk does not hold gives 0.
int StorageDesk::revision(const std::string& oid) const
{
    std::lock_guard guard(m_lock);
    auto found = m_documents.find(oid);
    return found == m_documents.end() ? 0 : found->second.revision;
}

std::optional<std::string> StorageDesk::envelope(const std::string& oid) const
{
    std::lock_guard guard(m_lock);
    auto found = m_documents.find(oid);
    return found == m_documents.end() ? std::nullopt : std::optional<std::string>(found->second.envelope);
}

// The handler is called from within the upload route with m_lock held, so other requests to the
// desk wait until it returns.
void StorageDesk::setStoredHandler(std::function<void(const Stored&)> handler)
{
    std::lock_guard guard(m_lock);
    m_storedHandler = std::move(handler);
}

// The handlers keep the shared pointer, so the desk lives at least as long as the routes. The two
// helper lambdas below touch the desk without locking; each route takes m_lock before it calls
// them.
RouteTable storageRoutes(std::shared_ptr<StorageDesk> desk)
{
    // Answers the next canned answer, if any; true when it did.
    auto canned = [desk](httplib::Response& response) {
        if (desk->m_queue.empty())
            return false;
        // Copied out first, because the erase destroys the queue's front element.
        auto answer = desk->m_queue.front();
        desk->m_queue.erase(desk->m_queue.begin());
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType);
        return true;
    };
    auto record = [desk](const httplib::Request& request) {
        StorageDesk::Upload upload { request.matches[1], {} };
        // A form may repeat a key; the last value then stands.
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
                // Looked up with find, so asking for an unknown oid adds no entry.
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
                // Recorded ahead of the canned answer, so an upload that a test makes fail is
                // still seen in uploads().
                auto upload = record(request);
                if (canned(response))
                    return;
                auto& document = desk->m_documents[upload.oid];
                // The client sends the revision its upload makes: the one it last had, plus one.
                auto version = upload.fields.find("version");
                // The versions are compared as text: at revision 4 the upload must say "5", while
                // "4", "6" and "05" get the 409. An upload without the field skips this check.
                if (version != upload.fields.end() && version->second != std::to_string(document.revision + 1)) {
                    response.status = 409;
                    response.set_content(R"({"status":"VERSION_MISMATCH"})", "application/json");
                    return;
                }
                auto content = upload.fields.find("b64_zipped_xml_content");
                // A missing field and undecodable text both give none here and share the 400
                // below.
                auto zipped = content == upload.fields.end() ? std::nullopt : base64Decode(content->second);
                auto xml = zipped ? inflateAll(*zipped) : std::nullopt;
                if (!xml) {
                    response.status = 400;
                    response.set_content(R"({"status":"INVALID_CONTENT"})", "application/json");
                    return;
                }
                const int next = document.revision + 1;
                // Told first: when keeping the revision fails, nothing of it is stored.
                if (desk->m_storedHandler) {
                    auto hash = upload.fields.find("hash");
                    // The XML can be moved away because the envelope is built from the zipped
                    // bytes. An exception from the handler leaves before the two assignments
                    // below, so revision and envelope keep their old values.
                    desk->m_storedHandler({ upload.oid, next, std::move(*xml),
                        hash == upload.fields.end() ? std::nullopt : std::optional<std::string>(hash->second) });
                }
                document.revision = next;
                document.envelope = envelope(next, *zipped);
                response.set_content("{\"version\":" + std::to_string(document.revision) + "}", "application/json");
            } },
        { "POST", R"(/storage/([^/]+)/preview)",
            [desk, canned, record](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard guard(desk->m_lock);
                // A preview is only recorded; no document or revision changes.
                record(request);
                if (canned(response))
                    return;
                response.set_content("", "text/plain");
            } },
    };
}

} // namespace testing::service
