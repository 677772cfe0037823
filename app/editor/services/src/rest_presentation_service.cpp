#include <app/editor/services/rest_presentation_service.h>

#include <app/editor/services/rest_service_routes.h>
#include <app/editor/services/rest_storage_service.h>

#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/remote_kevra.h>

#include <platform/base/assert.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;

namespace {

Error notFound(const std::string& storageID)
{
    return QVRESTServiceErrorCreate(QVRESTServiceErrorNotFound, { { kQVRESTServiceErrorKeyHint, storageID } });
}

Error failed(const std::string& hint)
{
    return QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, hint } });
}

pf::PropertyDictionary tokenDescriptor(const char* pathFormat, const std::string& storageID, unsigned method, std::optional<std::string> name)
{
    std::string path(pathFormat);
    path.replace(path.find("%@"), 2, storageID);
    pf::PropertyDictionary descriptor { { "url", "//" + std::string(QVRESTStorageService::kServiceName) + path },
        { "header", QVRESTPresentationService::kStorageTokenHeader }, { "method", static_cast<std::int64_t>(method) } };
    if (name)
        descriptor.emplace("name", *name);
    return descriptor;
}

// "1" or "0" for a right of the metadata's "user_permissions"; "0" when absent.
std::string rightText(const Json::Value& meta, const char* key)
{
    const auto& rights = meta["user_permissions"];
    if (!rights.isObject() || !rights.isMember(key))
        return "0";
    const auto& value = rights[key];
    if (value.isBool())
        return value.asBool() ? "1" : "0";
    if (value.isNumeric())
        return value.asDouble() != 0 ? "1" : "0";
    return "0";
}

Signal<QVRESTResponse> answerJSON(const Json::Value& json)
{
    return Signal<QVRESTResponse>::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json)));
}

Signal<QVRESTResponse> methodRefused(const QVRESTRequest& request)
{
    return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorMethodNotAllowed,
        { { kQVRESTServiceErrorKeyMethod, static_cast<std::int64_t>(request.method()) } }));
}

// Fails the request with the method error when the method is not among `methods`, wrapped
// as a failed step, the way every chain reports it.
std::optional<Signal<QVRESTResponse>> refuseUnless(const QVRESTRequest& request, std::set<unsigned> methods)
{
    auto checked = QVRESTRequest::assertMethod(std::move(methods))(std::any(request)).first();
    if (checked)
        return std::nullopt;
    return Signal<QVRESTResponse>::error(checked.error());
}

} // namespace

std::shared_ptr<QVRESTPresentationService> QVRESTPresentationService::initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader)
{
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(guestKevraDownloader, "aGuestKevraDownloader");
    return std::shared_ptr<QVRESTPresentationService>(new QVRESTPresentationService(std::move(kevraManager), std::move(guestKevraDownloader)));
}

QVRESTPresentationService::QVRESTPresentationService(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader)
    : m_kevraManager(std::move(kevraManager))
    , m_guestKevraDownloader(std::move(guestKevraDownloader))
{
}

std::shared_ptr<QVRESTPresentationService> QVRESTPresentationService::self()
{
    return std::static_pointer_cast<QVRESTPresentationService>(shared_from_this());
}

QVRESTDispatchTable QVRESTPresentationService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { qv_routes::presentation::kPresentationMeta, presentationMetaHandler() } },
        { { qv_routes::presentation::kStorageToken, storageTokenHandler() } },
        { { qv_routes::presentation::kWritePreviewToken, presentationWritePreviewTokenHandler() } },
        { { qv_routes::presentation::kPresentationMetaEdit, presentationMetaEditHandler() } },
    });
}

pf::PropertyDictionary QVRESTPresentationService::readTokenDescriptor(const std::string& storageID)
{
    return tokenDescriptor("/presentation/%@/", storageID, QVRequestMethodGET, "readpresentationtoken");
}

pf::PropertyDictionary QVRESTPresentationService::writeTokenDescriptor(const std::string& storageID)
{
    return tokenDescriptor("/presentation/%@/", storageID, QVRequestMethodPOST, "writepresentationtoken");
}

pf::PropertyDictionary QVRESTPresentationService::writePreviewTokenDescriptor(const std::string& storageID)
{
    return tokenDescriptor("/presentation/%@/preview/", storageID, QVRequestMethodPOST, std::nullopt);
}

