#pragma once

#include <app/foundation/net/request_input.h>

#include <platform/base/expected.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A multipart/form-data body (RFC 7578) of text fields and one file part, streamed: the
// fields and the part headers are kept in memory, the file is read from disk as the body is
// sent, so memory does not grow with the file. Each body has a boundary of its own (a random
// UUID) that no field contains. Names from outside input cannot break out of their headers:
// a field name's quote and backslash are escaped, its CR or LF refuse the body; the file
// name's quote, backslash, CR and LF are percent-encoded.
class QVMultipartFormBody final {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Fails with the file's error when it cannot be read, and "QVMultipartFormBodyErrorDomain"
    // -1 for a field name with a line break.
    static Expected<std::shared_ptr<const QVMultipartFormBody>> create(Fields fields, std::string fileFieldName,
        std::filesystem::path file, std::string fileName);

    const std::string& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const;
    std::uint64_t contentLength() const { return m_head.size() + m_fileSize + m_tail.size(); }
    // The body for a request; each attachment reads the file anew from its start.
    std::shared_ptr<const QVRequestInput> requestInput() const;
    // The whole body in memory, for tests and small files.
    Expected<std::string> assembled() const;

    // A header parameter's quoted text: quote and backslash percent-encoded, and CR and LF.
    static std::string escapedFileName(const std::string& name);

private:
    QVMultipartFormBody() = default;
    std::string m_boundary;
    std::string m_head; // every field, then the file part's headers
    std::string m_tail; // CRLF after the file and the closing line
    std::filesystem::path m_file;
    std::uint64_t m_fileSize = 0;
};

inline constexpr const char* QVMultipartFormBodyErrorDomain = "QVMultipartFormBodyErrorDomain";
