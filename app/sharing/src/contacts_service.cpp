/*
 * Asks two hosts about contacts: one for the user's contact list, the other for whether the person
 * behind an email can collaborate. Both methods build a request and return a signal that delivers
 * models or an error. The list goes through the shared response mapping, while the capabilities
 * request has its own success and failure handlers, because HTTP statuses 404 and 400 have a
 * meaning of their own there.
 */
#include <app/sharing/contacts_service.h>

#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

using platform::foundation::PropertyDictionary;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

std::shared_ptr<QVContactsService> QVContactsService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost contactsServiceHost,
    QVHost capabilitiesServiceHost)
{
    // The session is checked here because the constructor stores it without a test and both
    // requests depend on it.
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVContactsService>(
        new QVContactsService(std::move(networkSession), std::move(contactsServiceHost), std::move(capabilitiesServiceHost)));
}

QVContactsService::QVContactsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost contactsServiceHost,
    QVHost capabilitiesServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_contactsServiceHost(std::move(contactsServiceHost))
    , m_capabilitiesServiceHost(std::move(capabilitiesServiceHost))
{
}

Signal<std::vector<QVContact>> QVContactsService::getContactsWithFilter(unsigned filter) const
{
    auto request = QVRequest::create();
    request->baseURL = m_contactsServiceHost.url();
    request->endpoint = "/contacts/";
    request->method = QVRequestMethodGET;
    request->priority = 4;
    request->sendsCSRFToken = true;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    // The filter is compared as a whole, not bit by bit, so a value other than QVContactFilterBrio
    // sends neither parameter.
    if (filter == QVContactFilterBrio)
        request->parameters = PropertyDictionary { { "brioonly", std::int64_t(1) }, { "orgmembers", std::int64_t(1) } };
    return QVServiceUtils::performRequestWithResponseClass<QVContactListResult>(request, m_networkSession)
        .flattenMap([](const QVServiceModels<QVContactListResult>& models) {
            // The answer's "message" is not consulted: its contacts count either way.
            if (const auto* result = std::get_if<QVContactListResult>(&models))
                return Signal<std::vector<QVContact>>::just(result->contacts());
            return Signal<std::vector<QVContact>>::error(Error(kQVServiceErrorDomain, -1));
        });
}

Signal<QVContactCapabilities> QVContactsService::getCapabilitiesForContactWithEmail(const std::string& email) const
{
    // An empty email is treated as a mistake of the caller and stopped here, whereas an unknown
    // one is reported through the signal.
    KEVRA_ASSERT(!email.empty(), "aEmail");
    auto request = QVRequest::create();
    request->baseURL = m_capabilitiesServiceHost.url();
    request->endpoint = "/api/v1/kevrauser-can-collaborate/";
    request->method = QVRequestMethodGET;
    request->parameters = PropertyDictionary { { "email", email } };
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    // The first handler takes an answer that arrived and may still find it unreadable; the second
    // takes a failed request.
    return QVServiceUtils::performTaggedRequest<QVContactCapabilities>(
        request, m_networkSession,
        [](const SubscriberPtr<QVContactCapabilities>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            // When the result is not JSON a blank error stands in, so that this case and a failed
            // reading share the branch below. That error's content is not passed on.
            auto capabilities = json ? QVContactCapabilities::modelFromJSONDictionary(*json) : Expected<QVContactCapabilities>(Error());
            if (!capabilities) {
                platform::base::ErrorUserInfo info;
                // The answer is attached for the caller to inspect, but only if there was a JSON
                // value other than null.
                if (json && !json->isNull())
                    info[kQVServiceErrorUserInfoResponseKey] = QVServiceUtils::errorValueOfResult(result);
                subscriber->sendError(Error(kQVServiceErrorDomain, -1, std::move(info)));
                // An error ends the signal, so the value and completion below must not follow it.
                return;
            }
            // The value has to go out before completion, since a completed signal delivers nothing
            // more.
            subscriber->sendNext(*capabilities);
            subscriber->sendCompleted();
        },
        [](const SubscriberPtr<QVContactCapabilities>& subscriber, const QVHTTPResponse& response, const Error& error) {
            // Without a response, as when the connection failed, the status is 0, which matches
            // neither special case and leaves the error to the code mapper.
            auto status = response ? response->statusCode : 0;
            // The underlying error travels along in all three branches, so a caller can still find
            // the cause behind the translated code.
            platform::base::ErrorUserInfo info { { "error", std::make_shared<const Error>(error) } };
            // The two special statuses use the contacts domain and the rest the general service
            // domain, so a caller must compare the domain as well as the code.
            if (status == 404)
                subscriber->sendError(Error(kQVContactsServiceErrorDomain, QVContactsServiceErrorNoSuchUser, std::move(info)));
            else if (status == 400)
                subscriber->sendError(Error(kQVContactsServiceErrorDomain, QVContactsServiceErrorRejected, std::move(info)));
            else
                subscriber->sendError(Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                    std::move(info)));
        });
}
