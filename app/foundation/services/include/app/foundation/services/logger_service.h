#pragma once

#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/net/network_session.h>

#include <memory>
#include <string>

// Posts a body of log lines where the token says, with the token's "Authorization" header.
// Success is the answer's "success" true; any other answer fails with "QVServiceErrorDomain"
// -1 and the answer under "response"; a failed request with -3, the request's error as
// underlying error and under "error" (where the upload tells a refused file from a passing
// failure).
class QVLoggerService final : public QVLoggerServiceProtocol {
public:
    static std::shared_ptr<QVLoggerService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    void sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength, std::shared_ptr<const QVServiceToken> token,
        QVLogUploadCompletion completion) override;

private:
    explicit QVLoggerService(std::shared_ptr<QVNetworkSessionProtocol> networkSession) : m_networkSession(std::move(networkSession)) {}
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
};

// Posts to a fixed collector of its own at "<endpoint>/log/json", without a token; success
// is the answer's "msg" "OK".
class QVGlassboxService final : public QVLoggerServiceProtocol {
public:
    static std::shared_ptr<QVGlassboxService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, URL loggingEndpoint);
    void sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength, std::shared_ptr<const QVServiceToken> token,
        QVLogUploadCompletion completion) override;

private:
    QVGlassboxService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, URL loggingEndpoint)
        : m_networkSession(std::move(networkSession))
        , m_loggingEndpoint(std::move(loggingEndpoint))
    {
    }
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    URL m_loggingEndpoint;
};
