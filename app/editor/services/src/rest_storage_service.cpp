#include <app/editor/services/rest_storage_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/remote_kevra.h>
#include <app/sync/kevra_xml_revision.h>

#include <platform/base/assert.h>

#include "service_chain.h"

using platform::reactive::Signal;
using KevraPtr = std::shared_ptr<const QVKevra>;

std::shared_ptr<QVRESTStorageService> QVRESTStorageService::initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader)
{
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(guestKevraDownloader, "aGuestKevraDownloader");
    return std::shared_ptr<QVRESTStorageService>(
        new QVRESTStorageService(std::move(kevraManager), std::move(kevraStorageUtils), std::move(guestKevraDownloader)));
}

QVRESTStorageService::QVRESTStorageService(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader)
    : m_kevraManager(std::move(kevraManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_guestKevraDownloader(std::move(guestKevraDownloader))
{
}

std::shared_ptr<QVRESTStorageService> QVRESTStorageService::self()
{
    return std::static_pointer_cast<QVRESTStorageService>(shared_from_this());
}

QVRESTDispatchTable QVRESTStorageService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { qv_routes::storage::kPresentation, presentationHandler() } },
        { { qv_routes::storage::kVersion, versionHandler() } },
    });
}

QVContinuation QVRESTStorageService::cont_kevraForStorageID()
{
    return QVContinuationCreate([manager = m_kevraManager, guests = m_guestKevraDownloader](const std::any& input, Error* error) -> std::any {
        const auto* storageID = std::any_cast<std::string>(&input);
        if (!storageID)
            return {};
        // Both are asked every time: a followed live presentation is shown from its guest copy.
        auto own = manager->kevraForStorageID(*storageID);
        auto guest = guests->kevraForStorageID(*storageID);
        if (auto found = guest ? guest : own)
            return found;
        *error = QVRESTServiceErrorCreate(QVRESTServiceErrorNotFound, { { kQVRESTServiceErrorKeyHint, *storageID } });
        return {};
    });
}

Signal<QVRESTResponse> QVRESTStorageService::cont_loadXMLWithStorageID(const std::string& storageID)
{
    auto readRevision = QVContinuationCreate([storage = m_kevraStorageUtils](const std::any& input, Error* error) -> std::any {
        const auto* kevra = std::any_cast<KevraPtr>(&input);
        if (!kevra || !*kevra || !(*kevra)->descriptor())
            return {};
        auto descriptor = *(*kevra)->descriptor();
        auto ownStorageID = descriptor.storageID().value_or("");
        std::optional<std::string> xml;
        if (!ownStorageID.empty())
            xml = storage->xmlStorageUtilsWithStorageID(ownStorageID)->xml();
        if (!xml) {
            *error = QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, ownStorageID } });
            return {};
        }
        return QVKevraXMLRevision(std::move(*xml), descriptor.currentVersion());
    });
    return qv_services::respond(storageID,
        { cont_kevraForStorageID(), readRevision, QVKevraXMLRevision::serializedRepresentationFromRevision(), QVRESTResponse::responseFromData() });
}

QVRESTRequestHandler QVRESTStorageService::presentationHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStorageService& service, const QVRESTRequest& request) {
        auto storageID = request.pathVariables().at("storageID");
        auto checked = qv_appendChain(Signal<std::any>::just(std::any(request)), { QVRESTRequest::assertMethod({ QVRequestMethodGET, QVRequestMethodPOST }) });
        return checked.flatMap([weak = std::weak_ptr<QVRESTService>(service.shared_from_this()), storageID](const std::any& value) {
            auto self = std::static_pointer_cast<QVRESTStorageService>(weak.lock());
            if (!self)
                return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
            const auto& checkedRequest = std::any_cast<const QVRESTRequest&>(value);
            if (checkedRequest.method() == QVRequestMethodGET)
                return self->cont_loadXMLWithStorageID(storageID);
            return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorMethodNotAllowed,
                { { kQVRESTServiceErrorKeyMethod, static_cast<std::int64_t>(checkedRequest.method()) } }));
        });
    });
}

QVRESTRequestHandler QVRESTStorageService::versionHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStorageService& service, const QVRESTRequest& request) {
        auto revisionDictionary = QVContinuationCreate([](const std::any& input, Error*) -> std::any {
            const auto* kevra = std::any_cast<KevraPtr>(&input);
            if (!kevra || !*kevra || !(*kevra)->descriptor())
                return {};
            return platform::foundation::PropertyDictionary { { "revisionNumber", static_cast<std::int64_t>((*kevra)->descriptor()->currentVersion()) } };
        });
        auto storageID = request.pathVariables().at("storageID");
        return qv_services::respond(request,
            { QVRESTRequest::assertMethod({ QVRequestMethodGET }),
                QVContinuationCreate([storageID](const std::any&, Error*) -> std::any { return storageID; }), service.cont_kevraForStorageID(),
                revisionDictionary, QVRESTResponse::responseFromModelDictionaryOfClass<QVRemoteKevraRevision>() });
    });
}
