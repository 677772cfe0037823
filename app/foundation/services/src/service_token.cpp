#include <app/foundation/services/service_token.h>

#include <platform/dispatch/clock.h>

namespace {

QVJSONTransformer<std::optional<unsigned>> methodTransformer()
{
    QVJSONTransformer<std::optional<unsigned>> transformer;
    transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<unsigned>> {
        if (!json.isString())
            return std::nullopt;
        for (const auto& [method, name] : QVRequest::methodMap())
            if (name == json.asString())
                return std::optional<unsigned>(method);
        return std::nullopt;
    };
    transformer.reverse = [](const std::optional<unsigned>& method) -> std::optional<Json::Value> {
        if (!method)
            return std::nullopt;
        auto it = QVRequest::methodMap().find(*method);
        if (it == QVRequest::methodMap().end())
            return std::nullopt;
        return Json::Value(it->second);
    };
    return transformer;
}

} // namespace

void QVServiceToken::describe(Schema& s)
{
    s.property("url", &QVServiceToken::m_url)
        .property("method", &QVServiceToken::m_method, "method", methodTransformer())
        .property("header", &QVServiceToken::m_header)
        .property("name", &QVServiceToken::m_name)
        .property("statusCode", &QVServiceToken::m_statusCode, "status_code")
        .localProperty("timestamp", &QVServiceToken::m_timestamp)
        .requiredKeys({ "url", "method", "header" });
}

bool QVServiceToken::validate(Error* error) const
{
    // The header is a secret and the cookies go with it: only ever over TLS, wherever the
    // token came from.
    if (m_url && m_url->scheme() != "https") {
        if (error)
            *error = Error(QVValidatorErrorDomain, QVValidatorErrorInvalid);
        return false;
    }
    return true;
}

double QVServiceToken::currentTimestamp()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

Expected<QVServiceToken> QVServiceToken::modelFromJSONDictionary(const Json::Value& json)
{
    if (json.isObject() && json.isMember("status_code")) {
        const auto& status = json["status_code"];
        if (!status.isNumeric() || status.asDouble() != 200.0)
            return Error(QVValidatorErrorDomain, QVValidatorErrorInvalid);
    }
    auto token = QVModel<QVServiceToken>::modelFromJSONDictionary(json);
    if (!token)
        return token.error();
    token->m_timestamp = currentTimestamp();
    return token;
}
