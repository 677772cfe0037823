#pragma once

#include <app/foundation/values/json_writer.h>

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>
#include <platform/net/http_types.h>

#include <json/value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The body of one request. Immutable: copies share the object. The handler puts the body on
// the outgoing request and answers whether it could.
class QVRequestInput final {
public:
    using Handler = std::function<bool(platform::net::URLRequest& request, Error* error)>;

    static std::shared_ptr<const QVRequestInput> inputWithString(const std::string& text);
    static std::shared_ptr<const QVRequestInput> inputWithData(std::string bytes);
    static std::shared_ptr<const QVRequestInput> inputWithFileAtPath(const std::filesystem::path& path);
    // With a length the body is sent with that Content-Length and must fill it; without one
    // it goes out chunked.
    static std::shared_ptr<const QVRequestInput> inputWithStream(std::function<std::size_t(char*, std::size_t)> reader,
        std::string streamDescription, std::optional<std::uint64_t> length = std::nullopt);
    // The object's compact JSON, sent as "application/json" unless the request names another
    // type. An object that cannot be written as JSON (neither object nor array at the top, a
    // number that is not finite) gives no input and sets `error`, so a caller never sends
    // such a request without its body.
    static std::shared_ptr<const QVRequestInput> inputWithJSON(const Json::Value& object, Error* error);

    QVRequestInput(Handler handler, std::string sourceDescription, std::optional<std::string> contentType = std::nullopt);

    bool attachToURLRequest(platform::net::URLRequest& request, Error* error) const;
    const std::string& sourceDescription() const { return m_sourceDescription; }
    // The body's own media type, used when neither the request's headers nor its parameters set one.
    const std::optional<std::string>& contentType() const { return m_contentType; }
    // "<QVRequestInput: 0badf00d> string: …"
    std::string description() const;

private:
    Handler m_handler;
    std::string m_sourceDescription;
    std::optional<std::string> m_contentType;
};
