#include <app/foundation/net/multipart_form_body.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/uuid.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

const char kCRLF[] = "\r\n";

// Percent-encodes the bytes a filename* value may not hold: "*", "'", "%", white space and line breaks.
std::string extendedValue(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (c == '*' || c == '\'' || c == '%' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string escapedFieldName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Streams the head, the file and the tail; the file is opened on the first read.
struct BodyReader {
    std::string head;
    std::string tail;
    std::filesystem::path file;
    std::size_t headSent = 0;
    std::size_t tailSent = 0;
    std::shared_ptr<std::ifstream> stream;
    bool fileDone = false;

    std::size_t read(char* buffer, std::size_t size)
    {
        std::size_t written = 0;
        if (headSent < head.size()) {
            std::size_t n = std::min(size, head.size() - headSent);
            std::memcpy(buffer, head.data() + headSent, n);
            headSent += n;
            written += n;
        }
        if (written < size && !fileDone) {
            if (!stream)
                stream = std::make_shared<std::ifstream>(file, std::ios::binary);
            stream->read(buffer + written, static_cast<std::streamsize>(size - written));
            auto n = static_cast<std::size_t>(stream->gcount());
            written += n;
            if (n == 0 || !*stream)
                fileDone = true;
        }
        if (written < size && fileDone && tailSent < tail.size()) {
            std::size_t n = std::min(size - written, tail.size() - tailSent);
            std::memcpy(buffer + written, tail.data() + tailSent, n);
            tailSent += n;
            written += n;
        }
        return written;
    }

    // Back to the start, for the body to be sent again on a new connection.
    bool rewind()
    {
        headSent = tailSent = 0;
        stream.reset();
        fileDone = false;
        return true;
    }
};

} // namespace

std::string QVMultipartFormBody::escapedFileName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\\':
            out += "%5C";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

Expected<std::shared_ptr<const QVMultipartFormBody>> QVMultipartFormBody::create(Fields fields, std::string fileFieldName,
    std::filesystem::path file, std::string fileName)
{
    for (const auto& name : { fileFieldName })
        if (contains(name, "\r") || contains(name, "\n"))
            return Error(QVMultipartFormBodyErrorDomain, -1);
    for (const auto& field : fields)
        if (contains(field.first, "\r") || contains(field.first, "\n"))
            return Error(QVMultipartFormBodyErrorDomain, -1);
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    std::ifstream probe(file, std::ios::binary);
    if (ec || !probe)
        return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorNoSuchFile, { { "path", file.string() } });

    std::shared_ptr<QVMultipartFormBody> body(new QVMultipartFormBody());
    // A boundary no field holds, so no field can end the body early.
    for (bool clash = true; clash;) {
        body->m_boundary = platform::foundation::uuidString();
        for (auto& c : body->m_boundary)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        clash = contains(fileName, body->m_boundary);
        for (const auto& field : fields)
            clash = clash || contains(field.first, body->m_boundary) || contains(field.second, body->m_boundary);
    }
    const std::string dash = "--" + body->m_boundary;
    for (const auto& [name, value] : fields)
        body->m_head += dash + kCRLF + "Content-Disposition: form-data; name=\"" + escapedFieldName(name) + "\"" + kCRLF + kCRLF + value + kCRLF;
    body->m_head += dash + kCRLF + "Content-Disposition: form-data; name=\"" + escapedFieldName(fileFieldName) + "\"; filename=\""
        + escapedFileName(fileName) + "\"; filename*=UTF-8''" + extendedValue(fileName) + kCRLF + "Content-Type: application/octet-stream" + kCRLF
        + kCRLF;
    // The closing line ends with a line break, as curl and browsers send it; form readers
    // such as cpp-httplib's refuse a body without it.
    body->m_tail = std::string(kCRLF) + dash + "--" + kCRLF;
    body->m_file = std::move(file);
    body->m_fileSize = size;
    return std::shared_ptr<const QVMultipartFormBody>(body);
}

std::string QVMultipartFormBody::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

std::shared_ptr<const QVRequestInput> QVMultipartFormBody::requestInput() const
{
    auto head = m_head;
    auto tail = m_tail;
    auto file = m_file;
    auto length = contentLength();
    return std::make_shared<const QVRequestInput>(
        [head, tail, file, length](platform::net::URLRequest& request, Error*) {
            auto reader = std::make_shared<BodyReader>();
            reader->head = head;
            reader->tail = tail;
            reader->file = file;
            request.body = platform::net::RequestBody::fromStream([reader](char* buffer, std::size_t size) { return reader->read(buffer, size); },
                length, [reader] { return reader->rewind(); });
            return true;
        },
        "multipart form with " + m_file.filename().string(), contentType());
}

Expected<std::string> QVMultipartFormBody::assembled() const
{
    BodyReader reader { m_head, m_tail, m_file };
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = reader.read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    return out;
}
