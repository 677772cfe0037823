#include <app/editor/services/rest_personal_library_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/net/path_segment.h>
#include <app/library/kevra.h>
#include <app/library/zui_xml_parser.h>
#include <app/sync/media_downloader.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>
#include <platform/foundation/user_defaults.h>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

Answer stepFailed(std::any input)
{
    return Answer::error(QVContinuationErrorCreateUnknown(std::move(input), nullptr));
}

bool succeeded(const QVHTTPAnswer& answer)
{
    return !qv_services::remoteFailure(answer);
}

// The remote answer as the page gets it: body and status, so a failure stays one.
QVRESTResponse passedOn(const QVHTTPAnswer& answer)
{
    return QVRESTResponse::initWithData(answer.second, std::nullopt, answer.first ? answer.first->statusCode : 200);
}

} // namespace

QVObjectLibraryHosts QVObjectLibraryHosts::fromDefaults(const pf::UserDefaults& defaults)
{
    QVObjectLibraryHosts hosts;
    qv_services::readSetting(defaults, "objectLibraryHost", hosts.libraryHost);
    qv_services::readSetting(defaults, "mediaStorageHost", hosts.storageHost);
    qv_services::readSetting(defaults, "objectLibraryBucket", hosts.objectsBucket);
    return hosts;
}

std::shared_ptr<pf::UserDefaults> QVRESTPersonalLibraryService::platformDefaults()
{
    return pf::UserDefaults::standard();
}

std::shared_ptr<QVRESTPersonalLibraryService> QVRESTPersonalLibraryService::initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVMediaDownloader> mediaDownloader, QVObjectLibraryHosts hosts)
{
    KEVRA_ASSERT(tokenManager, "aTokenManager");
    KEVRA_ASSERT(thumbnailManager, "aThumbnailManager");
    KEVRA_ASSERT(mediaDownloader, "aMediaDownloader");
    return std::shared_ptr<QVRESTPersonalLibraryService>(
        new QVRESTPersonalLibraryService(std::move(tokenManager), std::move(thumbnailManager), std::move(mediaDownloader), std::move(hosts)));
}

QVRESTPersonalLibraryService::QVRESTPersonalLibraryService(std::shared_ptr<QVTokenManager> tokenManager,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVMediaDownloader> mediaDownloader, QVObjectLibraryHosts hosts)
    : m_tokenManager(std::move(tokenManager))
    , m_thumbnailManager(std::move(thumbnailManager))
    , m_mediaDownloader(std::move(mediaDownloader))
    , m_zuiXMLParser(std::make_unique<QVZUIXMLParser>())
    , m_hosts(std::move(hosts))
{
}

QVRESTPersonalLibraryService::~QVRESTPersonalLibraryService() = default;

std::shared_ptr<QVRESTPersonalLibraryService> QVRESTPersonalLibraryService::self()
{
    return std::static_pointer_cast<QVRESTPersonalLibraryService>(shared_from_this());
}

std::string QVRESTPersonalLibraryService::keyForThumbnailWithID(const std::string& thumbnailID)
{
    return std::string(kServiceName) + thumbnailID;
}

QVRESTDispatchTable QVRESTPersonalLibraryService::makeDispatchTable()
{
    using namespace qv_routes::objectlibrary;
    const std::string objects = qv_services::anchoredHost(m_hosts.storageHost) + qv_services::escapedPatternText(m_hosts.objectsBucket);
    const std::string deletion
        = std::string(kObjectDeletePrefix) + "(?P<url>" + qv_services::anchoredHost(m_hosts.libraryHost) + "object/(?P<objectID>.*)/delete/)";
    const std::string xml = std::string(kObjectXMLPrefix) + "(?P<url>" + objects + "/object_xml-.*)";
    const std::string thumbnail = std::string(kObjectThumbnailPrefix) + "(?P<url>" + objects + "/object_thumbnail-(?P<thumbnailID>.*))";
    return QVRESTDispatchTable({
        { { kListToken, tokenResponseForEndpoint("/api/token/objectlibraryservice/list/") } },
        { { kCreateToken, tokenResponseForEndpoint("/api/token/objectlibraryservice/create/") } },
        { { kDeleteToken, tokenResponseForEndpoint("/api/token/objectlibraryservice/%@/delete/") } },
        { { deletion, deleteObjectHandler() } },
        { { kFrameRecommendationToken, tokenResponseForEndpoint("/api/token/framerecommendation/") } },
        { { kSnippetSearchToken, tokenResponseForEndpoint("/api/token/search/snippet/") } },
        { { xml, objectAssetRequestHandler() } },
        { { thumbnail, objectThumbnailHandler() } },
    });
}

