#include <app/foundation/services/token_manager.h>

#include <app/foundation/net/path_segment.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>

using platform::reactive::Disposable;
using platform::reactive::Scheduler;
using platform::reactive::SubscriberPtr;

namespace {

// The endpoint with the server id as one path segment; none for an id that cannot be one.
std::optional<std::string> withOID(const char* format, const std::string& oid)
{
    KEVRA_ASSERT(!oid.empty(), "oid");
    return qv_endpointWithPathSegment(format, oid);
}

QVTokenManager::TokenSignal refusedID()
{
    return QVTokenManager::TokenSignal::error(Error(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
}

template <typename Signal, typename Completion>
void deliverOnce(Signal signal, Completion completion)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    signal.take(1).subscribe(
        [completion, done](const QVServiceToken& token) {
            if (!done->exchange(true))
                completion(std::make_shared<const QVServiceToken>(token), std::nullopt);
        },
        [completion, done](const Error& error) {
            if (!done->exchange(true))
                completion(nullptr, error);
        },
        [completion, done] {
            if (!done->exchange(true))
                completion(nullptr, Error(kQVTokenServiceErrorDomain, -1));
        });
}

} // namespace

std::shared_ptr<QVTokenManager> QVTokenManager::create(std::shared_ptr<QVTokenServiceProtocol> tokenService,
    std::shared_ptr<QVAuthorizerProtocol> authorizer, std::shared_ptr<Scheduler> scheduler)
{
    KEVRA_ASSERT(tokenService, "aTokenService");
    KEVRA_ASSERT(authorizer, "anAuthorizer");
    if (!scheduler)
        scheduler = Scheduler::serial("TokenManager.scheduler");
    auto manager = std::shared_ptr<QVTokenManager>(new QVTokenManager(std::move(tokenService), std::move(scheduler)));
    authorizer->addSubscriber(manager);
    return manager;
}

QVTokenManager::QVTokenManager(std::shared_ptr<QVTokenServiceProtocol> tokenService, std::shared_ptr<Scheduler> scheduler)
    : m_tokenService(std::move(tokenService))
    , m_scheduler(std::move(scheduler))
    , m_storedTokenMap(std::make_shared<const TokenMap>())
{
}

QVTokenManager::TokenSignal QVTokenManager::structuredLoggerToken()
{
    return tokenForEndpoint("/api/token/log/json/", std::nullopt, false, false, true);
}

QVTokenManager::TokenSignal QVTokenManager::legacyLoggerToken()
{
    return tokenForEndpoint("/api/token/log/", std::nullopt, true, false, true);
}

QVTokenManager::TokenSignal QVTokenManager::readStorageTokenForOID(const std::string& oid)
{
    return readStorageTokenForOIDAuthKeyAttachCookiesFlashHeader(oid, std::nullopt, true, false);
}

QVTokenManager::TokenSignal QVTokenManager::readStorageTokenForOIDAuthKey(const std::string& oid, const std::optional<std::string>& authKey)
{
    // A share's auth key speaks for itself: the user's own cookies stay home.
    return readStorageTokenForOIDAuthKeyAttachCookiesFlashHeader(oid, authKey, !authKey, false);
}

QVTokenManager::TokenSignal QVTokenManager::readStorageTokenForOIDAuthKeyAttachCookiesFlashHeader(const std::string& oid,
    const std::optional<std::string>& authKey, bool attachCookies, bool flashHeader)
{
    auto endpoint = withOID("/api/v3/presentation/token/storage/%@/read/", oid);
    if (!endpoint)
        return refusedID();
    return tokenForEndpoint(*endpoint, authKey, attachCookies, flashHeader, true);
}

QVTokenManager::TokenSignal QVTokenManager::writeStorageTokenForOID(const std::string& oid)
{
    auto endpoint = withOID("/api/v3/presentation/token/storage/%@/write/", oid);
    if (!endpoint)
        return refusedID();
    return tokenForEndpoint(*endpoint, std::nullopt, true, true, true);
}

QVTokenManager::TokenSignal QVTokenManager::writeStoragePreviewTokenForOID(const std::string& oid)
{
    auto endpoint = withOID("/api/v3/presentation/token/storage/%@/write/preview/", oid);
    if (!endpoint)
        return refusedID();
    return tokenForEndpoint(*endpoint, std::nullopt, true, true, true);
}

QVTokenManager::TokenSignal QVTokenManager::desktopMediaUploadToken()
{
    return tokenForEndpoint("/backend/upload/token/desktop/");
}

QVTokenManager::TokenSignal QVTokenManager::desktopMediaConversionToken()
{
    return tokenForEndpoint("/backend/conversion/urlconv/desktop/");
}

QVTokenManager::TokenSignal QVTokenManager::imageSearchToken()
{
    return tokenForEndpoint("/api/token/search/image/");
}

QVTokenManager::TokenSignal QVTokenManager::imageRecommendationToken()
{
    return tokenForEndpoint("/api/token/imagerecommendation/");
}

QVTokenManager::TokenSignal QVTokenManager::meetingServiceTokenForOID(const std::string& oid)
{
    auto endpoint = withOID("/api/v1/token/%@/meeting/token/", oid);
    if (!endpoint)
        return refusedID();
    return tokenForEndpoint(*endpoint, std::nullopt, true, true, false);
}

QVTokenManager::TokenSignal QVTokenManager::meetingServiceTokenForOIDAuthKey(const std::string& oid, const std::optional<std::string>& authKey)
{
    auto endpoint = withOID("/api/v1/token/%@/meeting/token/", oid);
    if (!endpoint)
        return refusedID();
    return tokenForEndpoint(*endpoint, authKey, false, true, false);
}

QVTokenManager::TokenSignal QVTokenManager::tokenForEndpoint(const std::string& endpoint)
{
    return tokenForEndpoint(endpoint, std::nullopt, true, true, true);
}

QVTokenManager::TokenSignal QVTokenManager::tokenForEndpoint(const std::string& endpoint, bool attachCookies, bool flashHeader)
{
    return tokenForEndpoint(endpoint, std::nullopt, attachCookies, flashHeader, true);
}

QVTokenManager::TokenSignal QVTokenManager::tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
    bool attachCookies, bool flashHeader)
{
    return tokenForEndpoint(endpoint, authKey, attachCookies, flashHeader, true);
}

