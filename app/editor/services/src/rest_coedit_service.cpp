/*
 * Answers GET requests for pictures on outside hosts out of the thumbnail manager. The table binds
 * the route to one handler, which joins the scheme parameter and the matched path to a URL and
 * asks the manager for the picture under that URL as key. When the service is gone, the handler's
 * signal completes without an answer.
 */
#include <app/editor/services/rest_coedit_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/services/thumbnail_manager.h>

#include <platform/base/assert.h>

namespace pf = platform::foundation;
using platform::reactive::Signal;

std::shared_ptr<QVRESTCoeditService> QVRESTCoeditService::initWithThumbnailManager(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager)
{
    KEVRA_ASSERT(thumbnailManager, "aThumbnailManager");
    return std::shared_ptr<QVRESTCoeditService>(new QVRESTCoeditService(std::move(thumbnailManager)));
}

QVRESTCoeditService::QVRESTCoeditService(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager)
    : m_thumbnailManager(std::move(thumbnailManager))
{
}

QVRESTDispatchTable QVRESTCoeditService::makeDispatchTable()
{
    return QVRESTDispatchTable({ { { qv_routes::coedit::kProfilePicture, profilePictureHandler() } } });
}

QVRESTRequestHandler QVRESTCoeditService::profilePictureHandler()
{
    return [weak = std::weak_ptr<QVRESTService>(shared_from_this())](const QVRESTRequest& request) {
        auto strong = std::static_pointer_cast<QVRESTCoeditService>(weak.lock());
        if (!strong)
            return Signal<QVRESTResponse>::empty();
        // The check is itself a signal; first() takes its result at once, so a wrong method stops
        // here with the error it gives.
        auto checked = QVRESTRequest::assertMethod({ QVRequestMethodGET })(std::any(request)).first();
        if (!checked)
            return Signal<QVRESTResponse>::error(checked.error());
        auto path = request.pathVariables().find("url");
        // The route's pattern has to name a group "url"; without it, or without the scheme
        // parameter, the assertion fires.
        KEVRA_ASSERT(path != request.pathVariables().end(), "urlString");
        auto scheme = request.parameters().find("urlScheme");
        KEVRA_ASSERT(scheme != request.parameters().end(), "urlScheme");
        auto url = pf::URL::parse(scheme->second + path->second);
        if (!url)
            return Signal<QVRESTResponse>::error(
                QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, scheme->second + path->second } }));
        // Keyed by the whole URL: the same picture over another scheme is another entry.
        return strong->m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(*url, url->absoluteString(), false)
            .map([](const QVCacheObject& bytes) {
                // When the manager hands over no object, the page still gets an answer, with an
                // empty body.
                return QVRESTResponse::responseWithData(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
            });
    };
}

QVRESTRequestHandler QVRESTCoeditService::emptyResponseHandler()
{
    return [](const QVRESTRequest&) { return Signal<QVRESTResponse>::just(QVRESTResponse::emptyResponse()); };
}
