#include <app/editor/services/rest_youtube_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <platform/base/assert.h>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

std::shared_ptr<QVRESTYouTubeService> QVRESTYouTubeService::initWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVFileManager> fileIO)
{
    KEVRA_ASSERT(storageUtils, "aStorageUtils");
    KEVRA_ASSERT(urlProvider, "aURLProvider");
    KEVRA_ASSERT(fileIO, "aFileIO");
    return std::shared_ptr<QVRESTYouTubeService>(new QVRESTYouTubeService(std::move(storageUtils), std::move(urlProvider), std::move(fileIO)));
}

QVRESTYouTubeService::QVRESTYouTubeService(std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVFileManager> fileIO)
    : m_kevraStorageUtils(std::move(storageUtils))
    , m_videoThumbnailURLProvider(std::move(urlProvider))
    , m_fileIO(std::move(fileIO))
{
}

std::shared_ptr<QVRESTYouTubeService> QVRESTYouTubeService::self()
{
    return std::static_pointer_cast<QVRESTYouTubeService>(shared_from_this());
}

QVRESTDispatchTable QVRESTYouTubeService::makeDispatchTable()
{
    using namespace qv_routes::youtube;
    const auto& hosts = m_videoThumbnailURLProvider->settings();
    // Hosts are anchored to the start of the path: a sub-domain of the stills domain, the
    // image host itself, or the proxy (or a sub-domain of it).
    const std::string subdomain = "[^/]*\\." + qv_services::escapedPatternText(hosts.youTubeStillsDomain);
    const std::string still = "^(?P<url>(?:" + subdomain + "|" + qv_services::escapedPatternText(hosts.youTubeImageHost) + ")" + kStillPath + ")$";
    const std::string proxied = "^(?P<url>(?:[^/]*\\.)?" + qv_services::escapedPatternText(hosts.proxyHost) + kProxyStillPath + ")$";
    const std::string other = "^(?P<url>" + subdomain + "/.*)";
    return QVRESTDispatchTable({
        { { still, youTubeThumbnailHandler() } },
        { { proxied, youTubeThumbnailHandler() } },
        { { other, externalRequestHandler() } },
    });
}

namespace {

// Always over https, whatever scheme the page used.
Signal<QVHTTPAnswer> fetch(QVRESTService& service, const QVRESTRequest& request)
{
    auto path = request.pathVariables().find("url");
    KEVRA_ASSERT(path != request.pathVariables().end(), "urlString");
    KEVRA_ASSERT(request.parameters().count("urlScheme"), "urlScheme");
    auto delegate = service.contextDelegate();
    auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
    auto url = URL::parse("https://" + path->second);
    if (!utils || !url)
        return Signal<QVHTTPAnswer>::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
    return qv_services::sendOn(*utils, request, *url);
}

QVRESTResponse passedThrough(const QVHTTPAnswer& answer)
{
    QVRESTStringDictionary headers;
    if (answer.first)
        for (const auto& [name, value] : answer.first->headerFields.all())
            headers.emplace(name, value);
    return QVRESTResponse::initWithData(answer.second, std::move(headers), answer.first ? answer.first->statusCode : 0);
}

} // namespace

QVRESTRequestHandler QVRESTYouTubeService::externalRequestHandler()
{
    return [weak = std::weak_ptr<QVRESTYouTubeService>(self())](const QVRESTRequest& request) {
        auto strong = weak.lock();
        if (!strong)
            return Answer::empty();
        return fetch(*strong, request).map(passedThrough);
    };
}

QVRESTRequestHandler QVRESTYouTubeService::youTubeThumbnailHandler()
{
    return [weak = std::weak_ptr<QVRESTYouTubeService>(self())](const QVRESTRequest& request) {
        auto strong = weak.lock();
        if (!strong)
            return Answer::empty();
        const auto& path = request.pathVariables().at("url");
        KEVRA_ASSERT(!path.empty(), "urlString.length > 0");
        auto delegate = strong->contextDelegate();
        auto kevra = delegate ? delegate->kevra() : nullptr;
        KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->storageID(), "kevra");
        auto proxy = strong->m_videoThumbnailURLProvider->proxyURLForYouTubeThumbnailURLString(path);
        auto store = strong->m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*kevra->descriptor()->storageID());
        auto fileIO = strong->m_fileIO;
        // The copy kept, when there is one to fall back on.
        auto stored = [store, fileIO, proxy]() -> std::optional<QVRESTResponse> {
            if (!proxy || !store || !store->mediaExistsForURL(*proxy))
                return std::nullopt;
            auto file = store->fileURLForMediaWithURL(*proxy);
            auto bytes = file ? fileIO->qv_dataWithContentsOfURL(*file) : std::nullopt;
            if (!bytes)
                return std::nullopt;
            return QVRESTResponse::responseWithData(std::string(bytes->begin(), bytes->end()));
        };
        return fetch(*strong, request)
            .flattenMap([store, proxy, stored](const QVHTTPAnswer& answer) {
                auto status = answer.first ? answer.first->statusCode : 0;
                // Only a still really delivered is kept: an empty body or a failure status
                // never replaces the copy.
                if (status >= 200 && status < 300 && !answer.second.empty()) {
                    if (proxy && store)
                        store->persistMediaContentsForURL(pf::Data(answer.second.begin(), answer.second.end()), *proxy);
                    return Answer::just(passedThrough(answer));
                }
                if (auto copy = stored())
                    return Answer::just(*copy);
                return Answer::just(passedThrough(answer));
            })
            .catchError([stored](const Error& error) {
                if (auto copy = stored())
                    return Answer::just(*copy);
                return Answer::error(error);
            });
    };
}
