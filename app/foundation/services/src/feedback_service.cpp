/*
 * Sends a user's feedback text to the support endpoint as a POST, with account, app and system
 * details placed in front of it. sendFeedback builds the request and hands it to QVServiceUtils
 * with two handlers that turn the outcome into signal events. Success is a completion without a
 * value; both kinds of failure arrive as errors in the service domain.
 */
#include <app/foundation/services/feedback_service.h>

#include <app/foundation/environment/version_tracker.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

std::shared_ptr<QVFeedbackService> QVFeedbackService::create(std::shared_ptr<QVSystemInfoProtocol> systemInfo,
    std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost feedbackServiceHost,
    std::shared_ptr<platform::foundation::Bundle> bundle)
{
    KEVRA_ASSERT(systemInfo, "aSystemInfo");
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // Only the bundle is optional: without one the main bundle supplies the app version.
    if (!bundle)
        bundle = platform::foundation::Bundle::main();
    return std::shared_ptr<QVFeedbackService>(new QVFeedbackService(std::move(systemInfo), std::move(loginManager),
        std::move(networkSession), std::move(feedbackServiceHost), std::move(bundle)));
}

QVFeedbackService::QVFeedbackService(std::shared_ptr<QVSystemInfoProtocol> systemInfo, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host, std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_systemInfo(std::move(systemInfo))
    , m_loginManager(std::move(loginManager))
    , m_networkSession(std::move(networkSession))
    , m_feedbackServiceHost(std::move(host))
    , m_bundle(std::move(bundle))
{
}

// Missing details do not stop the message: no signed-in account gives user id 0 and an unknown
// version gives an empty string. Account 42 with version 1.5 starts "User id: 42", then "App
// version: 1.5", then the OS version, a blank line and the text.
std::string QVFeedbackService::buildMessageWithAccountDetails(const std::string& text) const
{
    auto account = m_loginManager->userAccount().value();
    std::string version = m_bundle ? qv_currentAppVersion(*m_bundle).value_or(std::string()) : std::string();
    return "User id: " + std::to_string(account ? account->userID() : 0) + "\n" + "App version: " + version + "\n"
        + "OS version: " + m_systemInfo->operatingSystemVersion() + "\n" + "\n" + text;
}

Signal<Unit> QVFeedbackService::sendFeedback(const std::string& text)
{
    auto request = QVRequest::create();
    request->baseURL = m_feedbackServiceHost.url();
    request->endpoint = "/support/api/desktop-feedback";
    request->method = QVRequestMethodPOST;
    request->attachCookies = true;
    request->sendsCSRFToken = true;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    // The message is put together during this call, so it describes the account that is current
    // now.
    request->parameters = platform::foundation::PropertyDictionary { { "subject", std::string("DU6 Rir ezevidov") },
        { "message_body", buildMessageWithAccountDetails(text) } };
    return QVServiceUtils::performTaggedRequest<Unit>(
        request, m_networkSession,
        [](const SubscriberPtr<Unit>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            // The isObject() check comes first because looking up a name in a JSON array or scalar
            // is an error in JsonCpp. A missing "status" reads as null, fails isString() and so
            // counts as a failure.
            const auto* json = std::get_if<Json::Value>(&result);
            if (json && json->isObject() && (*json)["status"].isString() && (*json)["status"].asString() == "OK") {
                subscriber->sendCompleted();
                return;
            }
            // An answer that arrived but did not say "OK" gets code -1 and carries the answer
            // along for diagnosis.
            subscriber->sendError(Error(kQVServiceErrorDomain, -1, { { kQVServiceErrorUserInfoResponseKey, QVServiceUtils::errorValueOfResult(result) } }));
        },
        [](const SubscriberPtr<Unit>& subscriber, const QVHTTPResponse&, const Error& error) {
            // Here the request itself failed: its code is mapped to a service code, and the
            // original error stays reachable under "error".
            subscriber->sendError(Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                { { "error", std::make_shared<const Error>(error) } }));
        });
}