Signal<QVRESTResponse> QVRESTPresentationService::getPresentationMetadataWithRequest(const QVRESTRequest& request)
{
    if (auto refused = refuseUnless(request, { QVRequestMethodGET }))
        return *refused;
    const auto storageID = request.pathVariables().at("storageID");
    auto own = m_kevraManager->kevraForStorageID(storageID);
    auto guest = m_guestKevraDownloader->kevraForStorageID(storageID);

    std::optional<QVRemoteKevraMeta> meta;
    if (guest && guest->descriptor()) {
        meta = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(*guest->descriptor());
        if (!meta)
            return Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(storageID), nullptr));
    } else if (own && own->descriptor()) {
        const auto descriptor = *own->descriptor();
        auto cached = m_kevraManager->remoteKevraMetas();
        if (!cached.empty() && descriptor.oid()) {
            auto entry = cached.find(*descriptor.oid());
            if (entry == cached.end())
                return Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(*descriptor.oid()), nullptr));
            meta = entry->second;
        } else {
            meta = QVDescriptorUtils::remoteKevraMetaPlaceholderFromDescriptor(descriptor);
            if (!meta)
                return Signal<QVRESTResponse>::error(notFound(descriptor.storageID().value_or(storageID)));
        }
    } else {
        return Signal<QVRESTResponse>::error(notFound(storageID));
    }

    auto json = meta->JSONDictionary();
    if (!json)
        return Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(storageID), &json.error()));
    (*json)["edit"] = rightText(*json, "can_edit");
    (*json)["delete"] = rightText(*json, "can_delete");
    return answerJSON(*json);
}

Signal<QVRESTResponse> QVRESTPresentationService::updatePresentationMetadataWithRequest(const QVRESTRequest& request)
{
    if (auto refused = refuseUnless(request, { QVRequestMethodPUT }))
        return *refused;
    auto body = request.data().value_or("");
    Json::Value changes;
    if (!pf::readJSONText(body, changes))
        return Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(body), nullptr));
    // Editor input: anything but {"title": a non-empty text} fails the request.
    if (!changes.isObject() || changes.size() != 1 || !changes.isMember("title") || !changes["title"].isString()
        || changes["title"].asString().empty())
        return Signal<QVRESTResponse>::error(failed(body));
    if (auto renamed = renameKevraWithStorageID(request.pathVariables().at("storageID"), changes["title"].asString()); !renamed)
        return Signal<QVRESTResponse>::error(renamed.error());
    return answerJSON(changes);
}

Expected<void> QVRESTPresentationService::renameKevraWithStorageID(const std::string& storageID, const std::string& title)
{
    auto kevra = m_kevraManager->kevraForStorageID(storageID);
    if (!kevra || !kevra->descriptor())
        return notFound(storageID);
    m_kevraManager->renameKevraToTitle(kevra, title);
    return {};
}

QVRESTRequestHandler QVRESTPresentationService::presentationMetaHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTPresentationService& service, const QVRESTRequest& request) {
        // The method is tested here, not in a chain, so a wrong one stays -2.
        if (request.method() == QVRequestMethodGET)
            return service.getPresentationMetadataWithRequest(request);
        if (request.method() == QVRequestMethodPUT)
            return service.updatePresentationMetadataWithRequest(request);
        return methodRefused(request);
    });
}

QVRESTRequestHandler QVRESTPresentationService::storageTokenHandler()
{
    return [](const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        const auto& storageID = request.pathVariables().at("storageID");
        const auto& type = request.pathVariables().at("token_type");
        Json::Value tokens(Json::arrayValue);
        if (type == "write" || type == "all")
            tokens.append(qv_services::localTokenJSON(writeTokenDescriptor(storageID)));
        if (type == "read" || type == "all")
            tokens.append(qv_services::localTokenJSON(readTokenDescriptor(storageID)));
        return answerJSON(tokens.size() == 1 ? tokens[0] : tokens);
    };
}

QVRESTRequestHandler QVRESTPresentationService::presentationWritePreviewTokenHandler()
{
    return [](const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        return answerJSON(qv_services::localTokenJSON(writePreviewTokenDescriptor(request.pathVariables().at("storageID"))));
    };
}

QVRESTRequestHandler QVRESTPresentationService::presentationMetaEditHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTPresentationService& service, const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto body = request.data().value_or("");
        auto params = qv_parameterDictionaryFromQuery(std::string_view(body), QVPlusSign::Literal);
        auto field = params.find("field");
        auto id = params.find("id");
        auto value = params.find("value");
        // Editor input: another field, a missing id or an empty title fails the request.
        if (field == params.end() || field->second != "title" || id == params.end() || id->second.empty() || value == params.end()
            || value->second.empty()) {
            pf::PropertyDictionary input;
            for (const auto& [k, v] : params)
                input.emplace(k, v);
            return Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(input), nullptr));
        }
        if (auto renamed = service.renameKevraWithStorageID(id->second, value->second); !renamed)
            return Signal<QVRESTResponse>::error(renamed.error());
        return Signal<QVRESTResponse>::just(QVRESTResponse::responseWithData("OK"));
    });
}
