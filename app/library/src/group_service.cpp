// g++ 12 sees the answer's variant of models as maybe uninitialised where the request layer
// destroys it after a move; a known false alarm of that compiler for std::variant.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <app/library/group_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/request_input.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>

using platform::reactive::Signal;
namespace pf = platform::foundation;

namespace {

constexpr const char* kFolderPath = "/api/v1/group/%@/";
constexpr const char* kFolderKevraPath = "/api/v1/group/%@/kevras/%@/";
constexpr const char* kFolderContentsPath = "/api/v2/group/%@/kevras/";

template <typename T>
Signal<T> refusedID()
{
    return Signal<T>::error(Error(pf::kURLErrorDomain, pf::kURLErrorInvalid));
}

template <typename M>
Signal<M> single(const Signal<QVServiceModels<M>>& models)
{
    return models.flattenMap([](const QVServiceModels<M>& answer) {
        if (const auto* model = std::get_if<M>(&answer))
            return Signal<M>::just(*model);
        return Signal<M>::error(Error(kQVServiceErrorDomain, -1));
    });
}

std::shared_ptr<const QVRequestInput> nameBody(const std::string& name)
{
    Json::Value body(Json::objectValue);
    body["name"] = name;
    Error error;
    auto input = QVRequestInput::inputWithJSON(body, &error);
    KEVRA_ASSERT(input != nullptr, "a JSON body");
    return input;
}

} // namespace

std::shared_ptr<QVGroupService> QVGroupService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost groupServiceHost,
    QVHost presentationServiceHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVGroupService>(new QVGroupService(std::move(networkSession), std::move(groupServiceHost), std::move(presentationServiceHost)));
}

QVGroupService::QVGroupService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost groupServiceHost, QVHost presentationServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_groupServiceHost(std::move(groupServiceHost))
    , m_presentationServiceHost(std::move(presentationServiceHost))
{
}

std::shared_ptr<QVRequest> QVGroupService::groupRequest(QVRequestMethod method, std::string endpoint) const
{
    auto request = QVRequest::create();
    request->baseURL = m_groupServiceHost.url();
    request->endpoint = std::move(endpoint);
    request->method = method;
    request->sendsCSRFToken = true;
    request->headers["Accept"] = "application/json";
    return request;
}

Signal<bool> QVGroupService::untyped(std::shared_ptr<QVRequest> request) const
{
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    return QVServiceUtils::performRequest(std::move(request), m_networkSession).map([](const QVRequestResult&) { return true; });
}

Signal<QVRemoteFolderListResult> QVGroupService::getFolderList()
{
    auto request = groupRequest(QVRequestMethodGET, "/api/v1/group/");
    request->parameters = PropertyDictionary { { "add_team_folder", 1 }, { "limit", 0 } };
    return single(QVServiceUtils::performRequestWithResponseClass<QVRemoteFolderListResult>(request, m_networkSession));
}

Signal<std::optional<QVRemoteKevraListResult>> QVGroupService::getKevrasInFolderWithUUID(const std::string& folderUUID)
{
    using Answer = std::optional<QVRemoteKevraListResult>;
    auto endpoint = qv_endpointWithPathSegment(kFolderContentsPath, folderUUID);
    if (!endpoint)
        return refusedID<Answer>();
    auto request = QVRequest::create();
    request->baseURL = m_presentationServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodGET;
    request->sendsCSRFToken = true;
    request->headers["Accept"] = "application/json";
    request->parameters = PropertyDictionary { { "limit", 0 }, { "format", "json" } };
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return QVServiceUtils::performTaggedRequest<Answer>(
        request, m_networkSession,
        [](const platform::reactive::SubscriberPtr<Answer>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            if (std::holds_alternative<std::monostate>(result) || (json && json->isNull())) {
                subscriber->sendNext(Answer());
                subscriber->sendCompleted();
                return;
            }
            auto list = json && json->isObject() ? QVRemoteKevraListResult::modelFromJSONDictionary(*json)
                                                 : Expected<QVRemoteKevraListResult>(Error(kQVServiceErrorDomain, -1));
            if (!list) {
                subscriber->sendError(Error(kQVServiceErrorDomain, -1,
                    { { "response", QVServiceUtils::errorValueOfResult(result) },
                        { "error", std::make_shared<const Error>(list.error()) } }));
                return;
            }
            subscriber->sendNext(Answer(std::move(*list)));
            subscriber->sendCompleted();
        },
        [](const platform::reactive::SubscriberPtr<Answer>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                { { "error", std::make_shared<const Error>(error) } }));
        });
}

Signal<QVRemoteFolder> QVGroupService::createNewFolderWithName(const std::string& name)
{
    auto request = groupRequest(QVRequestMethodPOST, "/api/v1/group/");
    request->headers["Content-Type"] = "application/json";
    request->input = nameBody(name);
    return single(QVServiceUtils::performRequestWithResponseClass<QVRemoteFolder>(request, m_networkSession));
}

Signal<QVRemoteFolder> QVGroupService::renameFolderWithUUID(const std::string& folderUUID, const std::string& name)
{
    auto endpoint = qv_endpointWithPathSegment(kFolderPath, folderUUID);
    if (!endpoint)
        return refusedID<QVRemoteFolder>();
    auto request = groupRequest(QVRequestMethodPUT, *endpoint);
    request->headers["Content-Type"] = "application/json";
    request->input = nameBody(name);
    return single(QVServiceUtils::performRequestWithResponseClass<QVRemoteFolder>(request, m_networkSession));
}

Signal<bool> QVGroupService::deleteFolderWithUUID(const std::string& folderUUID)
{
    auto endpoint = qv_endpointWithPathSegment(kFolderPath, folderUUID);
    if (!endpoint)
        return refusedID<bool>();
    return untyped(groupRequest(QVRequestMethodDELETE, *endpoint));
}

namespace {
std::optional<std::string> folderKevraEndpoint(const std::string& folderUUID, const std::string& oid)
{
    auto first = qv_endpointWithPathSegment(kFolderKevraPath, folderUUID);
    return first ? qv_endpointWithPathSegment(*first, oid) : std::nullopt;
}
} // namespace

Signal<bool> QVGroupService::addKevraWithOID(const std::string& oid, const std::string& folderUUID)
{
    auto endpoint = folderKevraEndpoint(folderUUID, oid);
    if (!endpoint)
        return refusedID<bool>();
    return untyped(groupRequest(QVRequestMethodPOST, *endpoint));
}

Signal<bool> QVGroupService::removeKevraWithOID(const std::string& oid, const std::string& folderUUID)
{
    auto endpoint = folderKevraEndpoint(folderUUID, oid);
    if (!endpoint)
        return refusedID<bool>();
    return untyped(groupRequest(QVRequestMethodDELETE, *endpoint));
}
