/*
 * Talks to the sharing service: it reads a kevra's sharing information, removes a collaborator and
 * sets a collaborator's permissions. Each operation builds a request, checks the answer and
 * delivers one value followed by completion. An answer that arrives but is not the expected one
 * becomes an error with code -1 that carries the response. A failed request becomes an error with
 * a mapped code that carries the first error. Both use the same domain, so the code tells them
 * apart.
 */
#include <app/sharing/share_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

namespace {

// The share view model depends on this shape: its additionFailure() looks for code -1 and the
// "response" entry to find out why an addition was refused. Changing either here would silence
// that notice.
Error unexpectedAnswer(const QVRequestResult& result)
{
    return Error(kQVShareServiceErrorDomain, -1, { { "response", QVServiceUtils::errorValueOfResult(result) } });
}

// Builds the failure handler the three requests share. It is a template because the handler's
// subscriber has the type of the request's value.
template <typename T>
QVServiceUtils::TaggedFailure<T> mappedFailure()
{
    return [](const SubscriberPtr<T>& subscriber, const QVHTTPResponse&, const Error& error) {
        subscriber->sendError(Error(kQVShareServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
            { { "error", std::make_shared<const Error>(error) } }));
    };
}

template <typename T>
void sendOne(const SubscriberPtr<T>& subscriber, T value)
{
    subscriber->sendNext(value);
    subscriber->sendCompleted();
}

} // namespace

std::shared_ptr<QVShareService> QVShareService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost shareServiceHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVShareService>(new QVShareService(std::move(networkSession), std::move(shareServiceHost)));
}

QVShareService::QVShareService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost shareServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_shareServiceHost(std::move(shareServiceHost))
{
}

// Each position holds the flag's own value or 0, not a yes or no. So 1 gives "1,0", 2 gives "0,2"
// and 3 gives "1,2"; higher bits are dropped.
std::string QVShareService::permissionList(unsigned long flags)
{
    return std::to_string(flags & 1) + "," + std::to_string(flags & 2);
}

Signal<QVSharingInformation> QVShareService::getSharingInformationForKevraWithOID(const QVKevraOID& oid)
{
    // The id goes into the path here, so it may be refused before any request exists. The two POST
    // requests below send it as a parameter and have no such early exit.
    auto endpoint = qv_endpointWithPathSegment("/api/presentations/%@/sharing_info/", oid.stringValue());
    if (!endpoint)
        return Signal<QVSharingInformation>::error(Error(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
    auto request = QVRequest::create();
    request->baseURL = m_shareServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodGET;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return QVServiceUtils::performTaggedRequest<QVSharingInformation>(
        request, m_networkSession,
        [](const SubscriberPtr<QVSharingInformation>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            // A result without JSON is turned into a failed Expected, so that it takes the same
            // error path as JSON that does not fit the model.
            auto information = json ? QVSharingInformation::modelFromJSONDictionary(*json) : Expected<QVSharingInformation>(Error());
            if (!information)
                return subscriber->sendError(unexpectedAnswer(result));
            sendOne(subscriber, std::move(*information));
        },
        mappedFailure<QVSharingInformation>());
}

Signal<bool> QVShareService::removeCollaborator(std::int64_t userID, const QVKevraOID& oid)
{
    auto request = QVRequest::create();
    request->baseURL = m_shareServiceHost.url();
    request->endpoint = "/api/presentations/share/unsubscribe/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    request->parameters = PropertyDictionary { { "id", std::string(oid.stringValue()) }, { "user", std::to_string(userID) } };
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    return QVServiceUtils::performTaggedRequest<bool>(
        request, m_networkSession,
        [](const SubscriberPtr<bool>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* text = std::get_if<std::string>(&result);
            // This endpoint answers in plain text, and the comparison is exact: "ok" or "OK" with
            // a line break after it counts as a failure.
            if (!text || *text != "OK")
                return subscriber->sendError(unexpectedAnswer(result));
            sendOne(subscriber, true);
        },
        mappedFailure<bool>());
}

Signal<QVSetSharingPermissionsResult> QVShareService::setPermissions(unsigned long flags, const std::string& email, const QVKevraOID& oid,
    bool inviteIfNeeded)
{
    auto request = QVRequest::create();
    request->baseURL = m_shareServiceHost.url();
    request->endpoint = "/api/presentations/setpermission/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    PropertyDictionary parameters { { "id", std::string(oid.stringValue()) }, { "list", permissionList(flags) },
        { "target_user_email", email } };
    // The parameter is left out entirely when no invitation is wanted, rather than sent as
    // "false".
    if (inviteIfNeeded)
        parameters.emplace("send_invitation", "true");
    request->parameters = std::move(parameters);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return QVServiceUtils::performTaggedRequest<QVSetSharingPermissionsResult>(
        request, m_networkSession,
        [](const SubscriberPtr<QVSetSharingPermissionsResult>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            auto answer = json ? QVSetSharingPermissionsResult::modelFromJSONDictionary(*json)
                               : Expected<QVSetSharingPermissionsResult>(Error());
            // The service can refuse inside a well-formed answer, so parsing alone is not enough.
            // Without the second test a refusal would reach the subscriber as a value.
            if (!answer || !answer->success())
                return subscriber->sendError(unexpectedAnswer(result));
            sendOne(subscriber, std::move(*answer));
        },
        mappedFailure<QVSetSharingPermissionsResult>());
}
