#include <app/accounts/facebook_service.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/user_defaults.h>

#include <json/writer.h>

namespace ps = platform::system;
namespace pb = platform::base;
using platform::reactive::ReplaySubject;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

namespace {

constexpr const char* kErrorKey = "error";

void logVerbose(std::string_view message)
{
    platform::base::logMessage(pb::LogLevel::Debug, message);
}

void logFailure(const std::string& message)
{
    platform::base::logMessage(pb::LogLevel::Error, message);
}

long mappedCode(const Error& error)
{
    return QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code());
}

Error withError(long code, const Error& error)
{
    return Error(QVFacebookServiceErrorDomain, code, { { kErrorKey, std::make_shared<const Error>(error) } });
}

Error withResponse(long code, const Json::Value& response)
{
    return Error(QVFacebookServiceErrorDomain, code, { { kQVServiceErrorUserInfoResponseKey, std::any(response) } });
}

std::string jsonText(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

// The answer's field equals the JSON number (or boolean) `number`.
bool equalsNumber(const Json::Value& json, const char* key, int number)
{
    const auto& value = json[key];
    if (value.isBool())
        return (value.asBool() ? 1 : 0) == number;
    return value.isNumeric() && value.asDouble() == number;
}

} // namespace

QVFacebookSettings QVFacebookSettings::fromDefaults(const platform::foundation::UserDefaults& defaults)
{
    QVFacebookSettings settings;
    if (auto appID = defaults.stringForKey("facebookAppID"))
        settings.appID = *appID;
    if (auto text = defaults.stringForKey("facebookGraphAPIBaseURL")) {
        if (auto url = URL::parse(*text))
            settings.graphAPIBaseURL = *url;
    }
    return settings;
}

std::shared_ptr<QVFacebookService> QVFacebookService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    std::shared_ptr<ps::AccountStore> accountStore, QVHost desktopAPIHost)
{
    return create(std::move(networkSession), std::move(accountStore), std::move(desktopAPIHost),
        QVFacebookSettings::fromDefaults(*platform::foundation::UserDefaults::standard()));
}

std::shared_ptr<QVFacebookService> QVFacebookService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    std::shared_ptr<ps::AccountStore> accountStore, QVHost desktopAPIHost, QVFacebookSettings settings)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    KEVRA_ASSERT(accountStore, "aAccountStore");
    return std::shared_ptr<QVFacebookService>(
        new QVFacebookService(std::move(networkSession), std::move(accountStore), std::move(desktopAPIHost), std::move(settings)));
}

QVFacebookService::QVFacebookService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<ps::AccountStore> accountStore,
    QVHost desktopAPIHost, QVFacebookSettings settings)
    : m_networkSession(std::move(networkSession))
    , m_accountStore(std::move(accountStore))
    , m_desktopAPIHost(std::move(desktopAPIHost))
    , m_settings(std::move(settings))
{
}

template <typename T>
void QVFacebookService::sendErrorWithError(const std::shared_ptr<ReplaySubject<T>>& subject, long code, const Error& error)
{
    subject->sendError(withError(code, error));
}

template <typename T>
void QVFacebookService::renewAuthTokenOnSubject(const std::shared_ptr<ReplaySubject<T>>& subject, const Account& facebookAccount,
    std::function<void()> renewed)
{
    m_accountStore->renewCredentialsForAccount(facebookAccount,
        [subject, renewed = std::move(renewed)](ps::CredentialRenewResult result, const std::optional<Error>& error) {
            if (result != ps::CredentialRenewResult::Renewed || error) {
                logVerbose("Renewal failed, will notify failDelegate.");
                if (error)
                    sendErrorWithError(subject, QVFacebookServiceErrorRenewalFailed, *error);
                else
                    subject->sendError(Error(QVFacebookServiceErrorDomain, QVFacebookServiceErrorRenewalFailed));
                return;
            }
            logVerbose("The access token was renewed.");
            renewed();
        });
}

Signal<bool> QVFacebookService::logIn()
{
    std::weak_ptr<QVFacebookService> weak = weak_from_this();
    return requestAccessToken()
        .flattenMap([weak](const Account& account) {
            auto self = weak.lock();
            return self ? self->testAccessToken(account) : Signal<std::string>::empty();
        })
        .flattenMap([weak](const std::string& token) {
            auto self = weak.lock();
            return self ? self->facebookLoginToKevra(token) : Signal<bool>::empty();
        });
}

