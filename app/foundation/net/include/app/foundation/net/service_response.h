#pragma once

#include <app/foundation/values/model.h>

#include <cstdint>
#include <optional>
#include <string>

// The service's common answer: a status text and code. An answer without them is a valid
// "OK" 200 response.
class QVServiceResponse final : public QVModel<QVServiceResponse> {
    QV_MODEL(QVServiceResponse);

public:
    const std::optional<std::string>& status() const { return m_status; }
    const std::optional<std::int64_t>& statusCode() const { return m_statusCode; }

    static void describe(QVModelSchema<QVServiceResponse>& s)
    {
        s.property("status", &QVServiceResponse::m_status, "status")
            .property("statusCode", &QVServiceResponse::m_statusCode, "status_code")
            .requiredKeys({ "status", "statusCode" })
            .ignoresUnknownKeys();
    }

    // A missing or non-numeric code becomes 200; a missing or non-text status "OK" for 200, else "ERROR".
    static Json::Value repairedResponseDictionaryWithDictionary(const Json::Value& json);
    // Repairs the answer first, so the required keys are always there.
    static Expected<QVServiceResponse> modelFromJSONDictionary(const Json::Value& json)
    {
        return QVModel<QVServiceResponse>::modelFromJSONDictionary(repairedResponseDictionaryWithDictionary(json));
    }

private:
    std::optional<std::string> m_status;
    std::optional<std::int64_t> m_statusCode;
};

// The service's common error answer.
class QVServiceErrorResponse final : public QVModel<QVServiceErrorResponse> {
    QV_MODEL(QVServiceErrorResponse);

public:
    const std::optional<std::string>& message() const { return m_message; }
    const std::optional<std::string>& errorID() const { return m_errorID; }

    static void describe(QVModelSchema<QVServiceErrorResponse>& s)
    {
        s.property("message", &QVServiceErrorResponse::m_message, "message")
            .property("errorID", &QVServiceErrorResponse::m_errorID, "code")
            .requiredKeys({ "message", "errorID" })
            .ignoresUnknownKeys();
    }

private:
    std::optional<std::string> m_message;
    std::optional<std::string> m_errorID;
};
