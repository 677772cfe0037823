#include <app/library/change_fate.h>

#include <app/foundation/net/request.h>

#include <platform/net/http_types.h>

#include <any>

std::optional<int> qv_HTTPStatusOfError(const Error& error)
{
    if (const auto* value = error.value(kQVRequestErrorResponseKey))
        if (const auto* any = std::get_if<std::any>(value))
            if (const auto* response = std::any_cast<platform::net::HTTPResponse>(any))
                return response->statusCode;
    for (const char* key : { "error", platform::base::kUnderlyingErrorKey })
        if (const auto* value = error.value(key))
            if (const auto* nested = std::get_if<std::shared_ptr<const Error>>(value); nested && *nested)
                if (auto status = qv_HTTPStatusOfError(**nested))
                    return status;
    return std::nullopt;
}

QVChangeFate qv_fateOfFailedChange(const Error& error, const std::string& serviceDomain)
{
    // The client or the session refused it before anything was sent.
    if (error.domain() != serviceDomain)
        return QVChangeFate::refused;
    if (auto status = qv_HTTPStatusOfError(error)) {
        switch (*status) {
        case 400:
        case 403:
        case 404:
        case 410:
        case 422:
            return QVChangeFate::refused;
        case 401:
        case 408:
        case 429:
        case 503:
            return QVChangeFate::notActed;
        default:
            return QVChangeFate::untold;
        }
    }
    switch (error.code()) {
    case -1: // an answer, only not the one expected
        return QVChangeFate::refused;
    case -2:    // no network
    case -5:    // the host could not be resolved
    case -7:    // nor reached
    case -1003: // cannot find host
    case -1004: // cannot connect
        return QVChangeFate::notActed;
    default:
        return QVChangeFate::untold;
    }
}
