// g++ 12 sees the answer's variant of models as maybe uninitialised where the request layer
// destroys it after a move; a known false alarm of that compiler for std::variant.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <app/sync/media_service.h>

#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>

#include <filesystem>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;

std::shared_ptr<QVMediaService> QVMediaService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVMediaService>(new QVMediaService(std::move(networkSession), std::move(desktopAPIHost)));
}

QVMediaService::QVMediaService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost)
    : m_networkSession(std::move(networkSession))
    , m_desktopAPIHost(std::move(desktopAPIHost))
{
}

template <typename M>
Signal<M> QVMediaService::tokenRequest(const QVServiceToken& token, std::optional<PropertyDictionary> parameters,
    std::shared_ptr<const QVRequestInput> body)
{
    auto request = QVRequest::requestWithToken(token);
    request->parameters = std::move(parameters);
    if (body)
        request->input = std::move(body);
    return QVServiceUtils::performRequestWithResponseClass<M>(request, m_networkSession).flattenMap([](const QVServiceModels<M>& answer) {
        if (const auto* one = std::get_if<M>(&answer))
            return Signal<M>::just(*one);
        return Signal<M>::error(Error(kQVServiceErrorDomain, -1));
    });
}

std::string QVMediaService::announcedFileName(const std::string& fileName, const std::optional<std::string>& overridingExtension)
{
    if (!overridingExtension)
        return fileName;
    return std::filesystem::path(fileName).stem().string() + "." + *overridingExtension;
}

Signal<QVMediaUploadInitResult> QVMediaService::initiateMediaUploadForFileName(const std::string& fileName,
    const std::optional<std::string>& overridingExtension, std::uint64_t size, const QVServiceToken& token,
    const std::optional<PropertyDictionary>& extraParameters)
{
    KEVRA_ASSERT(!fileName.empty(), "aFileName.length > 0");
    PropertyDictionary parameters = extraParameters.value_or(PropertyDictionary {});
    parameters["filename"] = PropertyValue(announcedFileName(fileName, overridingExtension));
    parameters["size"] = PropertyValue(static_cast<std::int64_t>(size));
    parameters["desktop"] = PropertyValue(1);
    return tokenRequest<QVMediaUploadInitResult>(token, std::move(parameters));
}

Signal<QVMediaUploadCompleteResult> QVMediaService::finalizeMediaUploadWithToken(const QVServiceToken& token)
{
    return tokenRequest<QVMediaUploadCompleteResult>(token, std::nullopt);
}

Signal<QVMediaConversionStartResult> QVMediaService::startMediaConversionWithToken(const QVServiceToken& token,
    const std::optional<PropertyDictionary>& extraParameters)
{
    return tokenRequest<QVMediaConversionStartResult>(token, extraParameters);
}

Signal<QVMediaConversionStartResult> QVMediaService::startMediaConversionForOnlineURL(const URL& url, const QVServiceToken& token)
{
    return tokenRequest<QVMediaConversionStartResult>(token, PropertyDictionary { { "source", PropertyValue(url.absoluteString()) } });
}

Signal<QVMediaConversionStatusResult> QVMediaService::queryStatusForMediaConversionWithToken(const QVServiceToken& token)
{
    return tokenRequest<QVMediaConversionStatusResult>(token, std::nullopt);
}

std::optional<std::string> QVMediaService::finishBodyForResults(const PropertyValue& results)
{
    if (!results.array() && !results.dictionary())
        return std::nullopt;
    auto json = qv_dataWithOrderedJSONObject(results);
    if (!json)
        return std::nullopt;
    std::string plain;
    plain.reserve(json->size());
    for (std::size_t i = 0; i < json->size(); ++i) {
        if ((*json)[i] == '\\' && i + 1 < json->size() && (*json)[i + 1] == '/') {
            plain += '/';
            ++i;
        } else {
            plain += (*json)[i];
        }
    }
    return qv_queryFromParameterDictionary(std::map<std::string, std::string> { { "results", plain } });
}

Signal<QVMediaConversionFinishResult> QVMediaService::finishMediaConversionWithResults(const PropertyValue& results, const QVServiceToken& token)
{
    auto body = finishBodyForResults(results);
    if (!body)
        return Signal<QVMediaConversionFinishResult>::error(Error(kQVServiceErrorDomain, -1));
    auto input = std::make_shared<const QVRequestInput>(
        [text = *body](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromData(text);
            return true;
        },
        "finish results", std::string("application/x-www-form-urlencoded"));
    return tokenRequest<QVMediaConversionFinishResult>(token, std::nullopt, input);
}

Signal<QVMediaAvailabilityCheckResult> QVMediaService::checkAvailabilityOfMediaFilesWithResourceIDs(const std::vector<std::string>& resourceIDs)
{
    auto session = m_networkSession;
    auto base = m_desktopAPIHost.url();
    std::function<PropertyDictionary(const std::vector<std::string>&)> parameters = [](const std::vector<std::string>& ids) {
        std::string joined;
        for (const auto& id : ids)
            joined += (joined.empty() ? "" : " ") + id;
        return PropertyDictionary { { "media", PropertyValue(joined) } };
    };
    std::function<Signal<QVMediaAvailabilityCheckResult>(const PropertyDictionary&)> request = [session, base](const PropertyDictionary& fields) {
        auto r = QVRequest::create();
        r->baseURL = base;
        r->endpoint = "/api/desktop/media_available/json/";
        r->method = QVRequestMethodGET;
        r->parameters = fields;
        r->sslPolicy = QVRequestSSLPolicyForceHTTPS;
        return QVServiceUtils::performRequestWithResponseClass<QVMediaAvailabilityCheckResult>(r, session)
            .flattenMap([](const QVServiceModels<QVMediaAvailabilityCheckResult>& answer) {
                if (const auto* one = std::get_if<QVMediaAvailabilityCheckResult>(&answer))
                    return Signal<QVMediaAvailabilityCheckResult>::just(*one);
                return Signal<QVMediaAvailabilityCheckResult>::error(Error(kQVServiceErrorDomain, -1));
            });
    };
    std::function<QVMediaAvailabilityCheckResult(const QVMediaAvailabilityCheckResult&, const QVMediaAvailabilityCheckResult&)> combine =
        [](const QVMediaAvailabilityCheckResult& first, const QVMediaAvailabilityCheckResult& second) { return first.combineWithResult(second); };
    return QVServiceUtils::splitGETRequestWithItems<std::string, QVMediaAvailabilityCheckResult>(resourceIDs, parameters, request, combine);
}


