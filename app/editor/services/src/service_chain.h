#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/async/continuation.h>

#include <platform/reactive/signal.h>

#include <any>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv_services {

// Runs the steps over `input` in order; the last one makes the response.
inline platform::reactive::Signal<QVRESTResponse> respond(std::any input, const std::vector<QVContinuation>& steps)
{
    return qv_appendChain(platform::reactive::Signal<std::any>::just(std::move(input)), steps).map([](const std::any& value) {
        return std::any_cast<QVRESTResponse>(value);
    });
}

// A handler that holds its service weakly and runs `body` with the strong reference; a
// request that arrives after the document closed fails instead.
template <typename Service, typename Body>
QVRESTRequestHandler weakHandler(const std::shared_ptr<Service>& service, Body body)
{
    return [weak = std::weak_ptr<Service>(service), body](const QVRESTRequest& request) {
        auto self = weak.lock();
        if (!self)
            return platform::reactive::Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
        return body(*self, request);
    };
}

// Fails the request with the method error when the method is not among `methods`.
inline std::optional<platform::reactive::Signal<QVRESTResponse>> refuseUnless(const QVRESTRequest& request, std::set<unsigned> methods)
{
    auto checked = QVRESTRequest::assertMethod(std::move(methods))(std::any(request)).first();
    if (checked)
        return std::nullopt;
    return platform::reactive::Signal<QVRESTResponse>::error(checked.error());
}

inline bool sameHeaderName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// A header of the page's request, its name in any letter case.
inline std::optional<std::string> header(const QVRESTStringDictionary& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (sameHeaderName(key, name))
            return value;
    return std::nullopt;
}

// The page's headers with `name` set to `value`, whatever letter case the page used for it.
inline std::map<std::string, std::string> headersReplacing(const QVRESTStringDictionary& headers, std::string_view name, const std::string& value)
{
    std::map<std::string, std::string> result;
    for (const auto& [key, v] : headers)
        if (!sameHeaderName(key, name))
            result.emplace(key, v);
    result.emplace(std::string(name), value);
    return result;
}

// The page's query parameters as they go to a remote host: the router's "urlScheme" is ours.
inline platform::foundation::PropertyDictionary remoteParameters(const QVRESTRequest& request)
{
    platform::foundation::PropertyDictionary parameters;
    for (const auto& [key, value] : request.parameters())
        if (key != "urlScheme")
            parameters.emplace(key, value);
    return parameters;
}

// A remote answer that is no success: the pass-through's 408 for no connection or a
// time-out, or a failure status of the host. The error keeps the status.
inline std::optional<Error> remoteFailure(const QVHTTPAnswer& answer)
{
    auto status = answer.first ? answer.first->statusCode : 0;
    if (status >= 200 && status < 300)
        return std::nullopt;
    return QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { "statusCode", static_cast<std::int64_t>(status) } });
}

// The platform's whole-number reading of a text: blanks, a sign, digits; else 0. Stops
// growing at a trillion instead of overflowing.
inline long long integerValueOfText(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1'000'000'000'000LL; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Text as it stands literally in a route pattern: every character but letters and digits escaped.
inline std::string escapedPatternText(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace qv_services
