/*
 * Classifies failed log uploads by the HTTP status buried in the error, or by a marker string for
 * an empty file.
 */
#include <app/foundation/services/corrupted_file_error.h>

#include <app/foundation/net/request.h>

#include <platform/net/http_types.h>

#include <any>

namespace {

std::optional<long> statusOfRequestError(const Error& error)
{
    // The same key may hold a nested error or the empty-file marker. Only a nested error is
    // unwrapped; otherwise the error itself is searched for the response.
    auto request = error.errorValue(kQVLogUploadErrorKey);
    const Error& source = request ? *request : error;
    const auto* value = source.value(kQVRequestErrorResponseKey);
    if (!value)
        return std::nullopt;
    const auto* any = std::get_if<std::any>(value);
    if (!any)
        return std::nullopt;
    if (const auto* response = std::any_cast<platform::net::HTTPResponse>(any))
        return response->statusCode;
    return std::nullopt;
}

} // namespace

bool qv_isCorruptedFileError(const Error& error)
{
    // An error without a response yields nullopt, which never equals a status.
    return statusOfRequestError(error) == 406;
}

bool qv_isFileSerializationError(const Error& error)
{
    return statusOfRequestError(error) == 400;
}

bool qv_isEmptyLogfile(const Error& error)
{
    const auto* marker = error.stringValue(kQVLogUploadErrorKey);
    return marker && *marker == kQVEmptyLogfileMarker;
}
