#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

// Header fields in arrival order; names compare without regard to case. Several fields
// may share a name (Set-Cookie).
class HeaderFields final {
public:
    HeaderFields() = default;
    HeaderFields(std::initializer_list<std::pair<std::string, std::string>> fields);
    // The fields as they stand, in their order, names repeated or not: one list for a head
    // built whole instead of field by field.
    static HeaderFields fromFields(std::vector<std::pair<std::string, std::string>> fields);

    // Replaces every field of that name by one.
    void set(const std::string& name, const std::string& value);
    void add(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    bool contains(const std::string& name) const { return value(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& all() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }
    bool operator==(const HeaderFields&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

bool headerNamesEqual(const std::string& a, const std::string& b);

// What the server answered; the URL is the one finally answered (after redirects).
struct HTTPResponse {
    long statusCode = 0;
    HeaderFields headerFields;
    std::string url;

    std::optional<std::string> mimeType() const; // the content type without parameters, lower-cased
};

// A request body: bytes in memory, a file streamed from disk, or a stream read on demand
// (the reader fills the buffer and returns the count, 0 at the end).
struct RequestBody {
    enum class Kind { None, Data, File, Stream };
    Kind kind = Kind::None;
    std::string data;
    std::filesystem::path file;
    std::function<std::size_t(char* buffer, std::size_t size)> stream;
    // The stream's length when the reader knows it: sent as Content-Length, since storage
    // hosts refuse a chunked upload. Without it the stream goes out chunked.
    std::optional<std::uint64_t> streamLength;
    // Puts the stream back at its start, true when it is: a request that a closed connection
    // lost is sent again only with a body that can be. A stream without it that was read from
    // cannot be.
    std::function<bool()> rewindStream;

    static RequestBody fromData(std::string bytes);
    static RequestBody fromFile(std::filesystem::path path);
    static RequestBody fromStream(std::function<std::size_t(char*, std::size_t)> reader,
        std::optional<std::uint64_t> length = std::nullopt, std::function<bool()> rewind = {});
};

struct URLRequest {
    std::string method = "GET";
    std::string url;
    HeaderFields headers;
    RequestBody body;
    // Seconds without progress after which the transfer fails as timed out; 0: the session's.
    double timeoutInterval = 0;
    float priority = 0;
    // The caller's own mark, never sent; each redirect's next request carries it on.
    std::uint64_t callerMark = 0;
};

struct Progress {
    std::int64_t completedUnitCount = 0;
    std::int64_t totalUnitCount = -1; // -1 while unknown
};

} // namespace platform::net