QVRESTRequestHandler QVRESTPersonalLibraryService::tokenResponseForEndpoint(std::string endpoint)
{
    KEVRA_ASSERT(!endpoint.empty(), "aEndpoint");
    return qv_services::weakHandler(self(), [endpoint](QVRESTPersonalLibraryService& service, const QVRESTRequest& request) -> Answer {
        if (auto early = qv_services::guestOrRefused(service, request))
            return *early;
        auto filled = endpoint;
        if (filled.find("%@") != std::string::npos) {
            auto id = request.pathVariables().find("objectID");
            auto made = qv_endpointWithPathSegment(endpoint, id == request.pathVariables().end() ? std::string() : id->second);
            if (!made)
                return stepFailed(std::any(request));
            filled = *made;
        }
        return service.m_tokenManager->tokenForEndpoint(filled).flattenMap(qv_services::tokenAnswer);
    });
}

Signal<std::vector<URL>> QVRESTPersonalLibraryService::downloadMediaFiles(const std::vector<URL>& urls)
{
    if (urls.empty())
        return Signal<std::vector<URL>>::just({});
    auto delegate = contextDelegate();
    auto kevra = delegate ? delegate->kevra() : nullptr;
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID())
        return Signal<std::vector<URL>>::error(QVContinuationErrorCreateUnknown(std::any(std::string("kevra")), nullptr));
    return m_mediaDownloader->downloadMediaFilesWithURLs(urls, *kevra->descriptor()->storageID(), 0);
}

QVRESTRequestHandler QVRESTPersonalLibraryService::objectAssetRequestHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTPersonalLibraryService& service, const QVRESTRequest& request) -> Answer {
        auto weak = std::weak_ptr<QVRESTPersonalLibraryService>(service.self());
        return qv_services::sendOnToRemote(service, request).flattenMap([weak](const QVHTTPAnswer& answer) -> Answer {
            // A failed fetch is no object: its body names no media and the page sees the status.
            if (!succeeded(answer))
                return Answer::just(passedOn(answer));
            if (!pf::isValidUTF8(answer.second))
                return stepFailed(std::any(answer.second));
            auto strong = weak.lock();
            if (!strong)
                return Answer::empty();
            std::vector<URL> media;
            if (auto dom = strong->m_zuiXMLParser->domFromXMLString(answer.second))
                media = dom->mediaURLs();
            auto response = passedOn(answer);
            return strong->downloadMediaFiles(media).map([response](const std::vector<URL>&) { return response; });
        });
    });
}

QVRESTRequestHandler QVRESTPersonalLibraryService::objectThumbnailHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTPersonalLibraryService& service, const QVRESTRequest& request) -> Answer {
        return qv_services::cachedThumbnail(*service.m_thumbnailManager, request, keyForThumbnailWithID(request.pathVariables().at("thumbnailID")));
    });
}

QVRESTRequestHandler QVRESTPersonalLibraryService::deleteObjectHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTPersonalLibraryService& service, const QVRESTRequest& request) -> Answer {
        auto key = keyForThumbnailWithID(request.pathVariables().at("objectID"));
        auto thumbnails = service.m_thumbnailManager;
        return qv_services::sendOnToRemote(service, request).map([thumbnails, key](const QVHTTPAnswer& answer) {
            // The thumbnail goes only with an object the service really deleted.
            if (succeeded(answer))
                thumbnails->removeThumbnailForKey(key);
            return passedOn(answer);
        });
    });
}
