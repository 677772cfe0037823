#pragma once

#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/services/authorizer.h>
#include <app/foundation/services/token_service.h>

#include <platform/base/assert.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Hands out service tokens by purpose and keeps them for reuse until they are older than
// `tokenRefreshInterval`. A cached token is handed out only to a call that asks for it the
// same way (the same auth key, cookie switch and editor-header switch), so a token fetched
// with a share's auth key never serves a call without it. Every change of the signed-in
// user empties the cache. The cache is read and replaced only on `scheduler`, where every
// token is delivered. Overlapping fetches of one missing token each fetch their own; the
// later one stays.
class QVTokenManager final : public QVAuthorizable, public std::enable_shared_from_this<QVTokenManager> {
public:
    using TokenSignal = platform::reactive::Signal<QVServiceToken>;

    // On a new serial background scheduler when none is given. Subscribes to the authorizer,
    // which is held only while it lives.
    static std::shared_ptr<QVTokenManager> create(std::shared_ptr<QVTokenServiceProtocol> tokenService,
        std::shared_ptr<QVAuthorizerProtocol> authorizer, std::shared_ptr<platform::reactive::Scheduler> scheduler = nullptr);

    TokenSignal structuredLoggerToken();
    TokenSignal legacyLoggerToken();
    TokenSignal readStorageTokenForOID(const std::string& oid);
    TokenSignal readStorageTokenForOIDAuthKey(const std::string& oid, const std::optional<std::string>& authKey);
    TokenSignal readStorageTokenForOIDAuthKeyAttachCookiesFlashHeader(const std::string& oid, const std::optional<std::string>& authKey,
        bool attachCookies, bool flashHeader);
    TokenSignal writeStorageTokenForOID(const std::string& oid);
    TokenSignal writeStoragePreviewTokenForOID(const std::string& oid);
    TokenSignal desktopMediaUploadToken();
    TokenSignal desktopMediaConversionToken();
    TokenSignal imageSearchToken();
    TokenSignal imageRecommendationToken();
    TokenSignal meetingServiceTokenForOID(const std::string& oid);
    TokenSignal meetingServiceTokenForOIDAuthKey(const std::string& oid, const std::optional<std::string>& authKey);
    TokenSignal tokenForEndpoint(const std::string& endpoint);
    TokenSignal tokenForEndpoint(const std::string& endpoint, bool attachCookies, bool flashHeader);
    TokenSignal tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey, bool attachCookies,
        bool flashHeader);
    TokenSignal tokenForEndpoint(const std::string& endpoint, bool attachCookies, bool flashHeader, bool shouldCache);
    TokenSignal tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey, bool attachCookies,
        bool flashHeader, bool shouldCache);

    void authorizeWithUserAccount(const QVUserAccount& account) override;
    void deauthorize() override;
    void invalidateAllTokens();

    double tokenRefreshInterval() const { return m_tokenRefreshInterval.load(); }
    void setTokenRefreshInterval(double seconds) { m_tokenRefreshInterval = seconds; }

    const std::shared_ptr<platform::reactive::Scheduler>& scheduler() const { return m_scheduler; }
    const std::shared_ptr<QVTokenServiceProtocol>& tokenService() const { return m_tokenService; }

private:
    using TokenMap = std::map<std::string, QVServiceToken>;
    QVTokenManager(std::shared_ptr<QVTokenServiceProtocol> tokenService, std::shared_ptr<platform::reactive::Scheduler> scheduler);
    bool isExpired(const QVServiceToken& token) const;
    static std::string cacheKey(const std::string& endpoint, const std::optional<std::string>& authKey, bool attachCookies,
        bool flashHeader);

    std::shared_ptr<QVTokenServiceProtocol> m_tokenService;
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    std::shared_ptr<const TokenMap> m_storedTokenMap; // only on m_scheduler
    std::atomic<double> m_tokenRefreshInterval { 0.0 };
};

// The upload token of one log pipeline, fetched through the token manager; the callback
// runs once, on the manager's scheduler.
class QVStructuredLoggerServiceTokenProvider final : public QVServiceTokenProvider {
public:
    // The token manager is required.
    explicit QVStructuredLoggerServiceTokenProvider(std::shared_ptr<QVTokenManager> tokenManager) : m_tokenManager(tokenManager)
    {
        KEVRA_ASSERT(tokenManager, "");
    }
    const std::shared_ptr<QVTokenManager>& tokenManager() const { return m_tokenManager; }
    void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) override;

private:
    std::shared_ptr<QVTokenManager> m_tokenManager;
};

class QVLegacyLoggerServiceTokenProvider final : public QVServiceTokenProvider {
public:
    explicit QVLegacyLoggerServiceTokenProvider(std::shared_ptr<QVTokenManager> tokenManager = nullptr) : m_tokenManager(std::move(tokenManager)) {}
    const std::shared_ptr<QVTokenManager>& tokenManager() const { return m_tokenManager; }
    void setTokenManager(std::shared_ptr<QVTokenManager> tokenManager) { m_tokenManager = std::move(tokenManager); }
    void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) override;

private:
    std::shared_ptr<QVTokenManager> m_tokenManager;
};
