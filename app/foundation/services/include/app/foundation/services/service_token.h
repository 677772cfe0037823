#pragma once

#include <app/foundation/net/request.h>
#include <app/foundation/values/model.h>

#include <cstdint>
#include <optional>
#include <string>

// A short-lived permission to call one back-end service: where ("url"), how ("method") and
// the "Authorization" header to send. Immutable once made; `timestamp` is when this
// machine made it, in seconds of the dispatch clock, so only differences of it mean anything.
class QVServiceToken final : public QVModel<QVServiceToken>, public QVServiceTokenProtocol {
    QV_MODEL(QVServiceToken);

public:
    std::optional<URL> url() const override { return m_url; }
    unsigned method() const override { return m_method.value_or(QVRequestMethodGET); }
    std::string header() const override { return m_header.value_or(std::string()); }
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<std::int64_t>& statusCode() const { return m_statusCode; }
    double timestamp() const { return m_timestamp; }

    // Fails with "QVValidatorErrorDomain" -2 when "status_code" is there and is not 200 or
    // "url" is not https, and -1 when "url", "method" or "header" is missing; an unknown
    // method name is refused too.
    static Expected<QVServiceToken> modelFromJSONDictionary(const Json::Value& json);
    // The present moment on the token clock.
    static double currentTimestamp();
    // Refuses a URL other than https, however the token was made.
    bool validate(Error* error) const;

    static void describe(Schema& s);

private:
    std::optional<URL> m_url;
    std::optional<unsigned> m_method;
    std::optional<std::string> m_header;
    std::optional<std::string> m_name;
    std::optional<std::int64_t> m_statusCode;
    double m_timestamp = 0;
};