QVTokenManager::TokenSignal QVTokenManager::tokenForEndpoint(const std::string& endpoint, bool attachCookies, bool flashHeader,
    bool shouldCache)
{
    return tokenForEndpoint(endpoint, std::nullopt, attachCookies, flashHeader, shouldCache);
}

std::string QVTokenManager::cacheKey(const std::string& endpoint, const std::optional<std::string>& authKey, bool attachCookies,
    bool flashHeader)
{
    // Length-prefixed so that no endpoint text can pose as another endpoint with a key.
    std::string key = std::to_string(endpoint.size()) + ":" + endpoint + "|" + (attachCookies ? "c" : "-") + (flashHeader ? "f" : "-");
    if (authKey)
        key += "|" + *authKey;
    return key;
}

bool QVTokenManager::isExpired(const QVServiceToken& token) const
{
    return QVServiceToken::currentTimestamp() - token.timestamp() > tokenRefreshInterval();
}

QVTokenManager::TokenSignal QVTokenManager::tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
    bool attachCookies, bool flashHeader, bool shouldCache)
{
    KEVRA_ASSERT(!endpoint.empty(), "endpoint");
    // Checked on the caller's thread, where a broken precondition can be seen.
    if (shouldCache)
        KEVRA_ASSERT(tokenRefreshInterval() > 0.0, "self.tokenRefreshInterval > 0.0");
    std::weak_ptr<QVTokenManager> weak = weak_from_this();
    auto scheduler = m_scheduler;
    return TokenSignal::create([=](SubscriberPtr<QVServiceToken> subscriber) -> Disposable {
        return scheduler->schedule([=] {
            auto self = weak.lock();
            if (!self) {
                subscriber->sendCompleted();
                return;
            }
            auto key = cacheKey(endpoint, authKey, attachCookies, flashHeader);
            if (shouldCache) {
                auto map = self->m_storedTokenMap;
                if (auto it = map->find(key); it != map->end() && !self->isExpired(it->second)) {
                    subscriber->sendNext(it->second);
                    subscriber->sendCompleted();
                    return;
                }
            }
            auto fetch = self->m_tokenService->tokenForEndpoint(endpoint, authKey, attachCookies, flashHeader).deliverOn(scheduler);
            subscriber->lifetime().add(fetch.subscribe(
                [weak, subscriber, key, shouldCache](const QVServiceToken& token) {
                    if (shouldCache) {
                        if (auto self = weak.lock()) {
                            auto map = std::make_shared<TokenMap>(*self->m_storedTokenMap);
                            map->insert_or_assign(key, token);
                            self->m_storedTokenMap = std::move(map);
                        }
                    }
                    subscriber->sendNext(token);
                },
                [subscriber](const Error& error) { subscriber->sendError(error); },
                [subscriber] { subscriber->sendCompleted(); }));
        });
    });
}

void QVTokenManager::authorizeWithUserAccount(const QVUserAccount&)
{
    invalidateAllTokens();
}

void QVTokenManager::deauthorize()
{
    invalidateAllTokens();
}

void QVTokenManager::invalidateAllTokens()
{
    std::weak_ptr<QVTokenManager> weak = weak_from_this();
    m_scheduler->schedule([weak] {
        if (auto self = weak.lock())
            self->m_storedTokenMap = std::make_shared<const TokenMap>();
    });
}

void QVStructuredLoggerServiceTokenProvider::getServiceTokenWithCompletionHandler(
    std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion)
{
    deliverOnce(m_tokenManager->structuredLoggerToken(), std::move(completion));
}

void QVLegacyLoggerServiceTokenProvider::getServiceTokenWithCompletionHandler(
    std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion)
{
    deliverOnce(m_tokenManager->legacyLoggerToken(), std::move(completion));
}
