#include <app/editor/services/rest_meeting_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/values/json_writer.h>
#include <app/library/kevra.h>

#include <platform/base/assert.h>

#include "service_chain.h"

using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

std::shared_ptr<QVRESTMeetingService> QVRESTMeetingService::initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager)
{
    KEVRA_ASSERT(tokenManager, "aTokenManager");
    return std::shared_ptr<QVRESTMeetingService>(new QVRESTMeetingService(std::move(tokenManager)));
}

QVRESTMeetingService::QVRESTMeetingService(std::shared_ptr<QVTokenManager> tokenManager)
    : m_tokenManager(std::move(tokenManager))
{
}

std::shared_ptr<QVRESTMeetingService> QVRESTMeetingService::self()
{
    return std::static_pointer_cast<QVRESTMeetingService>(shared_from_this());
}

QVRESTDispatchTable QVRESTMeetingService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { qv_routes::meeting::kMeetingToken, meetingTokenHandler() } },
        { { qv_routes::meeting::kCollabPolicy, collabPolicyHandler() } },
    });
}

std::optional<std::string> QVRESTMeetingService::openKevraOID() const
{
    auto delegate = contextDelegate();
    auto kevra = delegate ? delegate->kevra() : nullptr;
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->oid())
        return std::nullopt;
    return *kevra->descriptor()->oid();
}

std::optional<QVTokenManager::TokenSignal> QVRESTMeetingService::meetingTokenSignal()
{
    if (m_meetingTokenSignal)
        return m_meetingTokenSignal;
    auto oid = openKevraOID();
    if (!oid)
        return std::nullopt;
    auto delegate = contextDelegate();
    auto authKey = delegate ? delegate->authKeyForServiceTokens() : std::nullopt;
    m_meetingTokenSignal = authKey ? m_tokenManager->meetingServiceTokenForOIDAuthKey(*oid, authKey) : m_tokenManager->meetingServiceTokenForOID(*oid);
    return m_meetingTokenSignal;
}

QVRESTRequestHandler QVRESTMeetingService::meetingTokenHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMeetingService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        // The path's storage id is not read: the token is always the open kevra's.
        auto token = service.meetingTokenSignal();
        if (!token)
            return Answer::just(QVRESTResponse::emptyResponse());
        return token->flattenMap([](const QVServiceToken& t) -> Answer {
            auto json = t.JSONDictionary();
            if (!json)
                return Answer::error(json.error());
            return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(*json)));
        });
    });
}

QVRESTRequestHandler QVRESTMeetingService::collabPolicyHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMeetingService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto token = service.meetingTokenSignal();
        if (!token)
            return Answer::error(Error("", -1));
        auto delegate = service.contextDelegate();
        auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
        if (!utils)
            return Answer::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
        return token->flattenMap([utils, request](const QVServiceToken& t) -> Answer {
            if (t.header().empty() || t.header() == "dummy")
                return Answer::just(QVRESTResponse::emptyResponse());
            auto headers = qv_services::headersReplacing(request.headers(), "Authorization", t.header());
            auto body = request.data();
            return utils
                ->performHTTPRequest(QVRequestMethodPOST, *t.url(), qv_services::remoteParameters(request), [headers] { return headers; },
                    [body] {
                        std::vector<QVRequestBodyPart> parts;
                        if (body)
                            parts.emplace_back(QVRequestBodyPart::Bytes, *body);
                        return parts;
                    })
                .flattenMap([](const QVHTTPAnswer& answer) -> Answer {
                    if (auto failed = qv_services::remoteFailure(answer))
                        return Answer::error(*failed);
                    return Answer::just(QVRESTResponse::responseWithData(answer.second));
                });
        });
    });
}
