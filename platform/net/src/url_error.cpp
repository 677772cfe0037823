/*
 * Builds the Error for a failed transfer from a numeric code, pairing fixed English text with
 * whatever URL and detail the caller has.
 */
#include <platform/net/url_error.h>

namespace platform::net {

namespace {
// Returns string literals, so the pointer stays valid. A code without a case still gets text,
// never null, which urlError needs because it builds a std::string from the result.
const char* describe(long code)
{
    switch (code) {
    case URLErrorCancelled: return "cancelled";
    case URLErrorBadURL: return "unsupported URL";
    case URLErrorTimedOut: return "The request timed out.";
    case URLErrorUnsupportedURL: return "unsupported URL";
    case URLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case URLErrorCannotConnectToHost: return "Could not connect to the server.";
    case URLErrorNetworkConnectionLost: return "The network connection was lost.";
    case URLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case URLErrorBadServerResponse: return "bad server response";
    case URLErrorSecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case URLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case URLErrorCannotCreateFile: return "cannot create file";
    case URLErrorCannotOpenFile: return "cannot open file";
    case URLErrorCannotWriteToFile: return "cannot write to file";
    default: return "unknown error";
    }
}
} // namespace

Error urlError(long code, const std::string& url, const std::string& detail)
{
    platform::base::ErrorUserInfo info { { platform::base::kLocalizedDescriptionKey, std::string(describe(code)) } };
    // Queries can carry keys and tokens, and errors end up in logs: keep only the location.
    if (!url.empty())
        info[kURLErrorFailingURLStringKey] = url.substr(0, url.find_first_of("?#"));
    if (!detail.empty())
        info["detail"] = detail;
    return Error(kURLErrorDomain, code, std::move(info));
}

} // namespace platform::net