Signal<QVFacebookService::Account> QVFacebookService::requestAccessToken()
{
    auto subject = ReplaySubject<Account>::create();
    platform::foundation::PropertyDictionary options {
        { ps::kFacebookAppIdKey, m_settings.appID },
        { ps::kFacebookPermissionsKey, platform::foundation::PropertyArray { "email" } },
        { ps::kFacebookAudienceKey, ps::kFacebookAudienceOnlyMe },
    };
    std::weak_ptr<QVFacebookService> weak = weak_from_this();
    m_accountStore->requestAccessToAccountsWithType(ps::kAccountTypeFacebook, options,
        [weak, subject](bool granted, const std::optional<Error>& error) {
            if (error)
                return sendErrorWithError(subject, mappedCode(*error), *error);
            if (!granted) {
                logVerbose("Access not granted");
                return subject->sendError(Error(QVFacebookServiceErrorDomain, QVFacebookServiceErrorAccessNotGranted));
            }
            logVerbose("Access granted");
            auto self = weak.lock();
            auto accounts = self ? self->m_accountStore->accountsWithAccountType(ps::kAccountTypeFacebook) : std::vector<Account> {};
            if (accounts.empty()) {
                logVerbose("Please enable your facebook account");
                return subject->sendError(Error(QVFacebookServiceErrorDomain, QVFacebookServiceErrorNoAccount));
            }
            auto account = accounts.back();
            auto credential = account->credential();
            if (credential && credential->oauthToken) {
                subject->sendNext(account);
                subject->sendCompleted();
                return;
            }
            self->renewAuthTokenOnSubject(subject, account, [subject, account] {
                subject->sendNext(account);
                subject->sendCompleted();
            });
        });
    return subject->signal();
}

Signal<std::string> QVFacebookService::testAccessToken(const Account& facebookAccount)
{
    KEVRA_ASSERT(facebookAccount && facebookAccount->credential(), "facebookAccount.credential");
    auto subject = ReplaySubject<std::string>::create();
    auto token = facebookAccount->credential()->oauthToken;
    if (!token) {
        subject->sendError(Error(QVFacebookServiceErrorDomain, QVFacebookServiceErrorNoToken));
        return subject->signal();
    }
    auto request = QVRequest::create();
    request->baseURL = m_settings.graphAPIBaseURL;
    request->endpoint = "/v2.8/me/";
    request->method = QVRequestMethodGET;
    request->headers["Accept"] = "application/json";
    // In a header the token stays out of every URL that a log or a proxy could keep.
    request->headers["Authorization"] = "Bearer " + *token;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    std::weak_ptr<QVFacebookService> weak = weak_from_this();
    auto check = QVServiceUtils::performTaggedRequest<std::string>(
        request, m_networkSession,
        [token = *token](const SubscriberPtr<std::string>& subscriber, const QVHTTPResponse&, const QVRequestResult&) {
            subscriber->sendNext(token);
            subscriber->sendCompleted();
        },
        [weak, subject, facebookAccount](const SubscriberPtr<std::string>& subscriber, const QVHTTPResponse& response, const Error& failure) {
            auto challenge = response ? response->headerFields.value("Www-Authenticate") : std::nullopt;
            auto self = weak.lock();
            if (self && challenge && challenge->find("invalid_token") != std::string::npos) {
                self->renewAuthTokenOnSubject(subject, facebookAccount, [subject, facebookAccount] {
                    auto renewed = facebookAccount->credential();
                    subject->sendNext(renewed && renewed->oauthToken ? *renewed->oauthToken : std::string());
                    subject->sendCompleted();
                });
                return;
            }
            logFailure("Access token test failed with error: " + failure.description());
            subscriber->sendError(withError(mappedCode(failure), failure));
        });
    // Only the check's outcomes pass; a renewal answers on the subject itself.
    subject->subscribeTo(check);
    return subject->signal();
}

Signal<bool> QVFacebookService::facebookLoginToKevra(const std::string& accessToken)
{
    auto subject = ReplaySubject<bool>::create();
    auto request = QVRequest::create();
    request->baseURL = m_desktopAPIHost.url();
    request->endpoint = "/api/desktop/login_facebook/json/";
    request->method = QVRequestMethodPOST;
    request->headers["Accept"] = "application/json";
    request->sendsCSRFToken = true;
    request->attachCookies = true;
    request->parameters = platform::foundation::PropertyDictionary { { "access_token", accessToken } };
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    auto login = QVServiceUtils::performTaggedRequest<bool>(
        request, m_networkSession,
        [](const SubscriberPtr<bool>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* found = std::get_if<Json::Value>(&result);
            Json::Value answer = found && found->isObject() ? *found : Json::Value(Json::objectValue);
            if (equalsNumber(answer, "success", 1)) {
                subscriber->sendNext(true);
                subscriber->sendCompleted();
            } else if (equalsNumber(answer, "error_code", 1001)) {
                logFailure("User exists with the given email address. Association required!");
                subscriber->sendError(withResponse(QVFacebookServiceErrorAssociationRequired, answer));
            } else {
                logFailure("Facebook login to kevra failed with unhandled error: " + jsonText(answer));
                subscriber->sendError(withResponse(QVFacebookServiceErrorLoginRefused, answer));
            }
        },
        [](const SubscriberPtr<bool>& subscriber, const QVHTTPResponse&, const Error& failure) {
            logFailure("Facebook login to kevra failed with unhandled error: " + failure.description());
            subscriber->sendError(withError(mappedCode(failure), failure));
        });
    subject->subscribeTo(login);
    return subject->signal();
}
